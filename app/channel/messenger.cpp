/*
 * Links two endpoints in one process. Each Side posts its message to the owner's event loop, and
 * deliver later looks up the handler registered under the opposite index and runs it with a
 * one-shot reply. The handler maps and the id counter sit in the Messenger without a lock, so
 * registering and removing belong on its thread. A Side holds a bare pointer to its owner and must
 * not be used after it.
 */
#include "channel/messenger.h"

#include <QPointer>
#include <QThread>

namespace channel {

class Messenger::Side : public BinaryMessenger {
public:
    Side(Messenger *owner, int index) : _owner(owner), _index(index) {}

    void send(const QString &channel, const QByteArray &message, Reply reply) override
    {
        // With _owner as the context object, Qt drops the queued call if the messenger is
        // destroyed first; then neither the handler nor the reply runs.
        QMetaObject::invokeMethod(
            _owner,
            [owner = _owner, to = 1 - _index, channel, message, reply = std::move(reply)]() mutable {
                owner->deliver(to, channel, message, std::move(reply));
            },
            Qt::QueuedConnection);
    }

    quint64 setMessageHandler(const QString &channel, Handler handler) override
    {
        Q_ASSERT(QThread::currentThread() == _owner->thread());
        // Both sides draw from one counter that starts at 1, so 0 stays free for a caller to mean
        // "nothing registered".
        const quint64 id = _owner->_nextId++;
        _owner->_handlers[_index][channel] = Registration{id, std::move(handler)};
        return id;
    }

    void removeMessageHandler(const QString &channel, quint64 id) override
    {
        Q_ASSERT(QThread::currentThread() == _owner->thread());
        auto &handlers = _owner->_handlers[_index];
        auto it = handlers.find(channel);
        if (it != handlers.end() && it->second.id == id)
            handlers.erase(it);
    }

private:
    Messenger *_owner;
    int _index;
};

Messenger::Messenger(QObject *parent) : QObject(parent)
{
    _sides[0] = std::make_unique<Side>(this, 0);
    _sides[1] = std::make_unique<Side>(this, 1);
}

Messenger::~Messenger() = default;

BinaryMessenger &Messenger::runner() { return *_sides[0]; }
BinaryMessenger &Messenger::app() { return *_sides[1]; }

void Messenger::deliver(int toSide, const QString &channel, const QByteArray &message, BinaryMessenger::Reply reply)
{
    // The reply may come from anywhere the handler passes it; it is honoured
    // once, on this thread, and only while the messenger exists.
    auto once = std::make_shared<bool>(false);
    // A handler may copy its reply, so the flag lives behind a shared pointer and all copies use
    // up the same single chance.
    BinaryMessenger::Reply guarded = [self = QPointer<Messenger>(this), once, reply = std::move(reply)](
                                         const QByteArray &bytes) {
        if (!self || QThread::currentThread() != self->thread()) {
            qWarning("channel: a reply off the UI thread was refused");
            return;
        }
        if (*once)
            return;
        *once = true;
        if (reply)
            reply(bytes);
    };
    auto it = _handlers[toSide].find(channel);
    if (it == _handlers[toSide].end()) {
        guarded({});
        return;
    }
    BinaryMessenger::Handler handler = it->second.handler; // it may remove itself while running
    handler(message, std::move(guarded));
}

} // namespace channel
