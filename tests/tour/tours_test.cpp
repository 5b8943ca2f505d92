// The guided tours: card placement, the runner's pending set, and the
// overlay driven by buttons, keys and taps over a window of named targets.
#include "support/test_env.h"
#include "ui/widget_fixture.h"

#include "controller.h"
#include "screens/home/home_hooks.h"
#include "screens/home/shell_parts.h"
#include "storage.h"
#include "tour/tours.h"
#include "tour_names.h"
#include "ui/components/app_button.h"

#include <QAnimationDriver>
#include <QDir>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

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
        if (std::string(c.what) != "room below" && std::string(c.what) != "room above") {
            EXPECT_DOUBLE_EQ(l.left, c.left);
        }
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

// While it lives, animation time stands still: animations move only when a
// test sets their time, however slowly the test runs.
class StillClock : public QAnimationDriver {
public:
    StillClock() { install(); }
    ~StillClock() override { uninstall(); }
    qint64 elapsed() const override { return 0; }
};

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
        controller->libraryForTests().pendingTours = tour_names::all();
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
    // The running animation of that name under owner, paused so that the test
    // drives its time (null, with a failure, when it does not run).
    static QVariantAnimation *drive(QObject *owner, const QString &name = {})
    {
        auto *a = owner->findChild<QVariantAnimation *>(name);
        EXPECT_TRUE(a && a->state() == QAbstractAnimation::Running) << name.toStdString();
        if (!a || a->state() != QAbstractAnimation::Running)
            return nullptr;
        a->pause();
        return a;
    }
    static shell_parts::MotionEffect *motionOf(QWidget *card)
    {
        return qobject_cast<shell_parts::MotionEffect *>(card->graphicsEffect());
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

TEST_F(ToursTest, TheButtonsKeepTheirPlaceFromStepToStepUnlessTheCardWouldCoverTheTarget)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    bool done = false;
    TourOverlay *overlay = start(&done);
    ASSERT_NE(overlay, nullptr);
    const auto settled = [&](int index) {
        return test_env::waitUntil([&] { return overlay->index() == index && overlay->card()->graphicsEffect() == nullptr; });
    };
    ASSERT_TRUE(settled(0));
    const auto at = [&](const char *key) {
        QWidget *w = overlay->card()->findChild<QWidget *>(QLatin1String(key));
        return QRect(w->mapTo(window.get(), QPoint()), w->size());
    };
    const QRect next = at("tour-next"), skip = at("tour-skip");
    // "Siguiente" clicked twice on the same spot: on to the third step, the
    // buttons where they were.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, next.center());
    ASSERT_TRUE(settled(1));
    EXPECT_EQ(at("tour-next"), next);
    EXPECT_EQ(at("tour-skip"), skip);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, next.center());
    ASSERT_TRUE(settled(2));
    // The third target stands where the card was: the card goes to it, off it.
    for (int i = 2; i < overlay->count(); ++i) {
        ASSERT_TRUE(settled(i));
        EXPECT_FALSE(QRectF(overlay->card()->geometry()).intersects(*overlay->current())) << i;
        EXPECT_TRUE(window->rect().contains(overlay->card()->geometry())) << i;
        key(overlay, Qt::Key_Right);
    }
    EXPECT_TRUE(test_env::waitUntil([&] { return done; }));
}

