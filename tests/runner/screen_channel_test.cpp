/*
 * Tests the screen channel within the test process, against a private X server: captures,
 * minimising the window around them, and the global hotkey. Calls enter at the application end of
 * a messenger. The channel's queue posts events to a widget standing in for the main window, and
 * that widget drains the queue when they arrive. A second X connection plays a foreign program
 * that paints known colours or takes the key first. The choice of monitor is a plain calculation
 * and is tested without a server.
 */
#include "linux/monitor_pick.h"
#include "screen_capture.h"
#include "screen_channel.h"
#include "task_queue.h"

#include "runner/channel_harness.h"
#include "runner/x_server.h"
#include "support/test_env.h"

#include <QElapsedTimer>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <gtest/gtest.h>

#include <cstdlib>

using channel::EncodableMap;
using channel::EncodableValue;
using channel_harness::Reply;

namespace {

// Another X client of the same server: draws windows, moves the pointer, grabs keys.
class OtherClient {
public:
    // A null display name means the one in the DISPLAY variable, so that must name the private
    // server by the time a client is built.
    OtherClient() : c(xcb_connect(nullptr, nullptr))
    {
        screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    }
    // When a connection closes, the X server drops the windows and key grabs made through it. The
    // test of the held key relies on this.
    ~OtherClient() { xcb_disconnect(c); }

    // Asks a harmless question and waits for the answer. The server handles the requests of one
    // connection in order, so the answer proves that the earlier ones have been carried out. The
    // reply belongs to the caller, and free() accepts the null of a failed request.
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    // A mapped, undecorated window filled with one colour (0xRRGGBB).
    void fillWindow(int x, int y, int w, int h, std::uint32_t rgb)
    {
        const xcb_window_t win = xcb_generate_id(c);
        // The values must stand in the order of the mask bits: background pixel first, then
        // override-redirect. The 1 tells a window manager to leave the window alone, so it stays
        // exactly where the test put it.
        const std::uint32_t values[] = {rgb, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, std::int16_t(x), std::int16_t(y),
                          std::uint16_t(w), std::uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, win);
        sync();
    }

    void movePointer(int x, int y)
    {
        xcb_warp_pointer(c, XCB_NONE, screen->root, 0, 0, 0, 0, std::int16_t(x), std::int16_t(y));
        sync();
    }

    // Grabs go by keycode, so the key symbol is first looked up in the server's keyboard map. The
    // checked request waits for the server's verdict, which is an error when another client holds
    // the same combination. A key of 0 means that none was found and makes the result false
    // whatever the server says.
    bool grabCtrlAltS()
    {
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, 0x73);
        const xcb_keycode_t key = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        xcb_generic_error_t *e = xcb_request_check(
            c, xcb_grab_key_checked(c, 1, screen->root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, key, XCB_GRAB_MODE_ASYNC,
                                    XCB_GRAB_MODE_ASYNC));
        std::free(e);
        return key && !e;
    }

    xcb_connection_t *c;
    xcb_screen_t *screen;
};

// The BGRA bytes of one pixel of a capture.
std::array<std::uint8_t, 4> pixelAt(const QByteArray &pixels, int width, int x, int y)
{
    // Rows follow each other without padding: at width 1920, pixel 100,150 starts at (150 * 1920 +
    // 100) * 4 = 1152400. Nothing is checked here, so the caller must have verified the size of
    // the buffer first.
    const auto *p = reinterpret_cast<const std::uint8_t *>(pixels.constData()) + (qsizetype(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Stands in for the main window: the queue's events arrive here, and it is what
// a capture with hide minimises.
class DrainWidget : public QWidget {
public:
    std::function<void()> drain;
    // Other events must go on to QWidget, or showing and minimising would stop working. drain has
    // to be set before the first queue event, because calling an empty std::function throws.
    bool event(QEvent *e) override
    {
        if (e->type() == runner::kScreenChannelMessage) {
            drain();
            return true;
        }
        return QWidget::event(e);
    }
};

class ScreenChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.ok());
        // The check is needed because a test may destroy the channel while an event for it is
        // still waiting. Such an event then does nothing.
        window.drain = [this] {
            if (screen)
                screen->DrainUiQueue();
        };
        screen = std::make_unique<runner::ScreenChannel>(messenger.runner(), &window);
        // Plays the application's part: keeps each call that the channel makes and answers it, so
        // the tests can count the presses.
        app.setMethodCallHandler([this](const channel::MethodCall &call, std::unique_ptr<channel::MethodResult> r) {
            hotkeys.push_back(call);
            r->success();
        });
    }

    // After 20 seconds without an answer the test is marked as failed but goes on, with the Reply
    // as it stands.
    std::shared_ptr<Reply> callAndWait(const QString &method, const EncodableValue &args = {})
    {
        auto r = channel_harness::call(caller, method, args);
        EXPECT_TRUE(channel_harness::waitForAll({r}, 20000)) << qPrintable(method);
        return r;
    }

    // The default presses and releases the keys; keydown and keyup do the halves, so a test can
    // hold them. Success means only that xdotool ended well. The call to the application comes
    // later and has to be waited for.
    void pressHotkey(const QStringList &how = {"key", "ctrl+alt+s"})
    {
        int code = -1;
        runTool("xdotool", how, &code);
        ASSERT_EQ(code, 0);
    }

    // The order matters at destruction, which runs backwards: the channels and screen must go
    // before the window and messenger they use, and the server goes last.
    XServer server;
    channel::Messenger messenger;
    DrainWidget window;
    std::unique_ptr<runner::ScreenChannel> screen;
    channel::MethodChannel caller{messenger.app(), "velora/screen"};
    channel::MethodChannel app{messenger.app(), "velora/screen"};
    std::vector<channel::MethodCall> hotkeys;
};

} // namespace

