#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace channel {

// One side of the link between the program and the application library:
// encoded messages on named channels.
class BinaryMessenger {
public:
    // Receives the encoded reply; an empty reply means "not implemented".
    using Reply = std::function<void(const QByteArray &reply)>;
    using Handler = std::function<void(const QByteArray &message, Reply reply)>;

    virtual ~BinaryMessenger() = default;
    // Any thread. The message reaches the other side's handler later, on the UI thread.
    virtual void send(const QString &channel, const QByteArray &message, Reply reply = {}) = 0;
    // UI thread. Replaces the channel's handler; returns an id for removeMessageHandler.
    virtual quint64 setMessageHandler(const QString &channel, Handler handler) = 0;
    // UI thread. Removes the channel's handler if it is still the one registered under `id`.
    virtual void removeMessageHandler(const QString &channel, quint64 id) = 0;
};

// The two linked sides. What one side sends reaches the handler that the other
// side registered under the same channel name, through the event loop of the
// thread that owns the messenger (the UI thread), never inside send(). A message
// to a channel without a handler is answered "not implemented". A handler's
// reply callback delivers at most once and only on the UI thread.
class Messenger : public QObject {
public:
    explicit Messenger(QObject *parent = nullptr);
    ~Messenger() override;

    BinaryMessenger &runner();
    BinaryMessenger &app();

private:
    class Side;
    void deliver(int toSide, const QString &channel, const QByteArray &message, BinaryMessenger::Reply reply);

    std::unique_ptr<Side> _sides[2];
    struct Registration {
        quint64 id;
        BinaryMessenger::Handler handler;
    };
    std::map<QString, Registration> _handlers[2];
    quint64 _nextId = 1;
};

} // namespace channel
