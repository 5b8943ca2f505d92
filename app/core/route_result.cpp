/*
 * Stores a slot's first value and queues the waiting coroutine's resumption on the application
 * object, so complete() returns before the waiter runs.
 */
#include "core/route_result.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace core {

void ResultSlot::complete(std::any value)
{
    if (_done)
        return;
    _done = true;
    _value = std::move(value);
    // exchange() empties _waiter, so the handle is resumed once.
    if (auto h = std::exchange(_waiter, nullptr)) {
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [h] { h.resume(); }, Qt::QueuedConnection);
    }
}

} // namespace core