TEST_F(ScreenChannelTest, CaptureShowsTheMonitorUnderThePointer)
{
    OtherClient other;
    other.fillWindow(100, 150, 200, 120, 0x3366cc);
    other.fillWindow(1500, 700, 100, 100, 0xff8000);
    other.movePointer(5, 5);

    auto r = callAndWait("capture");
    ASSERT_EQ(r->kind, "success") << qPrintable(r->message);
    const auto *width = r->value.find("width")->as<std::int32_t>();
    const auto *height = r->value.find("height")->as<std::int32_t>();
    const auto *pixels = r->value.find("pixels")->as<QByteArray>();
    ASSERT_TRUE(width && height && pixels);
    EXPECT_EQ(*width, 1920);
    EXPECT_EQ(*height, 1080);
    // Must stop the test on failure, because pixelAt() reads at these offsets without a check.
    ASSERT_EQ(pixels->size(), qsizetype(1920) * 1080 * 4);
    using Px = std::array<std::uint8_t, 4>;
    // The bytes run blue, green, red, alpha, so 0x3366cc is read as cc 66 33 ff. A window of
    // 200x120 at 100,150 covers x 100 to 299 and y 150 to 269, so 300,270 is the first pixel past
    // its corner.
    EXPECT_EQ(pixelAt(*pixels, 1920, 100, 150), (Px{0xcc, 0x66, 0x33, 0xff})); // top-left of the window
    EXPECT_EQ(pixelAt(*pixels, 1920, 299, 269), (Px{0xcc, 0x66, 0x33, 0xff})); // bottom-right
    EXPECT_EQ(pixelAt(*pixels, 1920, 300, 270), (Px{0, 0, 0, 0xff}));          // just outside
    EXPECT_EQ(pixelAt(*pixels, 1920, 1550, 750), (Px{0x00, 0x80, 0xff, 0xff}));
    // Alpha is the fourth byte of each pixel, hence the start at 3. The assertion stops at the
    // first bad one instead of reporting up to 2073600 of them.
    for (qsizetype i = 3; i < pixels->size(); i += 4)
        ASSERT_EQ(std::uint8_t(pixels->at(i)), 0xff) << i;
}

TEST(ScreenCapture, PicksTheMonitorUnderThePointer)
{
    using screen_capture::MonitorRect;
    const MonitorRect whole{0, 0, 3840, 1080, false};
    // The primary monitor is listed second, so that falling back to the primary gives a different
    // result from falling back to the first. The right edge is exclusive: x 1919 is still on the
    // left monitor and 1920 is on the right one.
    const MonitorRect left{0, 0, 1920, 1080, false}, right{1920, 0, 1920, 1080, true}, empty{100, 100, 0, 0, false};
    const struct {
        const char *name;
        std::vector<MonitorRect> monitors;
        QPoint pointer;
        MonitorRect expected;
    } cases[] = {
        {"pointer on the left", {left, right}, {10, 10}, left},
        {"pointer on the right", {left, right}, {1920, 500}, right},
        {"last pixel of the left", {left, right}, {1919, 1079}, left},
        {"pointer outside every monitor: primary", {left, right}, {5000, 10}, right},
        {"no primary: first", {left, {1920, 0, 1920, 1080, false}}, {5000, 10}, left},
        {"empty monitors are skipped", {empty, left}, {100, 100}, left},
        {"no monitors: whole screen", {}, {10, 10}, whole},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const MonitorRect got = screen_capture::pickMonitor(c.monitors, c.pointer.x(), c.pointer.y(), whole);
        EXPECT_EQ(QRect(got.x, got.y, got.width, got.height),
                  QRect(c.expected.x, c.expected.y, c.expected.width, c.expected.height));
    }
}

