// Drop-downs and number boxes on a scrolling page take the mouse wheel only
// once the user has given them the focus (a click or Tab): a wheel turned to
// move the page must never change a unit, a price or a quantity unseen. The
// wheel they refuse scrolls the page under them instead.
//
// One filter on the application does it for every screen and dialog. It also
// stops the wheel from handing these boxes the focus on its way in (their
// default focus policy), which would otherwise let the first turn through.
#pragma once

namespace norix {

// Installs the filter on the running application; later calls do nothing.
void installWheelGuard();

}  // namespace norix