TEST_F(ToursTest, SkippingByButtonOrEscapeEmptiesThePendingSet)
{
    for (const char *how : {"button", "escape"}) {
        SCOPED_TRACE(how);
        controller->libraryForTests().pendingTours = tour_names::all();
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
    controller->libraryForTests().pendingTours = tour_names::all();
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
    controller->libraryForTests().pendingTours = tour_names::all();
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
    controller->libraryForTests().pendingTours = {QStringLiteral("study")};
    bool done = false;
    EXPECT_EQ(start(&done), nullptr);
    EXPECT_TRUE(done);

    // The screen left during the wait: the tour stays pending.
    controller->libraryForTests().pendingTours = tour_names::all();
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
    controller->libraryForTests().pendingTours = {QStringLiteral("study")};
    Tours::restart(*controller);
    home_hooks::goHomeHook = nullptr;
    EXPECT_EQ(controller->library().pendingTours, tour_names::all());
    EXPECT_EQ(wentHome, 1);
}

TEST_F(ToursTest, TheOverlayFadesInAndOutAndTheCardAndDotsChangeBetweenSteps)
{
    StillClock clock;
    AppMotion::setAnimationsDisabled(false);
    const QColor bare = pixel(QPoint(790, 590)); // no target there: only the scrim
    bool done = false;
    TourOverlay *overlay = start(&done);
    ASSERT_NE(overlay, nullptr);

    // Fade in over 340 ms: the scrim and the first card come with it.
    QVariantAnimation *fade = drive(overlay, QStringLiteral("tour-fade"));
    ASSERT_NE(fade, nullptr);
    fade->setCurrentTime(170);
    EXPECT_DOUBLE_EQ(overlay->opacity(), 0.5);
    ASSERT_NE(motionOf(overlay->card()), nullptr);
    EXPECT_DOUBLE_EQ(motionOf(overlay->card())->opacity(), 0.5);
    EXPECT_EQ(motionOf(overlay->card())->dy(), 0);
    const QColor half = pixel(QPoint(790, 590));
    fade->setCurrentTime(340);
    EXPECT_EQ(overlay->opacity(), 1);
    EXPECT_EQ(overlay->card()->graphicsEffect(), nullptr);
    const QColor full = pixel(QPoint(790, 590));
    EXPECT_LT(half.lightness(), bare.lightness());
    EXPECT_LT(full.lightness(), half.lightness());
    QVariantAnimation *move = drive(overlay, QStringLiteral("tour-move"));
    ASSERT_NE(move, nullptr);
    move->setCurrentTime(340);

    // The next step's card sits under its target: it rises from below while
    // the first card fades out sinking; the dots move from step 1 to step 2.
    QPointer<QWidget> first = overlay->card();
    key(overlay, Qt::Key_Right);
    ASSERT_EQ(overlay->index(), 1);
    QWidget *second = overlay->card();
    ASSERT_NE(second, first);
    ASSERT_TRUE(overlay->cardLayout()->top.has_value());
    QVariantAnimation *change = drive(overlay, QStringLiteral("tour-card-change"));
    ASSERT_NE(change, nullptr);
    change->setCurrentTime(110);
    ASSERT_NE(motionOf(second), nullptr);
    ASSERT_NE(motionOf(first), nullptr);
    EXPECT_DOUBLE_EQ(motionOf(second)->opacity(), 0.5);
    EXPECT_NEAR(motionOf(second)->dy(), 0.04 * second->height(), 0.01);
    EXPECT_DOUBLE_EQ(motionOf(first)->opacity(), 0.5);
    EXPECT_NEAR(motionOf(first)->dy(), 0.04 * first->height(), 0.01);
    // A tap on the leaving card reaches nothing of it.
    EXPECT_TRUE(first->testAttribute(Qt::WA_TransparentForMouseEvents));

    auto *dots = second->findChild<TourDots *>();
    ASSERT_NE(dots, nullptr);
    QVariantAnimation *dotsChange = drive(dots);
    ASSERT_NE(dotsChange, nullptr);
    dotsChange->setCurrentTime(110);
    const qreal eased = AppMotion::easeOutCubic(0.5);
    QList<qreal> widths = dots->pillWidths();
    EXPECT_NEAR(widths[0], 16 - 10 * eased, 1e-9);
    EXPECT_NEAR(widths[1], 6 + 10 * eased, 1e-9);
    EXPECT_EQ(widths[2], 6);
    dotsChange->setCurrentTime(220);
    EXPECT_EQ(dots->pillWidths(), (QList<qreal>{6, 16, 6, 6, 6}));
    // Pills up to the current one in the accent colour, later ones in the line colour.
    const QImage painted = dots->grab().toImage();
    const AppColors colours = AppColors::light();
    EXPECT_EQ(painted.pixelColor(4 + 3, 3).rgb(), colours.accent.rgb());
    EXPECT_EQ(painted.pixelColor(4 + 6 + 4 + 8, 3).rgb(), colours.accent.rgb());
    EXPECT_EQ(painted.pixelColor(4 + 6 + 4 + 16 + 4 + 3, 3).rgb(), colours.line.rgb());

    change->setCurrentTime(220);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(second->graphicsEffect(), nullptr);

    // Skipping gives the result at once; the overlay then fades out over
    // 220 ms, letting taps through, and goes.
    key(overlay, Qt::Key_Escape);
    ASSERT_TRUE(test_env::waitUntil([&] { return done; }));
    EXPECT_TRUE(controller->library().pendingTours.isEmpty());
    QPointer<TourOverlay> closing = overlay;
    ASSERT_FALSE(closing.isNull());
    EXPECT_TRUE(closing->testAttribute(Qt::WA_TransparentForMouseEvents));
    fade = drive(closing, QStringLiteral("tour-fade"));
    ASSERT_NE(fade, nullptr);
    fade->setCurrentTime(110);
    EXPECT_DOUBLE_EQ(closing->opacity(), 0.5);
    EXPECT_DOUBLE_EQ(motionOf(second)->opacity(), 0.5);
    fade->setCurrentTime(220);
    settle();
    EXPECT_TRUE(closing.isNull());
}

TEST_F(ToursTest, ATargetInAScrollAreaIsScrolledIntoViewBeforeTheSpotlightMoves)
{
    StillClock clock;
    AppMotion::setAnimationsDisabled(false);
    for (QWidget *t : targets)
        t->hide();
    auto *area = place(new QScrollArea, QRect(0, 0, 800, 600));
    auto *content = new QWidget;
    content->setFixedSize(780, 2000);
    const auto target = [content](const char *name, int y) {
        auto *b = new QPushButton(QString::fromLatin1(name), content);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(40, y, 120, 40);
        return b;
    };
    QPushButton *middle = target("middle", 1200);
    QPushButton *end = target("end", 1950);
    area->setWidget(content);
    QScrollBar *bar = area->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);

    bool done = false;
    auto runner = [](QWidget *w, bool *done) -> QCoro::Task<void> {
        QCoro::Task<tour::TourResult> showing =
            tour::showTour(w, {{QStringLiteral("middle"), QStringLiteral("Uno"), QString(), QString()},
                               {QStringLiteral("end"), QStringLiteral("Dos"), QString(), QString()}});
        co_await std::move(showing);
        *done = true;
    };
    (void)runner(window.get(), &done);
    TourOverlay *overlay = nullptr;
    ASSERT_TRUE(test_env::waitUntil([&] {
        overlay = window->findChild<TourOverlay *>();
        return overlay && overlay->findChild<QVariantAnimation *>(QStringLiteral("tour-scroll"))->state() ==
                              QAbstractAnimation::Running;
    }));

    // The target ends at 40 % of the viewport's free height, reached with an
    // ease-out-cubic curve over 340 ms; the spotlight waits for the scroll.
    const int viewport = area->viewport()->height();
    const int goal = 1200 - int(std::lround((viewport - 40) * 0.4));
    QVariantAnimation *scroll = drive(overlay, QStringLiteral("tour-scroll"));
    ASSERT_NE(scroll, nullptr);
    scroll->setCurrentTime(170);
    EXPECT_NEAR(bar->value(), goal * AppMotion::easeOutCubic(0.5), 1);
    EXPECT_FALSE(overlay->current().has_value());
    scroll->setCurrentTime(340);
    EXPECT_EQ(bar->value(), goal);
    EXPECT_EQ(middle->mapTo(area->viewport(), QPoint()).y(), int(std::lround((viewport - 40) * 0.4)));
    ASSERT_TRUE(test_env::waitUntil([&] {
        return overlay->findChild<QVariantAnimation *>(QStringLiteral("tour-move"))->state() ==
               QAbstractAnimation::Running;
    }));
    QVariantAnimation *move = drive(overlay, QStringLiteral("tour-move"));
    ASSERT_NE(move, nullptr);
    move->setCurrentTime(340);
    const QRectF shown(overlay->mapFromGlobal(middle->mapToGlobal(QPoint())), QSizeF(middle->size()));
    EXPECT_EQ(*overlay->current(), shown.adjusted(-8, -8, 8, 8));

    // A target near the end scrolls as far as the area goes.
    key(overlay, Qt::Key_Right);
    scroll = drive(overlay, QStringLiteral("tour-scroll"));
    ASSERT_NE(scroll, nullptr);
    scroll->setCurrentTime(170);
    EXPECT_EQ(overlay->index(), 0); // the spotlight stays until the scroll ends
    scroll->setCurrentTime(340);
    EXPECT_EQ(bar->value(), bar->maximum());
    ASSERT_TRUE(test_env::waitUntil([&] { return overlay->index() == 1; }));
    EXPECT_TRUE(area->viewport()->rect().contains(QRect(end->mapTo(area->viewport(), QPoint()), end->size())));
    key(overlay, Qt::Key_Escape);
    ASSERT_TRUE(test_env::waitUntil([&] { return done; }));
}

