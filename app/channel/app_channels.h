#pragma once

#include "channel/encodable_value.h"

#include <qcoro/qcorotask.h>

namespace channel {
class BinaryMessenger;
class MethodChannel;
} // namespace channel

// The application's ends of the runner's channels, on the messenger that the
// program hands the entry point.
namespace app_channels {

// Called once by the entry point (tests: with their own messenger; null
// detaches). Channels made for an earlier messenger are dropped.
void setMessenger(channel::BinaryMessenger *messenger);

// "tessaro/ink": PDF page counts, and page rendering with text recognition.
// Raises PlatformError "channel" when no messenger is set.
channel::MethodChannel &ink();
// "velora/screen": screen captures and the global hot key, whose presses the
// runner reports by calling "hotkey" on it. The same errors as ink().
channel::MethodChannel &screen();

// Calls a method on the channel and completes with its reply's value on the
// UI thread. An error reply raises PlatformError with its code and message; a
// method nobody serves, or a call whose reply is dropped unsent, raises
// PlatformError "channel".
QCoro::Task<channel::EncodableValue> invoke(channel::MethodChannel &channel, QString method,
                                            channel::EncodableValue arguments);

} // namespace app_channels
