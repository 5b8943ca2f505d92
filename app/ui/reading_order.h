#pragma once

#include <QList>

class QWidget;

// Tab in the order a person reads a screen, whatever order its views were
// made in: rows from top to bottom, each from left to right. The content of a
// scroll area counts where the area is, in the content's own order, so that
// what lies scrolled below a fixed bottom bar still comes before it.
namespace reading_order {

// The views under root that Tab reaches (shown, enabled, taking focus by
// Tab), in reading order.
QList<QWidget *> focusChain(QWidget *root);

// Moves the focus to the next (or previous) view of focusChain(root) after
// the focused one, round from the end to the start, and scrolls it into
// view; false when root holds none.
bool moveFocus(QWidget *root, bool next);

} // namespace reading_order