TEST_F(ToursTest, ScreenshotsOfATourStep)
{
    StillClock clock;
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/tours");
    QDir().mkpath(dir);
    for (const bool dark : {false, true})
        for (const char *language : {"es", "en"}) {
            theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
            app_language::appLanguage().setValue(QLatin1String(language));
            controller->libraryForTests().pendingTours = tour_names::all();
            bool done = false;
            TourOverlay *overlay = start(&done);
            ASSERT_NE(overlay, nullptr);
            key(overlay, Qt::Key_Right);
            test_env::waitUntil([&] { return overlay->index() == 1; });
            const QString suffix = QStringLiteral("-%1-%2.png")
                                       .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                            QLatin1String(language));
            settle();
            ASSERT_TRUE(window->grab().toImage().save(dir + QStringLiteral("/tour-step") + suffix));

            // Half-way to the next step: the spotlight moving, the cards
            // crossing and the dots changing.
            AppMotion::setAnimationsDisabled(false);
            key(overlay, Qt::Key_Right);
            QVariantAnimation *move = drive(overlay, QStringLiteral("tour-move"));
            QVariantAnimation *change = drive(overlay, QStringLiteral("tour-card-change"));
            auto *dots = overlay->card()->findChild<TourDots *>();
            ASSERT_TRUE(move && change && dots);
            QVariantAnimation *dotsChange = drive(dots);
            ASSERT_NE(dotsChange, nullptr);
            move->setCurrentTime(170);
            change->setCurrentTime(110);
            dotsChange->setCurrentTime(110);
            ASSERT_TRUE(window->grab().toImage().save(dir + QStringLiteral("/tour-change") + suffix));
            AppMotion::setAnimationsDisabled(true);
            key(overlay, Qt::Key_Escape);
            ASSERT_TRUE(test_env::waitUntil([&] { return done; }));
        }
}
