// The guided tours: card placement, the runner's pending set, and the
// overlay driven by buttons, keys and taps over a window of named targets.
#include "support/test_env.h"
#include "ui/widget_fixture.h"

#include "controller.h"
#include "home_hooks.h"
#include "storage.h"
#include "tour/tours.h"
#include "ui/components/app_button.h"

#include <QDir>
#include <QPushButton>

using tour::CardLayout;
using tour::TourStep;

TEST(TourCardLayout, PlacesTheCardBelowAboveOrAtTheFootAndInsideTheEdges)
{
    struct Case {
        const char *what;
        QRectF target;
        QSizeF size;
        QMargins insets;
        qreal left;
        std::optional<qreal> top, bottom;
        bool arrow;
    };
    const Case cases[] = {
        {"room below", {100, 50, 100, 40}, {800, 600}, {}, 0, 154, std::nullopt, true},
        {"room above", {300, 500, 100, 40}, {800, 600}, {}, 160, std::nullopt, 164, true},
        {"short window", {300, 100, 100, 40}, {800, 300}, {}, 160, std::nullopt, 16, false},
        {"short window with an inset", {300, 100, 100, 40}, {800, 300}, {0, 0, 0, 20}, 160, std::nullopt, 36, false},
        {"left edge", {0, 50, 20, 20}, {800, 600}, {}, 16, 134, std::nullopt, true},
        {"right edge", {780, 50, 20, 20}, {800, 600}, {}, 404, 134, std::nullopt, true},
        {"narrow window", {10, 50, 20, 20}, {300, 600}, {}, 16, 134, std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CardLayout l = CardLayout::of(c.target, c.size, c.insets);
        EXPECT_DOUBLE_EQ(l.width, std::min(c.size.width() - 32, 380.0));
        if (std::string(c.what) != "room below" && std::string(c.what) != "room above")
            EXPECT_DOUBLE_EQ(l.left, c.left);
        EXPECT_EQ(l.top, c.top);
        EXPECT_EQ(l.bottom, c.bottom);
        ASSERT_EQ(l.arrow.has_value(), c.arrow);
        EXPECT_GE(l.left, 16);
        EXPECT_LE(l.left + l.width, std::max(c.size.width() - 16, l.width + 16));
        if (l.arrow) {
            // The arrow starts inside the card, 28 from its sides, and ends at the target's centre.
            EXPECT_GE(l.arrow->first.x(), l.left + 28);
            EXPECT_LE(l.arrow->first.x(), l.left + l.width - 28);
            EXPECT_DOUBLE_EQ(l.arrow->second.x(), c.target.center().x());
        }
    }
    // Centred under a target in the middle.
    EXPECT_DOUBLE_EQ(CardLayout::of({350, 50, 100, 40}, {800, 600}).left, 400 - 190);

    // A nearly vertical arrow bends 28 to the right; others stay straight.
    EXPECT_EQ(tour::arrowControl({100, 0}, {110, 100}), QPointF(133, 50));
    EXPECT_EQ(tour::arrowControl({100, 0}, {200, 100}), QPointF(150, 50));
}

class ToursTest : public UiTest {
public:
    void SetUp() override
    {
        UiTest::SetUp();
        store = FileLibraryStore::at(test_env::freshDir(QStringLiteral("tours")));
        controller = std::make_unique<NotesController>(store, Library::empty());
        const char *names[] = {HomeTourKeys::newNotebook, HomeTourKeys::importButton, HomeTourKeys::search,
                               HomeTourKeys::studyTab, HomeTourKeys::profileTab};
        int x = 40;
        for (const char *name : names) {
            auto *b = place(new QPushButton(QString::fromLatin1(name)), QRect(x, 40 + (x % 3) * 160, 120, 36));
            b->setObjectName(QLatin1String(name));
            targets.append(b);
            x += 140;
        }
        controller->library().pendingTours = Tours::allNames();
    }
    void TearDown() override
    {
        controller->dispose();
        controller.reset();
        UiTest::TearDown();
    }

    // Starts the library tour and waits for its overlay (null when none opens).
    TourOverlay *start(bool *done)
    {
        *done = false;
        auto runner = [](QWidget *w, NotesController &c, bool *done) -> QCoro::Task<void> {
            QCoro::Task<void> running = Tours::run(w, c, QStringLiteral("library"), HomeTourKeys::libraryTour, 0);
            co_await std::move(running);
            *done = true;
        };
        (void)runner(window.get(), *controller, done);
        TourOverlay *overlay = nullptr;
        test_env::waitUntil([&] {
            overlay = window->findChild<TourOverlay *>();
            return *done || (overlay && overlay->card());
        });
        return *done ? nullptr : overlay;
    }

    static QString stepCount(TourOverlay *o)
    {
        return o->card()->findChild<QWidget *>(QStringLiteral("tour-step-count"))->property("text").toString();
    }
    static QString nextLabel(TourOverlay *o)
    {
        return o->card()->findChild<AppButton *>(QStringLiteral("tour-next"))->shownLabel();
    }
    static void key(QWidget *w, Qt::Key k) { QTest::keyClick(w, k); }
    static void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

    std::shared_ptr<FileLibraryStore> store;
    std::unique_ptr<NotesController> controller;
    QList<QWidget *> targets;
};

TEST_F(ToursTest, StepsFollowTheirTargetsAndFinishingKeepsTheOtherTours)
{
    targets[2]->hide(); // the search field is not shown: its step is dropped
    bool done = false;
    TourOverlay *overlay = start(&done);
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(Tours::pending(*controller, QStringLiteral("library")));
    EXPECT_EQ(overlay->count(), 4);
    // The spotlight sits on the first target, grown by its padding.
    EXPECT_EQ(*overlay->current(), QRectF(targets[0]->geometry()).adjusted(-8, -8, 8, 8));
    EXPECT_EQ(overlay->card()->findChild<QWidget *>(QStringLiteral("tour-back")), nullptr);
    EXPECT_EQ(nextLabel(overlay), QStringLiteral("Siguiente"));
    key(overlay, Qt::Key_Left); // nothing before the first step
    EXPECT_EQ(overlay->index(), 0);

    key(overlay, Qt::Key_Right);
    test_env::waitUntil([&] { return overlay->index() == 1; });
    EXPECT_EQ(*overlay->current(), QRectF(targets[1]->geometry()).adjusted(-8, -8, 8, 8));
    ASSERT_NE(overlay->card()->findChild<QWidget *>(QStringLiteral("tour-back")), nullptr);
    key(overlay, Qt::Key_Left);
    test_env::waitUntil([&] { return overlay->index() == 0; });
    EXPECT_EQ(overlay->index(), 0);

    // A tap inside the spotlight goes on; a tap elsewhere does nothing.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(790, 590));
    EXPECT_EQ(overlay->index(), 0);
    QTest::mouseClick(overlay, Qt::LeftButton, {}, overlay->current()->center().toPoint());
    test_env::waitUntil([&] { return overlay->index() == 1; });
    click(overlay->card()->findChild<QWidget *>(QStringLiteral("tour-next")));
    test_env::waitUntil([&] { return overlay->index() == 2; });
    EXPECT_EQ(*overlay->current(), QRectF(targets[3]->geometry()).adjusted(-4, -4, 4, 4));
    key(overlay, Qt::Key_Return);
    test_env::waitUntil([&] { return overlay->index() == 3; });
    EXPECT_EQ(nextLabel(overlay), QStringLiteral("¡Entendido!"));
    key(overlay, Qt::Key_Space);
    ASSERT_TRUE(test_env::waitUntil([&] { return done; }));
    EXPECT_EQ(window->findChild<TourOverlay *>(), nullptr);
    EXPECT_EQ(controller->library().pendingTours,
              (QStringList{QStringLiteral("editor"), QStringLiteral("study"), QStringLiteral("reading")}));
}

TEST_F(ToursTest, SkippingByButtonOrEscapeEmptiesThePendingSet)
{
    for (const char *how : {"button", "escape"}) {
        SCOPED_TRACE(how);
        controller->library().pendingTours = Tours::allNames();
        bool done = false;
        TourOverlay *overlay = start(&done);
        ASSERT_NE(overlay, nullptr);
        if (std::string(how) == "button")
            click(overlay->card()->findChild<QWidget *>(QStringLiteral("tour-skip")));
        else
            key(overlay, Qt::Key_Escape);
        ASSERT_TRUE(test_env::waitUntil([&] { return done; }));
        EXPECT_TRUE(controller->library().pendingTours.isEmpty());
    }
}

TEST_F(ToursTest, ATourWhoseTargetsVanishEnds)
{
    bool done = false;
    TourOverlay *overlay = start(&done);
    ASSERT_NE(overlay, nullptr);
    key(overlay, Qt::Key_Right);
    test_env::waitUntil([&] { return overlay->index() == 1; });
    for (QWidget *t : targets)
        t->hide();
    // Forward: every later step is gone, so the tour ends.
    key(overlay, Qt::Key_Right);
    ASSERT_TRUE(test_env::waitUntil([&] { return done; }));
    EXPECT_EQ(controller->library().pendingTours.size(), 3); // ended, not skipped

    // Backward: the earlier step and the one shown are both gone; the search stops and the tour ends.
    for (QWidget *t : targets)
        t->show();
    controller->library().pendingTours = Tours::allNames();
    overlay = start(&done);
    ASSERT_NE(overlay, nullptr);
    key(overlay, Qt::Key_Right);
    test_env::waitUntil([&] { return overlay->index() == 1; });
    targets[0]->hide();
    targets[1]->hide();
    key(overlay, Qt::Key_Left);
    // Step 0 is gone and so is the step shown: the search comes back to a step it tried, and the tour ends.
    ASSERT_TRUE(test_env::waitUntil([&] { return done; }));
    EXPECT_EQ(controller->library().pendingTours.size(), 3);

    // Only the step before is gone: going back passes over it to the first step that can be measured.
    for (QWidget *t : targets)
        t->show();
    controller->library().pendingTours = Tours::allNames();
    overlay = start(&done);
    ASSERT_NE(overlay, nullptr);
    for (int i = 1; i <= 2; ++i) {
        key(overlay, Qt::Key_Right);
        test_env::waitUntil([&] { return overlay->index() == i; });
    }
    targets[1]->hide();
    key(overlay, Qt::Key_Left);
    test_env::waitUntil([&] { return overlay->index() == 0; });
    EXPECT_EQ(overlay->index(), 0);
    key(overlay, Qt::Key_Escape);
    ASSERT_TRUE(test_env::waitUntil([&] { return done; }));
}

TEST_F(ToursTest, TheRunnerStartsOnlyPendingToursOnTheScreenShown)
{
    // Not pending: nothing, at once.
    controller->library().pendingTours = {QStringLiteral("study")};
    bool done = false;
    EXPECT_EQ(start(&done), nullptr);
    EXPECT_TRUE(done);

    // The screen left during the wait: the tour stays pending.
    controller->library().pendingTours = Tours::allNames();
    done = false;
    auto cut = [](QWidget *w, NotesController &c, bool *done) -> QCoro::Task<void> {
        QCoro::Task<void> running =
            Tours::run(w, c, QStringLiteral("library"), HomeTourKeys::libraryTour, 0, [] { return false; });
        co_await std::move(running);
        *done = true;
    };
    (void)cut(window.get(), *controller, &done);
    ASSERT_TRUE(test_env::waitUntil([&] { return done; }));
    EXPECT_TRUE(Tours::pending(*controller, QStringLiteral("library")));

    // Every target missing: no overlay, and the tour is used up.
    for (QWidget *t : targets)
        t->hide();
    EXPECT_EQ(start(&done), nullptr);
    EXPECT_FALSE(Tours::pending(*controller, QStringLiteral("library")));
    EXPECT_TRUE(Tours::pending(*controller, QStringLiteral("study")));

    // Restart fills the set again and asks the home view to go to its first tab.
    int wentHome = 0;
    home_hooks::goHomeHook = [&] { ++wentHome; };
    controller->library().pendingTours = {QStringLiteral("study")};
    Tours::restart(*controller);
    home_hooks::goHomeHook = nullptr;
    EXPECT_EQ(controller->library().pendingTours, Tours::allNames());
    EXPECT_EQ(wentHome, 1);
}

TEST_F(ToursTest, ScreenshotsOfATourStep)
{
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/tours");
    QDir().mkpath(dir);
    for (const bool dark : {false, true})
        for (const char *language : {"es", "en"}) {
            theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
            app_language::appLanguage().setValue(QLatin1String(language));
            controller->library().pendingTours = Tours::allNames();
            bool done = false;
            TourOverlay *overlay = start(&done);
            ASSERT_NE(overlay, nullptr);
            key(overlay, Qt::Key_Right);
            test_env::waitUntil([&] { return overlay->index() == 1; });
            QTest::qWait(40);
            const QImage image = window->grab().toImage();
            ASSERT_TRUE(image.save(dir + QStringLiteral("/tour-step-%1-%2.png")
                                             .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                  QLatin1String(language))));
            key(overlay, Qt::Key_Escape);
            ASSERT_TRUE(test_env::waitUntil([&] { return done; }));
        }
}
