/*
 * Answers from a body kept in memory and compares the file's time and size on each request, with
 * the check, the reload and the copy of the body under one lock.
 */
#include "notice_routes.h"

#include "core/json.h"

#include <QFile>
#include <QFileInfo>

namespace server {

namespace {
const QByteArray kEmpty = QByteArrayLiteral("{\"notices\":[],\"update\":null}");
} // namespace

NoticeRoutes::NoticeRoutes(QString file, server_log::Sink log) : _file(std::move(file)), _log(std::move(log)), _body(kEmpty)
{
}

void NoticeRoutes::install(Router &router)
{
    // The handler keeps a pointer to this object, which must therefore outlive the router's use of
    // it.
    router.add("GET", QStringLiteral("/notices"), Access::Public, [this](Context) -> QCoro::Task<http::Response> {
        co_return http::Response{200, current()};
    });
}

QByteArray NoticeRoutes::current()
{
    std::lock_guard guard(_lock);
    const QFileInfo info(_file);
    const bool present = info.exists();
    if (!present) {
        if (_present && _log)
            _log({}, QStringLiteral("notices file %1 is gone: no notices served").arg(_file));
        // Clearing this forces a read when the file returns, even with its old time and size.
        _present = false;
        _size = -1;
        _modified = {};
        // The last good notices are dropped here, so a malformed file that appears next is
        // answered with the empty list.
        _body = kEmpty;
        return _body;
    }
    if (_present && info.lastModified() == _modified && info.size() == _size)
        return _body;
    // Remembered before parsing, so a bad file is logged once and not parsed again until its time
    // or size changes.
    _present = true;
    _modified = info.lastModified();
    _size = info.size();
    QFile file(_file);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    try {
        const json::Value value = json::parse(bytes);
        if (!value.is_object())
            throw std::runtime_error("not an object");
        // Written again compactly so the reply is exactly one JSON object.
        _body = json::writeBytes(value);
        if (_log)
            _log({}, QStringLiteral("notices read from %1").arg(_file));
    } catch (const std::exception &) {
        if (_log)
            _log({}, QStringLiteral("notices file %1 is not a JSON object: the last good notices stay").arg(_file));
    }
    return _body;
}

} // namespace server
