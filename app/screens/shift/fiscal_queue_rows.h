// How a row of the fiscal queue is painted: a card with the invoice number,
// its status chip, time and total, the attempts and the last fiscal error,
// and for a user who may retry, a "Retry" at its end that a click on hands
// to the screen.
#pragma once

#include <QFont>
#include <QRect>

class QObject;
class QStyledItemDelegate;

namespace norix {

class FiscalQueueModel;
class FiscalQueueScreen;
struct FiscalQueueScreenState;

// The delegate of the screen's list; it reads the rows from the state.
QStyledItemDelegate* fiscalRowDelegate(const FiscalQueueScreenState* state,
                                       const FiscalQueueModel* model, FiscalQueueScreen* screen,
                                       QObject* parent);
// Where a row laid out in `row` has its "Retry", in the list's viewport.
QRect fiscalRetryRect(const QRect& row, const QFont& font);

}  // namespace norix
