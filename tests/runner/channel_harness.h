#pragma once

// Drives a runner channel the way the application does: calls go through the
// messenger's application side, replies are collected as they arrive.

#include "channel/messenger.h"
#include "channel/method_channel.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace channel_harness {

struct Reply {
    int count = 0; // how many replies arrived (must end up 1)
    QString kind;  // "success", "error" or "notImplemented"
    channel::EncodableValue value;
    QString code, message;
};

std::shared_ptr<Reply> call(channel::MethodChannel &channel, const QString &method,
                            const channel::EncodableValue &arguments = {});

// Waits until every reply has arrived (or the time runs out).
bool waitForAll(const std::vector<std::shared_ptr<Reply>> &replies, int timeoutMs);

// Stands in for the main window: runs `drain` on the channel's private event.
class DrainTarget : public QObject {
public:
    DrainTarget(int eventType, std::function<void()> drain) : _type(eventType), _drain(std::move(drain)) {}
    bool event(QEvent *e) override;

private:
    int _type;
    std::function<void()> _drain;
};

} // namespace channel_harness
