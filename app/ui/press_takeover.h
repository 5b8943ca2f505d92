#pragma once

#include <Qt>

class QEvent;
class QMouseEvent;
class QObject;
class QWidget;

// A view that takes a press over from what is under the pointer once it
// moves (a swipe, a pager): it watches the mouse on its way to the views
// inside it, then takes the press away from the view that had it.
namespace press_takeover {

// The event as a press, move or release on its way to view or a view inside
// it; null for any other event, and while a press is being taken.
QMouseEvent *mouseWithin(const QWidget *view, QObject *watched, QEvent *event);

// Takes the press from the view that has it: a release far away from it,
// which triggers nothing there.
void takePress(QWidget *pressed, Qt::KeyboardModifiers modifiers);

} // namespace press_takeover
