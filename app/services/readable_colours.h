// Colours that must read on the page: the WCAG 2 contrast of two colours, and
// the primary colour as text or an icon on the page and the panels (text
// buttons, prices, list icons). The default primary is too dark to read on
// the dark theme's page, and a pale brand colour too light on the light one.
#pragma once

#include <QColor>

namespace norix {

// The contrast ratio of two opaque colours, from 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

// The primary colour itself where it reads (4.5:1 on both the page and the
// panels), else the same hue lightened in the dark theme, or darkened in the
// light one, just until it does.
QColor readablePrimary(bool dark);
QColor readablePrimary();

// A status colour (green, orange, red, grey) as text on the page or a panel:
// as it is in the light theme, lightened in the dark one just until it reads
// there (4.5:1), so a red that shows on white still shows on navy.
QColor readableTone(const QColor& colour);

// A colour as text or a figure on the page or a panel in either theme: as it
// is where it reads (4.5:1), else darkened in the light theme or lightened in
// the dark one just until it does, so an amber that glows on navy still
// reads on white.
QColor readableText(const QColor& colour);

// The fill of a destructive button (white label, 5.6:1), the same in both
// themes, and the red of a destructive text button on the page and the
// panels of one theme (4.5:1 or better).
QColor dangerFill();
QColor dangerText(bool dark);

}  // namespace norix
