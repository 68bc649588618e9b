// Found before Qt's own header by the services library only: every Qt Widgets
// header includes this one, so a service that reaches for a widget, however
// it spells the include, stops the build here.
#error "app/services is built without Qt Widgets: move widget code to app/widgets or app/screens"