TEST_F(ScreenChannelTest, HideMinimisesWaitsAndRestoresBeforeTheReply)
{
    window.show();
    struct Case {
        const char *name;
        EncodableValue args;
        bool hides;
    };
    // Only a boolean true hides the window. A value of another type is passed over without an
    // error, and the capture still has to succeed.
    const Case cases[] = {
        {"hide true", EncodableMap{{"hide", true}}, true},
        {"hide as a string", EncodableMap{{"hide", "yes"}}, false},
        {"no arguments", EncodableValue(), false},
        {"hide false", EncodableMap{{"hide", false}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at the failing value, so the check below passes only if the callback ran and
        // found the window restored. The state is taken inside the callback, because a look after
        // the wait could not tell whether the restore came before the reply.
        bool minimisedAtReply = true;
        auto reply = std::make_shared<Reply>();
        auto result = std::make_unique<channel::FunctionResult>();
        result->onSuccessFn = [&, reply](const EncodableValue &) {
            ++reply->count;
            minimisedAtReply = window.isMinimized();
        };
        QElapsedTimer clock;
        clock.start();
        caller.invokeMethod("capture", c.args, std::move(result));
        // Ends at whichever comes first, the minimised window or the reply. With hide the window
        // must be seen minimised here; without it the reply arrives and the window has not
        // changed.
        ASSERT_TRUE(test_env::waitUntil([&] { return window.isMinimized() || reply->count > 0; }, 5000));
        EXPECT_EQ(window.isMinimized(), c.hides);
        ASSERT_TRUE(test_env::waitUntil([&] { return reply->count > 0; }, 10000));
        EXPECT_FALSE(minimisedAtReply);
        if (c.hides) { // the capture waits for the window to get out of the way
            EXPECT_GE(clock.elapsed(), 500);
        }
    }
}

TEST_F(ScreenChannelTest, HotkeyPressesReachTheApplicationOncePerPress)
{
    EXPECT_EQ(callAndWait("registerHotkey")->value, EncodableValue(true));
    EXPECT_EQ(callAndWait("registerHotkey")->value, EncodableValue(true)); // still one registration
    pressHotkey();
    ASSERT_TRUE(test_env::waitUntil([&] { return !hotkeys.empty(); }, 5000));
    // A condition that is never true simply lets 300 ms pass, time in which a wrong second call
    // could still arrive. The size check right after the first call would miss it.
    test_env::waitUntil([] { return false; }, 300);
    ASSERT_EQ(hotkeys.size(), 1u);
    EXPECT_EQ(hotkeys[0].method, "hotkey");
    EXPECT_TRUE(hotkeys[0].arguments.isNull());

    // Other combinations do not count.
    pressHotkey({"key", "ctrl+s"});
    pressHotkey({"key", "ctrl+alt+shift+s"});
    test_env::waitUntil([] { return false; }, 300);
    EXPECT_EQ(hotkeys.size(), 1u);

    // Held down with key repeat: still one call.
    pressHotkey({"keydown", "ctrl+alt+s"});
    // Holds the keys for 1.2 seconds so that key repeat has time to set in.
    test_env::waitUntil([] { return false; }, 1200);
    pressHotkey({"keyup", "ctrl+alt+s"});
    ASSERT_TRUE(test_env::waitUntil([&] { return hotkeys.size() >= 2; }, 5000));
    test_env::waitUntil([] { return false; }, 300);
    EXPECT_EQ(hotkeys.size(), 2u);

    // Unregistering twice gives the same null answer, so the application need not keep track of
    // whether the key is registered.
    EXPECT_TRUE(callAndWait("unregisterHotkey")->value.isNull());
    EXPECT_TRUE(callAndWait("unregisterHotkey")->value.isNull());
    pressHotkey();
    test_env::waitUntil([] { return false; }, 300);
    EXPECT_EQ(hotkeys.size(), 2u);

    EXPECT_EQ(callAndWait("registerHotkey")->value, EncodableValue(true));
    pressHotkey();
    ASSERT_TRUE(test_env::waitUntil([&] { return hotkeys.size() == 3; }, 5000));
}

TEST_F(ScreenChannelTest, AKeyHeldByAnotherClientCannotBeRegistered)
{
    {
        OtherClient other;
        ASSERT_TRUE(other.grabCtrlAltS());
        EXPECT_EQ(callAndWait("registerHotkey")->value, EncodableValue(false));
        // Asked again while the key is still taken: a refused attempt must not be remembered as a
        // registration.
        EXPECT_EQ(callAndWait("registerHotkey")->value, EncodableValue(false));
    }
    // The other client is gone: the next registration tries again and succeeds.
    EXPECT_EQ(callAndWait("registerHotkey")->value, EncodableValue(true));

    // Closing the channel releases the key for others.
    screen.reset();
    // The server refuses a combination that another client holds, so this grab succeeds only if
    // the channel has let go of its own.
    OtherClient later;
    EXPECT_TRUE(later.grabCtrlAltS());
}

TEST_F(ScreenChannelTest, UnknownMethodsAreNotImplemented)
{
    // This name is used in the other direction, from the channel to the application, and is no
    // method here. The next call begins like a known name and asks for hiding, yet it must be
    // refused whole, with the window left as it is.
    EXPECT_EQ(callAndWait("hotkey")->kind, "notImplemented");
    EXPECT_EQ(callAndWait("captureWindow", EncodableMap{{"hide", true}})->kind, "notImplemented");
    EXPECT_FALSE(window.isMinimized());
}
