/*
 * Checks how calls and replies travel between channels of the same name on the two sides of a
 * Messenger, app and runner. A test registers a handler on one side, invokes from the other with a
 * result that notes its outcome in a shared record, then runs the event loop before looking at
 * that record. Calls are queued, so without that step the handler has not yet run. The tests also
 * pin who may answer: one reply per call, given on the UI thread, from the newest handler on the
 * opposite side.
 */
#include "channel/messenger.h"
#include "channel/method_channel.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <thread>

using namespace channel;

namespace {

struct Received {
    // Keeps a list, not a single value, so a second reply to the same call would show up as an
    // extra entry.
    std::vector<QString> kinds;
    EncodableValue value;
    QString code, message;
    EncodableValue details;
};

// The callbacks hold the record by shared_ptr, so it stays valid for as long as the channel keeps
// the result, and the test can still read it after giving the result away.
std::unique_ptr<MethodResult> recordInto(std::shared_ptr<Received> r)
{
    auto result = std::make_unique<FunctionResult>();
    result->onSuccessFn = [r](const EncodableValue &v) {
        r->kinds.push_back("success");
        r->value = v;
    };
    result->onErrorFn = [r](const QString &code, const QString &message, const EncodableValue &details) {
        r->kinds.push_back("error");
        r->code = code;
        r->message = message;
        r->details = details;
    };
    result->onNotImplementedFn = [r] { r->kinds.push_back("notImplemented"); };
    return result;
}

// Lets queued deliveries run.
void settle()
{
    // Runs several passes because handling a call can queue further work, such as its reply, which
    // one pass may leave behind.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(MethodChannel, CallsCrossCopiedAndRepliesComeBack)
{
    Messenger messenger;
    MethodChannel served(messenger.runner(), "velora/test");
    MethodChannel caller(messenger.app(), "velora/test");
    std::vector<MethodCall> seen;
    served.setMethodCallHandler([&](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        seen.push_back(call);
        if (call.method == "echo")
            result->success(call.arguments);
        else if (call.method == "fail")
            result->error("capture", "No se pudo capturar la pantalla.", std::int64_t(3));
        else
            result->notImplemented();
    });

    EncodableValue args = EncodableMap{{"hide", true}, {"list", EncodableList{std::int32_t(1), "x"}}};
    auto echo = std::make_shared<Received>();
    auto fail = std::make_shared<Received>();
    auto other = std::make_shared<Received>();
    caller.invokeMethod("echo", args, recordInto(echo));
    caller.invokeMethod("fail", {}, recordInto(fail));
    caller.invokeMethod("other", {}, recordInto(other));
    // Nothing runs inside invokeMethod, and the sender's later change does not travel.
    EXPECT_TRUE(seen.empty());
    // Changed after sending but before delivery: if the channel kept a reference to the arguments,
    // the handler would see "changed".
    args = EncodableValue("changed");
    settle();

    // Must stop the test on failure, since the next lines index into the list.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].method, "echo");
    // Built afresh because `args` no longer holds what was sent.
    const EncodableValue sent = EncodableMap{{"hide", true}, {"list", EncodableList{std::int32_t(1), "x"}}};
    EXPECT_EQ(seen[0].arguments, sent);
    EXPECT_EQ(echo->kinds, std::vector<QString>{"success"});
    EXPECT_EQ(echo->value, sent);
    EXPECT_EQ(fail->kinds, std::vector<QString>{"error"});
    EXPECT_EQ(fail->code, "capture");
    EXPECT_EQ(fail->message, "No se pudo capturar la pantalla.");
    EXPECT_EQ(fail->details, EncodableValue(std::int64_t(3)));
    EXPECT_EQ(other->kinds, std::vector<QString>{"notImplemented"});
}

TEST(MethodChannel, ASecondReplyIsRefused)
{
    Messenger messenger;
    MethodChannel served(messenger.runner(), "velora/test");
    MethodChannel caller(messenger.app(), "velora/test");
    std::vector<bool> accepted;
    served.setMethodCallHandler([&](const MethodCall &, std::unique_ptr<MethodResult> result) {
        // The first answer settles the call. Later ones return false whatever their kind, and the
        // caller's record must not change.
        accepted.push_back(result->success(std::int32_t(1)));
        accepted.push_back(result->success(std::int32_t(2)));
        accepted.push_back(result->error("x"));
        accepted.push_back(result->notImplemented());
    });
    auto got = std::make_shared<Received>();
    caller.invokeMethod("m", {}, recordInto(got));
    settle();
    EXPECT_EQ(accepted, (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(got->kinds, std::vector<QString>{"success"});
    EXPECT_EQ(got->value, EncodableValue(std::int32_t(1)));
}

TEST(MethodChannel, RepliesOffTheUiThreadAreRefused)
{
    Messenger messenger;
    MethodChannel served(messenger.runner(), "velora/test");
    MethodChannel caller(messenger.app(), "velora/test");
    // Keeps the result beyond the handler, so the call stays open and can be answered later.
    std::shared_ptr<MethodResult> held;
    served.setMethodCallHandler(
        [&](const MethodCall &, std::unique_ptr<MethodResult> result) { held = std::move(result); });
    auto got = std::make_shared<Received>();
    caller.invokeMethod("m", {}, recordInto(got));
    settle();
    ASSERT_TRUE(held);

    // Starts as true so that the check below passes only if the worker's reply really returned
    // false.
    bool fromWorker = true;
    // Joined at once, so the worker has finished writing `fromWorker` before this thread reads it.
    std::thread([&] { fromWorker = held->success("worker"); }).join();
    settle();
    EXPECT_FALSE(fromWorker);
    EXPECT_TRUE(got->kinds.empty());
    // The call is still unanswered, so the UI thread may answer it.
    EXPECT_TRUE(held->success("ui"));
    // There is no settle() before this check: a reply given on the UI thread reaches the caller's
    // callbacks before success() returns.
    EXPECT_EQ(got->kinds, std::vector<QString>{"success"});
    EXPECT_EQ(got->value, EncodableValue("ui"));
}

TEST(MethodChannel, CallsWithoutAHandlerAreNotImplemented)
{
    Messenger messenger;
    MethodChannel caller(messenger.app(), "velora/screen");
    auto before = std::make_shared<Received>();
    caller.invokeMethod("capture", {}, recordInto(before));
    settle();
    EXPECT_EQ(before->kinds, std::vector<QString>{"notImplemented"});

    // Held by pointer so that the test can destroy this channel while the messenger and the caller
    // live on.
    auto served = std::make_unique<MethodChannel>(messenger.runner(), "velora/screen");
    served->setMethodCallHandler(
        [](const MethodCall &, std::unique_ptr<MethodResult> result) { result->success(true); });
    // A handler registered on the same side as the caller does not answer it.
    MethodChannel sameSide(messenger.app(), "velora/other");
    sameSide.setMethodCallHandler([](const MethodCall &, std::unique_ptr<MethodResult> r) { r->success(true); });
    auto during = std::make_shared<Received>();
    auto wrongSide = std::make_shared<Received>();
    caller.invokeMethod("capture", {}, recordInto(during));
    // This channel is a temporary, gone before the call is delivered, yet its caller still gets a
    // reply.
    MethodChannel(messenger.app(), "velora/other").invokeMethod("m", {}, recordInto(wrongSide));
    settle();
    EXPECT_EQ(during->kinds, std::vector<QString>{"success"});
    EXPECT_EQ(wrongSide->kinds, std::vector<QString>{"notImplemented"});

    // A newer channel of the same name replaces the handler; destroying the
    // older one afterwards leaves the newer one serving.
    auto newer = std::make_unique<MethodChannel>(messenger.runner(), "velora/screen");
    newer->setMethodCallHandler(
        [](const MethodCall &, std::unique_ptr<MethodResult> result) { result->success("newer"); });
    // Destroying the older channel must not remove the handler that the newer one has registered
    // under the same name.
    served.reset();
    auto replaced = std::make_shared<Received>();
    caller.invokeMethod("capture", {}, recordInto(replaced));
    settle();
    EXPECT_EQ(replaced->kinds, std::vector<QString>{"success"});
    EXPECT_EQ(replaced->value, EncodableValue("newer"));

    // With the newest channel gone, calls are unanswered again; the earlier handler does not come
    // back.
    newer.reset();
    auto after = std::make_shared<Received>();
    caller.invokeMethod("capture", {}, recordInto(after));
    settle();
    EXPECT_EQ(after->kinds, std::vector<QString>{"notImplemented"});
}
