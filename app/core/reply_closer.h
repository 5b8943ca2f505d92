#pragma once

#include "core/time_limit.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <coroutine>
#include <memory>

namespace core {

// Closes a request that has a client of its own, however the request ends:
// the reply is aborted while it still runs, the client's connections are
// dropped, and both are deleted from the event loop.
struct ReplyCloser {
    QNetworkAccessManager *client;
    QPointer<QNetworkReply> reply;
    ~ReplyCloser()
    {
        if (reply && reply->isRunning())
            reply->abort();
        client->clearConnectionCache();
        if (reply)
            reply->deleteLater();
        client->deleteLater();
    }
};

// Awaits a reply's end: `co_await core::replyFinished(reply)`. The waiting
// coroutine is resumed from the event loop once, by the first "finished"
// that reaches it. What the connection needs is shared with it, so a signal
// already queued when the coroutine has moved on (a reply that says it
// finished twice, as an abort racing the end of the transfer does) finds the
// wait over and does nothing.
class ReplyFinished {
public:
    explicit ReplyFinished(QNetworkReply *reply) : _reply(reply) {}
    bool await_ready() const { return !_reply || _reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        auto state = std::make_shared<State>();
        state->waiting = waiting;
        state->connection = QObject::connect(
            _reply, &QNetworkReply::finished, _reply,
            [state] {
                if (state->resumed)
                    return;
                state->resumed = true;
                QObject::disconnect(state->connection);
                state->waiting.resume();
            },
            Qt::QueuedConnection);
    }
    void await_resume() const {}

private:
    struct State {
        std::coroutine_handle<> waiting;
        QMetaObject::Connection connection;
        bool resumed = false;
    };
    QNetworkReply *_reply;
};

inline ReplyFinished replyFinished(QNetworkReply *reply) { return ReplyFinished(reply); }

// A time limit on a reply: the reply is aborted when the limit runs out, and
// timedOut() says so afterwards. restartOn() starts the limit again, with
// another length, when the reply reaches a step (the request sent, the
// response head read).
class ReplyTimeLimit {
public:
    ReplyTimeLimit(QNetworkReply *reply, int ms) : _reply(reply), _limit(ms)
    {
        _limit.whenExpired([this] {
            _timedOut = true;
            if (_reply)
                _reply->abort();
        });
    }
    ReplyTimeLimit(const ReplyTimeLimit &) = delete;
    ReplyTimeLimit &operator=(const ReplyTimeLimit &) = delete;

    template <typename Signal> void restartOn(Signal step, int ms)
    {
        QObject::connect(_reply, step, &_steps, [this, ms] { _limit.restart(ms); });
    }
    void stop() { _limit.stop(); }
    bool timedOut() const { return _timedOut; }

private:
    QPointer<QNetworkReply> _reply;
    TimeLimit _limit;
    QObject _steps; // the restarts end with the limit
    bool _timedOut = false;
};

} // namespace core
