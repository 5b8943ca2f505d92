/*
 * Lets a view watch mouse events bound for its children and end a child's press with a made-up
 * release. A shared flag hides that release from the watching side.
 */
#include "ui/press_takeover.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

namespace press_takeover {

namespace {

bool taking = false; // a taking release is on its way (UI thread only)

} // namespace

QMouseEvent *mouseWithin(const QWidget *view, QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (taking || (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease))
        return nullptr;
    auto *target = qobject_cast<QWidget *>(watched);
    if (!target || (target != view && !view->isAncestorOf(target)))
        return nullptr;
    return static_cast<QMouseEvent *>(event);
}

void takePress(QWidget *pressed, Qt::KeyboardModifiers modifiers)
{
    if (!pressed)
        return;
    // sendEvent delivers before it returns, so the flag spans just this release; without it a
    // filter using mouseWithin would take it for the person's own.
    taking = true;
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-1e6, -1e6), QPointF(-1e6, -1e6), Qt::LeftButton,
                        Qt::NoButton, modifiers);
    QCoreApplication::sendEvent(pressed, &release);
    taking = false;
}

} // namespace press_takeover
