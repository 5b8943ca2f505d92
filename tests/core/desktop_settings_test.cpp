/*
 * Checks how the dark and reduced-motion preferences are read, from a portal on a session bus and
 * from a number taken from the registry. In the bus tests a FakePortal is given setting strings,
 * and a Watcher built afterwards on the same address must already hold the matching values. Later
 * changes arrive through the event loop, so the tests wait on signal counts before they read
 * values again. The registry test calls its function directly and needs no bus.
 */
#include "core/desktop_settings.h"
#include "core/desktop_settings_win32.h"
#include "support/session_bus.h"
#include "support/test_env.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using desktop_settings::Values;
using desktop_settings::Watcher;

const QString gnome = QStringLiteral("org.gnome.desktop.interface ");

// Keeps the three states apart in a failure message, so that an absent value does not read like
// false.
std::string describe(const std::optional<bool> &v) { return v ? (*v ? "true" : "false") : "absent"; }

TEST(DesktopSettings, ReadsTheColourSchemeAndReducedMotionFromThePortal)
{
    SessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    {
        Watcher watcher(bus.address()); // no portal on the bus
        EXPECT_EQ(watcher.values(), Values{});
    }
    struct Case {
        QStringList settings;
        Values expected;
    };
    // A bare number is the colour scheme: 1 gives dark, 0 and 2 give not dark. The animation keys
    // run the other way round: enable-animations false, or a duration factor of 0.0, means reduced
    // motion is true.
    const Case cases[] = {
        {{}, {}},
        {{"1"}, {true, std::nullopt}},
        {{"2", gnome + "enable-animations false"}, {false, true}},
        {{"0", gnome + "enable-animations true"}, {false, false}},
        // The portal's own key wins over the desktop's.
        {{"org.freedesktop.appearance reduced-motion 1", gnome + "enable-animations true"}, {std::nullopt, true}},
        {{"org.kde.kdeglobals.KDE AnimationDurationFactor 0.0"}, {std::nullopt, true}},
        {{"org.kde.kdeglobals.KDE AnimationDurationFactor 0.5"}, {std::nullopt, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings.join(" | ").toStdString());
        FakePortal portal(bus.address(), c.settings);
        // The values are read straight after the watcher is built, with no wait, so the portal has
        // to be answering before that.
        ASSERT_TRUE(portal.ready());
        Watcher watcher(bus.address());
        EXPECT_EQ(describe(watcher.values().dark), describe(c.expected.dark));
        EXPECT_EQ(describe(watcher.values().reduceMotion), describe(c.expected.reduceMotion));
    }
}

TEST(DesktopSettings, FollowsChangesAndSignalsOnlyRealOnes)
{
    SessionBus bus;
    FakePortal portal(bus.address(), {"0"});
    ASSERT_TRUE(portal.ready());
    Watcher watcher(bus.address());
    // The spies are attached after the first read, so their counts cover later changes alone.
    QSignalSpy dark(&watcher, &Watcher::darkChanged);
    QSignalSpy motion(&watcher, &Watcher::reduceMotionChanged);
    EXPECT_EQ(watcher.values().dark, false);

    portal.set("1");
    EXPECT_TRUE(test_env::waitUntil([&] { return dark.count() == 1; }));
    EXPECT_EQ(watcher.values().dark, true);

    // Reduced motion was absent until now; going from absent to true counts as a change.
    portal.set(gnome + "enable-animations false");
    EXPECT_TRUE(test_env::waitUntil([&] { return motion.count() == 1; }));
    EXPECT_EQ(watcher.values().reduceMotion, true);

    // The same value again and a key nobody follows change nothing; the
    // change after them shows that they were delivered first.
    portal.set("1");
    portal.set(gnome + "cursor-size 24");
    portal.set(gnome + "enable-animations true");
    EXPECT_TRUE(test_env::waitUntil([&] { return motion.count() == 2; }));
    EXPECT_EQ(watcher.values().reduceMotion, false);
    EXPECT_EQ(dark.count(), 1);
}

// The Windows reader's decision on what the registry gave it.
TEST(DesktopSettings, AppsUseLightThemeZeroMeansDarkAndAnUnreadValueSaysNothing)
{
    struct Case {
        std::optional<std::uint32_t> value;
        std::optional<bool> dark;
    };
    // Zero alone means dark. The values 2 and 0xFFFFFFFF show that the test is against zero, not
    // for equality with 1.
    const Case cases[] = {
        {0u, true}, {1u, false}, {2u, false}, {0xFFFFFFFFu, false}, {std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(desktop_settings::win32::darkFromAppsUseLightTheme(c.value), c.dark)
            << (c.value ? std::to_string(*c.value) : "unread");
    }
}

} // namespace
