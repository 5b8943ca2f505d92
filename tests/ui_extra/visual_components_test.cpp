// Covers, empty state, result ring, format badge, answer tiles, origin tag and
// the motion wrappers, used as the screens use them.
#include "support/test_env.h"
#include "ui/widget_fixture.h"

#include "ui/components/answer_reveal.h"
#include "ui/components/answer_tile.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/elided_lines.h"
#include "ui/components/empty_state.h"
#include "ui/components/folder_cover.h"
#include "ui/components/gold_sparkle.h"
#include "ui/components/notebook_colors.h"
#include "ui/components/notebook_cover.h"
#include "ui/components/origin_tag.h"
#include "ui/components/pressable.h"
#include "ui/components/progress_ring.h"
#include "ui/components/tick_box.h"
#include "ui/components/toggle_switch.h"
#include "ui/components/pulse.h"
#include "ui/components/type_badge.h"
#include "ui/app_colors.h"

#include <QAccessible>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace {

using Visual = UiTest;

// The widget has no parent, so whoever receives it has to take it over. Auto fill is switched on
// because a plain child widget does not paint the Window colour of its own palette, and a test
// that looks for that colour would find the parent's instead.
QWidget *solid(QSize size, QColor color)
{
    auto *w = new QWidget;
    w->setFixedSize(size);
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, color);
    w->setPalette(pal);
    return w;
}

// ---- notebook cover -----------------------------------------------------------

TEST(NotebookCoverShades, MoveTheLightnessAndKeepHueAndSaturation)
{
    // The last three fields are the expected HSL lightness of the three shades, from 0 to 1.
    struct Case {
        const char *name;
        QColor color;
        bool dark;
        double top, bottom, spine;
    };
    const QColor teal = QColor::fromRgba(notebookColors[0]);
    // The teal rows are written as offsets from this lightness, so they still hold if the first
    // notebook colour changes, as long as no offset runs past 0 or 1. The dark theme puts all
    // three shades 0.08 lower than the light one. Black and white show the clamping: white in the
    // light theme would reach 1.04 at the top and stays at 1.0, and black cannot go below 0.
    const double l = teal.toHsl().lightnessF();
    const Case cases[] = {
        {"black, light: only the top shade lifts", QColor(Qt::black), false, 0.04, 0, 0},
        {"black in the dark theme", QColor(Qt::black), true, 0, 0, 0},
        {"white in the dark theme", QColor(Qt::white), true, 0.96, 0.86, 0.80},
        {"white in the light theme", QColor(Qt::white), false, 1.0, 0.94, 0.88},
        {"teal, light", teal, false, l + 0.04, l - 0.06, l - 0.12},
        {"teal, dark", teal, true, l - 0.04, l - 0.14, l - 0.20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const NotebookCover::Shades s = NotebookCover::shades(c.color, c.dark);
        // The tolerance of 0.005 absorbs colour rounding and is far smaller than the 0.08 between
        // the themes, so a mixed-up offset still fails.
        EXPECT_NEAR(s.top.toHsl().lightnessF(), c.top, 0.005);
        EXPECT_NEAR(s.bottom.toHsl().lightnessF(), c.bottom, 0.005);
        EXPECT_NEAR(s.spine.toHsl().lightnessF(), c.spine, 0.005);
        // Black and white have saturation 0 and no defined hue, so comparing theirs would mean
        // nothing. A spine near black is skipped as well, because hue and saturation become
        // unstable when the channels are that small.
        if (c.color.hslSaturationF() > 0 && c.spine > 0.05) {
            EXPECT_NEAR(s.spine.hslHueF(), c.color.hslHueF(), 0.01);
            EXPECT_NEAR(s.spine.hslSaturationF(), c.color.hslSaturationF(), 0.02);
        }
    }
}

// Both covers share title, colour and size and differ in id, place and the last two flags. A
// difference at the same spot inside the two widgets therefore comes from the flags.
TEST_F(Visual, NotebookCoverPaintsGradientSpineLabelAndRibbon)
{
    const quint32 color = notebookColors[1];
    auto *plain = place(new NotebookCover({"n1", QStringLiteral("Biología celular"), color, false, false}),
                        QRect(20, 20, 180, 240));
    auto *ribboned = place(new NotebookCover({"n2", QStringLiteral("Biología celular"), color, true, true}),
                           QRect(240, 20, 180, 240));
    // Running the event loop briefly lets pending show and layout events arrive before geometry
    // and pixels are read.
    QTest::qWait(10);
    const NotebookCover::Shades sh = NotebookCover::shades(QColor::fromRgba(color), false);
    const QRectF box = plain->coverRect();
    EXPECT_EQ(box.size(), QSizeF(180, 240));

    // Spine on the left, gradient body right of it (the 4 % linen barely moves it).
    EXPECT_TRUE(colorNear(pixel(plain, QPoint(6, 120)), sh.spine, 4));
    // Four pixels above the lower edge the gradient has almost, but not quite, reached its bottom
    // shade, and the linen lies over it, hence a wider tolerance than for the spine.
    EXPECT_TRUE(colorNear(pixel(plain, QPoint(90, 236)), sh.bottom, 8));
    // The label is 76 % wide, right of the middle, above it, in its paper colour.
    const QRectF label = plain->labelRect();
    // For a cover 180 wide this is 136.8, a fraction, so the width is compared with a small
    // tolerance instead of exactly.
    EXPECT_NEAR(label.width(), 180 * 0.76, 0.01);
    EXPECT_GT(label.center().x(), 90);
    EXPECT_LT(label.center().y(), 120);
    // The probe sits four pixels in from the label's lower right corner, away from its edge and
    // from the title's letters.
    EXPECT_TRUE(colorNear(pixel(plain, label.bottomRight().toPoint() - QPoint(4, 4)), QColor(0xFF, 0xFD, 0xF8)));

    // Ribbon: only on the cover that asks for it, near the bottom right.
    const QPoint ribbonSpot(180 - 16 - 16, 240 - 12);
    // The spot is (148, 228) in both widgets. Comparing cover with cover, not with a fixed colour,
    // cancels out the gradient and the linen at that point.
    EXPECT_FALSE(colorNear(pixel(ribboned, ribbonSpot), pixel(plain, ribbonSpot), 20));

    // Screen readers read the title; only the hero cover carries the transition tag.
    EXPECT_EQ(plain->accessibleName(), QStringLiteral("Biología celular"));
    EXPECT_TRUE(plain->heroTag().isEmpty());
    EXPECT_EQ(ribboned->heroTag(), QStringLiteral("notebook-n2"));
}

// The test takes the style the cover chose, wraps the title again with it, and checks from the
// lines whether any text was lost. That way it needs no pixel reading of the letters.
TEST_F(Visual, NotebookCoverLabelShowsALongTitleWholeInSmallerTypeBeforeCuttingIt)
{
    // The flag smaller means a pixel size below the normal title style; whole means that the
    // wrapped lines still contain the full title.
    struct Case {
        const char *title;
        bool smaller, whole;
    } cases[] = {
        {"Física", false, true},                                  // fits as it is
        {"Fotosíntesis y respiración celular", true, true},       // two lines in smaller type
        {"Historia contemporánea de América Latina y el Caribe, primera parte", true, false}, // cut at the smallest
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        auto *cover = place(new NotebookCover({"a", QString::fromUtf8(c.title), notebookColors[0]}), QRect(0, 0, 266, 355));
        const TextStyle style = cover->labelStyle();
        EXPECT_EQ(style.font.pixelSize() < AppType::title().font.pixelSize(), c.smaller);
        // Sixteen pixels is the floor: a title that does not fit in two lines at that size is cut
        // rather than shrunk further.
        EXPECT_GE(style.font.pixelSize(), 16);
        // The text gets 24 less than the label's width. With a label of 76 % on a cover 266 wide
        // that is 202.16 - 24 = 178.16. This figure has to match the width the cover itself wraps
        // to, or the lines below would not be the ones it draws.
        const qreal inner = cover->labelRect().width() - 24;
        const QStringList lines = elided_lines::lines(QString::fromUtf8(c.title), style.font, inner, 2);
        EXPECT_LE(lines.size(), 2);
        // Lines break at spaces, so joining them with one space gives back an uncut title exactly.
        // A cut title loses characters and no longer matches.
        EXPECT_EQ(lines.join(u' ') == QString::fromUtf8(c.title), c.whole) << lines.join(u'|').toStdString();
        delete cover;
    }
}

// The counter tells how often the texture was really drawn. Moving and repainting must reuse the
// stored one, while a new size makes it invalid and adds one more drawing.
TEST_F(Visual, NotebookCoverLinenIsDrawnOnceWhileOnlyMoved)
{
    auto *cover = place(new NotebookCover({"n", QStringLiteral("Física"), notebookColors[2], false, false}),
                        QRect(20, 20, 150, 200));
    // Grabbing the window forces a paint at once, so the counter can be read without waiting for
    // the event loop.
    window->grab();
    EXPECT_EQ(cover->linenPaints(), 1);
    cover->move(200, 40);
    cover->update();
    window->grab();
    EXPECT_EQ(cover->linenPaints(), 1);
    cover->resize(180, 240);
    window->grab();
    EXPECT_EQ(cover->linenPaints(), 2);
}

// ---- folder cover, empty state, badge, tag ---------------------------------------

TEST_F(Visual, FolderCoverCountFollowsTheNumberInBothLanguages)
{
    // One takes the singular and twelve the plural. The line is worked out again when asked for,
    // so the same widget answers in the new language right after the setting changes.
    auto *folder = place(new FolderCover(QStringLiteral("Primer semestre"), 1), QRect(20, 20, 150, 200));
    EXPECT_EQ(folder->countLine(), QStringLiteral("1 cuaderno"));
    app_language::appLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(folder->countLine(), QStringLiteral("1 notebook"));
    folder->setFolder(QStringLiteral("Primer semestre"), 12);
    EXPECT_EQ(folder->countLine(), QStringLiteral("12 notebooks"));
    // The accessible name is the folder's name alone, without the count.
    EXPECT_EQ(folder->accessibleName(), QStringLiteral("Primer semestre"));
}

// The second action depends on the first: with a label for the second alone, no button appears at
// all.
TEST_F(Visual, EmptyStateShowsItsActionsOnlyWithAFirstAction)
{
    struct Case {
        const char *name;
        QString first, second;
        int buttons;
    };
    const Case cases[] = {
        {"none", {}, {}, 0},
        {"second alone", {}, QStringLiteral("Importar"), 0},
        {"first alone", QStringLiteral("Nuevo cuaderno"), {}, 1},
        {"both", QStringLiteral("Nuevo cuaderno"), QStringLiteral("Importar"), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int first = 0, second = 0;
        EmptyState::Fields f;
        f.title = QStringLiteral("Sin cuadernos");
        f.text = QStringLiteral("Crea tu primer cuaderno.");
        f.actionLabel = c.first;
        f.secondActionLabel = c.second;
        // Both callbacks are set in every row, so the labels alone decide which buttons exist.
        // They capture local counters by reference, which is sound because the widget is deleted
        // before the counters go out of scope.
        f.onAction = [&first] { ++first; };
        f.onSecondAction = [&second] { ++second; };
        auto *empty = place(new EmptyState(f), QRect(0, 0, 500, 400));
        const auto buttons = empty->findChildren<AppButton *>();
        // This has to stop the test on a mismatch, since the clicks below would otherwise run on
        // the wrong set of buttons and only add confusing failures.
        ASSERT_EQ(int(buttons.size()), c.buttons);
        for (AppButton *b : buttons)
            QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        // The buttons are clicked once each, so a counter of 1 shows that the button reached its
        // callback, and 0 that an action without a button stayed silent.
        EXPECT_EQ(first, c.buttons >= 1 ? 1 : 0);
        EXPECT_EQ(second, c.buttons == 2 ? 1 : 0);
        delete empty;
    }
}

// The drawing is painted straight onto an image instead of through a widget, so the coordinates
// below are those of the drawing itself.
TEST_F(Visual, EmptyStateDrawingShortensItsLinesOnRequest)
{
    const AppColors &c = AppColors::light();
    for (const bool shortLines : {false, true}) {
        SCOPED_TRACE(shortLines);
        QImage img(120, 96, QImage::Format_ARGB32);
        img.fill(c.background);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        EmptyState::paintDrawing(p, c, shortLines);
        p.end();
        EXPECT_TRUE(colorNear(img.pixelColor(60, 6), c.accentSoft));  // the circle's top
        EXPECT_TRUE(colorNear(img.pixelColor(56, 34), c.accent, 40)); // every line passes here
        EXPECT_TRUE(colorNear(img.pixelColor(60, 46), c.accent, 40));
        EXPECT_TRUE(colorNear(img.pixelColor(44, 58), c.accent, 40));
        // The three lines are probed at heights 34, 46 and 58, twelve apart. Height 52 is midway
        // between two of them and must stay free, which rules out one solid accent block passing
        // the checks above.
        EXPECT_FALSE(colorNear(img.pixelColor(60, 52), c.accent, 40)); // between the lines
        EXPECT_TRUE(colorNear(img.pixelColor(86, 70), c.surface));    // back sheet
        // Between 72 and 78 only the long lines are drawn.
        EXPECT_EQ(colorNear(img.pixelColor(76, 34), c.accent, 40), !shortLines);
    }
}

// The last row shows that the match is case sensitive: "quiz" in lower case is not the quiz format
// and gets the same icon and colour as "Resumen".
TEST_F(Visual, TypeBadgeTakesItsFormatFromTheActivity)
{
    struct Case {
        QString activity;
        QString icon;
        quint32 color;
    };
    const Case cases[] = {
        {QStringLiteral("Quiz"), QStringLiteral("quiz"), 0xFF1B6E64},
        {QStringLiteral("Tarjetas"), QStringLiteral("style"), 0xFF4A6A9B},
        {QStringLiteral("Mapa mental"), QStringLiteral("account_tree"), 0xFF7B689B},
        {QStringLiteral("Glosario"), QStringLiteral("translate"), 0xFF6C7A44},
        {QStringLiteral("Resumen"), QStringLiteral("subject"), 0xFFB4976A},
        {QStringLiteral("quiz"), QStringLiteral("subject"), 0xFFB4976A},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.activity.toStdString());
        const TypeBadge::Format f = TypeBadge::formatOf(c.activity);
        EXPECT_EQ(f.icon, c.icon);
        EXPECT_EQ(f.color, c.color);
        auto *badge = place(new TypeBadge(c.activity), QRect(10, 10, 32, 32));
        EXPECT_EQ(badge->iconColor(), QColor::fromRgba(c.color));
        // The circle's edge: the format's colour at 12 % over the page.
        EXPECT_TRUE(colorNear(pixel(badge, QPoint(16, 2)),
                              blend(QColor::fromRgba(c.color), AppColors::light().background, 0.12), 4));
        // The badge already on screen has to follow the theme: in the dark one the icon gives up
        // its format colour for the ink colour. The light theme is put back before the next row,
        // whose edge colour is computed from the light background.
        theme::install(theme::buildDarkTheme(), false);
        EXPECT_EQ(badge->iconColor(), AppColors::dark().ink);
        theme::install(theme::buildLightTheme(), false);
        delete badge;
    }
    // The activity keeps its Spanish key in either language; the name given to screen readers is
    // what gets translated.
    auto *quiz = place(new TypeBadge(QStringLiteral("Tarjetas")), QRect(10, 10, 32, 32));
    app_language::appLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(quiz->accessibleName(), QStringLiteral("Flashcards"));
}

TEST_F(Visual, OriginTagExplainsItselfInTheUserLanguage)
{
    auto *tag = place(new OriginTag, QRect(10, 10, 40, 20));
    EXPECT_EQ(tag->toolTip(), QStringLiteral("Añadido por la IA; no está en tus apuntes"));
    app_language::appLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(tag->toolTip(), QStringLiteral("Added by AI; it is not in your notes"));
    // The tag takes its preferred size for the current text first, so that the middle of its
    // second pixel row is sure to lie on the pill and not in leftover space around it.
    tag->resize(tag->sizeHint());
    // A gold pill at 18 %.
    EXPECT_TRUE(colorNear(pixel(tag, QPoint(tag->width() / 2, 1)),
                          blend(AppColors::light().gold, AppColors::light().background, 0.18), 6));
}

// ---- progress ring --------------------------------------------------------------

TEST_F(Visual, ProgressRingClampsAndColoursItsValue)
{
    // The value is what the caller passes, before clamping; the other results are what the ring
    // makes of it. The rows sit on the limits: 0.8 is already gold and 0.79 is not, a diameter of
    // 60 has the thick stroke and large label and 59 the thin and small ones, and 0.826 rounds to
    // 83%.
    struct Case {
        qreal value;
        qreal diameter;
        const char *text;
        bool gold;
        qreal stroke;
        int labelPx;
    };
    const Case cases[] = {
        {1.3, 120, "100%", true, 8, 22},  {-0.2, 120, "0%", false, 8, 22}, {0.8, 120, "80%", true, 8, 22},
        {0.79, 120, "79%", false, 8, 22}, {0.5, 36, "50%", false, 4, 12},  {0.826, 60, "83%", true, 8, 22},
        {0.45, 59, "45%", false, 4, 12},
    };
    const AppColors &c = AppColors::light();
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.value);
        // The 1 by 1 rectangle is deliberately too small: the ring must set its own size from the
        // diameter.
        auto *ring = place(new ProgressRing(tc.value, tc.diameter), QRect(10, 10, 1, 1));
        EXPECT_EQ(ring->size(), QSize(int(std::ceil(tc.diameter)), int(std::ceil(tc.diameter))));
        EXPECT_EQ(ring->shownText(), QLatin1String(tc.text));
        // The colour is asked for with the ring's own value, which is already clamped, so 1.3 is
        // judged as 1 and -0.2 as 0.
        EXPECT_EQ(ProgressRing::arcColor(c, ring->value()), tc.gold ? c.gold : c.accent);
        EXPECT_EQ(ProgressRing::strokeWidthFor(tc.diameter), tc.stroke);
        EXPECT_EQ(ProgressRing::labelStyleFor(tc.diameter).font.pixelSize(), tc.labelPx);
        // At twelve o'clock the arc shows once the value is above zero, else the track.
        const QColor top = pixel(ring, QPoint(int(tc.diameter / 2) + 1, int(tc.stroke / 2)));
        // For a diameter of 120 the probe is (61, 4): one pixel right of the centre, where a
        // clockwise arc begins, and halfway into the stroke of 8. The wide tolerance allows for
        // smoothed edges. For -0.2 the value is 0 and the track's line colour shows.
        EXPECT_TRUE(colorNear(top, ring->value() > 0 ? (tc.gold ? c.gold : c.accent) : c.line, 40));
        delete ring;
    }
}

TEST_F(Visual, ProgressRingLabelStaysInsideTheRingAndKeepsItsPlace)
{
    const AppColors &c = AppColors::light();
    // The label's ink: pixels much darker than the gold arc and the light
    // background (the accent arc is as dark, so rings here are gold or
    // probed inside the stroke only).
    auto inked = [&](const QColor &px) { return px.lightness() < c.gold.lightness() - 25; };
    // Grabbing the ring alone and deleting it at once keeps other widgets and earlier rings out of
    // the image.
    auto render = [&](qreal value, qreal diameter) {
        auto *ring = place(new ProgressRing(value, diameter), QRect(10, 10, 1, 1));
        const QImage img = ring->grab().toImage();
        delete ring;
        return img;
    };
    // The two diameters lie on either side of the change in stroke and label size, so both label
    // styles are tested.
    for (qreal diameter : {36.0, 120.0}) {
        SCOPED_TRACE(diameter);
        // This is the radius of the free space inside the stroke: 18 - 4 = 14 for the small ring
        // and 60 - 8 = 52 for the large one.
        const qreal inner = diameter / 2 - ProgressRing::strokeWidthFor(diameter);
        const QPointF centre(diameter / 2, diameter / 2);
        // "100%": no ink within a pixel of the stroke.
        const QImage full = render(1, diameter);
        int touching = 0, label = 0;
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x) {
                // The half pixel moves the measurement to the middle of the pixel, so left and
                // right, top and bottom are treated alike.
                const qreal d = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y());
                if (!inked(full.pixelColor(x, y)))
                    continue;
                (d >= inner - 1 ? touching : label)++;
            }
        EXPECT_EQ(touching, 0);
        // Without this check a ring that drew no label at all would pass the one above.
        EXPECT_GT(label, 10);

        // Counting digits keep the per cent sign where it is: its right edge
        // is the same for narrow and wide digits.
        auto rightEdge = [&](qreal value) {
            // The scan keeps to pixels nearer the centre than inner - 1, because the values used
            // here are partly below 0.8 and their accent arc is as dark as the label. The result
            // stays -1 when no ink is found.
            const QImage img = render(value, diameter);
            int right = -1;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y()) < inner - 1 && inked(img.pixelColor(x, y)))
                        right = std::max(right, x);
            return right;
        };
        // The texts are 11%, 88% and 70%, all with two digits but of different natural widths.
        const int ones = rightEdge(0.11), eights = rightEdge(0.88), sevens = rightEdge(0.70);
        // Three empty labels would give -1 each and count as equal, so one edge must be shown to
        // exist.
        EXPECT_GT(ones, 0);
        EXPECT_EQ(ones, eights);
        EXPECT_EQ(ones, sevens);
    }
}

TEST_F(Visual, ProgressRingReadsItsResultAndSweepsToNewValues)
{
    auto *ring = place(new ProgressRing(0.8), QRect(10, 10, 120, 120));
    EXPECT_EQ(ring->accessibleName(), QStringLiteral("Resultado: 80 por ciento"));
    app_language::appLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(ring->accessibleName(), QStringLiteral("Result: 80 percent"));

    AppMotion::setAnimationsDisabled(false);
    auto *swept = new ProgressRing(0.6);
    // The sweep waits for the ring to be shown; until then it stands at zero although its value is
    // set.
    EXPECT_EQ(swept->shownValue(), 0); // not shown yet
    place(swept, QRect(150, 10, 120, 120));
    // Seeing a value strictly between the ends proves that the ring sweeps and does not jump. The
    // next wait then needs the exact end value, not one close to it.
    ASSERT_TRUE(test_env::waitUntil([&] { return swept->shownValue() > 0 && swept->shownValue() < 0.6; }, 1000));
    ASSERT_TRUE(test_env::waitUntil([&] { return swept->shownValue() == 0.6; }, 2000));
    swept->setValue(0.2);
    // This is read before the event loop runs again, so it catches the start of the new sweep: it
    // begins at the shown 0.6, not back at zero.
    EXPECT_EQ(swept->shownValue(), 0.6); // from where it stands
    ASSERT_TRUE(test_env::waitUntil([&] { return swept->shownValue() < 0.6 && swept->shownValue() > 0.2; }, 1000));
    ASSERT_TRUE(test_env::waitUntil([&] { return swept->shownText() == QStringLiteral("20%"); }, 2000));
}

// ---- answer tiles ------------------------------------------------------------------

TEST(AnswerTileShapes, ColourAndShapeFollowTheIndexModuloFour)
{
    struct Case {
        int index;
        quint32 color;
        // Probes as (angle in degrees from the right, distance in radii) and whether the shape covers them.
        std::vector<std::tuple<double, double, bool>> probes;
    };
    const Case cases[] = {
        {0, 0xFFB5553A, {{-90, 0.95, true}, {90, 0.6, false}, {30, 0.9, true}, {-30, 0.9, false}}}, // triangle
        {1, 0xFF3F5F99, {{-45, 0.6, true}, {-45, 0.8, false}, {0, 0.95, true}}},                    // diamond
        {2, 0xFF926316, {{-45, 0.9, true}, {90, 0.95, true}, {45, 0.8, true}}},                     // circle
        {3, 0xFF1F7A5C, {{-90, 0.9, true}, {-45, 0.3, true}, {-45, 0.6, false}}},                   // star
        {5, 0xFF3F5F99, {{-45, 0.6, true}, {-45, 0.8, false}}},                                     // diamond again
        {-1, 0xFF1F7A5C, {{-45, 0.6, false}}},                                                      // star
    };
    // The area is 20 by 20, so one radius is 10 and the distances in the table are multiplied by
    // that.
    const QRectF area(0, 0, 20, 20);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        // Index 5 wraps to 1, and -1 wraps to 3. In C++ the remainder of -1 by 4 is -1, so a bare
        // % would not give a usable index here.
        EXPECT_EQ(AnswerTile::answerColor(c.index), QColor::fromRgba(c.color));
        const QPainterPath path = AnswerTile::shapePath(c.index, area);
        for (const auto &[deg, dist, inside] : c.probes) {
            const double a = deg * std::numbers::pi / 180;
            // Screen y grows downwards, so -90 degrees points up. For the diamond, -45 degrees at
            // 0.6 is about 4.24 to the right and up; together that is 8.5, less than the radius of
            // 10, and so inside. At 0.8 it is 11.3 and outside.
            const QPointF probe = area.center() + QPointF(std::cos(a), std::sin(a)) * dist * 10;
            EXPECT_EQ(path.contains(probe), inside) << deg << " deg at " << dist;
        }
    }
}

// The rows cover what a tile tells before and after the answer is shown. The hidden row is
// selected on purpose: being chosen must not reveal whether it is right.
TEST_F(Visual, AnswerTileRevealTable)
{
    struct Case {
        const char *name;
        bool revealed, correct, selected;
        qreal opacity;
        const char *icon;
        const char *suffix;
        bool shakes;
    };
    const Case cases[] = {
        {"hidden", false, false, true, 1, "", "", false},
        {"correct", true, true, false, 1, "check_circle", " · Correcto", false},
        {"correct and chosen", true, true, true, 1, "check_circle", " · Correcto", false},
        {"wrong and chosen", true, false, true, 1, "cancel", " · Incorrecto", true},
        {"wrong, not chosen", true, false, false, 0.35, "", " · Incorrecto", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AnswerTile::Fields f;
        f.index = 2;
        f.text = QStringLiteral("Mitocondria");
        f.selected = c.selected;
        f.correct = c.correct;
        auto *tile = place(new AnswerTile(f), QRect(10, 10, 360, 120));
        // Animations go on after the tile is placed and before its fields change, so the reveal is
        // what gets animated.
        AppMotion::setAnimationsDisabled(false);
        f.revealed = c.revealed;
        tile->setFields(f);
        qreal maxShift = 0;
        // The predicate doubles as a sampler: every poll records the largest shift so far. The
        // wait's result is not checked here, because an unfinished reveal fails the comparisons
        // that follow.
        test_env::waitUntil(
            [&] {
                maxShift = std::max(maxShift, std::abs(tile->reveal()->childShift()));
                return !tile->reveal()->isAnimating() && tile->currentOpacity() == AnswerTile::targetOpacity(
                                                                                      c.revealed, c.correct, c.selected);
            },
            2000);
        AppMotion::setAnimationsDisabled(true);
        EXPECT_DOUBLE_EQ(tile->currentOpacity(), c.opacity);
        EXPECT_EQ(tile->statusIcon(), QLatin1String(c.icon));
        // Labels count from one, so index 2 is read out as "3.".
        EXPECT_EQ(tile->semanticLabel(), QStringLiteral("3. Mitocondria") + QString::fromUtf8(c.suffix));
        // The limit of 1 lies well below the full swing of 6, so the polls need not hit the peak,
        // yet a tile that stays still cannot pass.
        EXPECT_EQ(maxShift > 1, c.shakes);
        EXPECT_EQ(tile->reveal()->childShift(), 0); // the shake ends where it began
        EXPECT_DOUBLE_EQ(tile->reveal()->childScale(), c.revealed && c.correct ? 1.03 : 1.0);
        EXPECT_EQ(tile->pressable()->isSemanticSelected(), c.selected);
        delete tile;
    }
}

// On a board the tile is filled with its answer colour; on a light card the fill and text are
// neutral. In both, being chosen changes the border alone: another colour, and a width of 3
// instead of 1.
TEST_F(Visual, AnswerTileColoursOnABoardAndOnALightCard)
{
    const AppColors &c = AppColors::light();
    struct Case {
        const char *name;
        bool light, selected;
        QColor fill, content, border;
        qreal width;
    };
    const QColor blue = AnswerTile::answerColor(1);
    const Case cases[] = {
        {"board", false, false, blue, Qt::white, blue, 1},
        {"board, chosen", false, true, blue, Qt::white, Qt::white, 3},
        {"light card", true, false, c.surface, c.ink, c.line, 1},
        {"light card, chosen", true, true, c.surface, c.ink, c.accent, 3},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        AnswerTile::Fields f;
        f.index = 1;
        f.text = QStringLiteral("Ribosoma");
        f.lightSurface = tc.light;
        f.selected = tc.selected;
        auto *tile = place(new AnswerTile(f), QRect(10, 10, 360, 120));
        EXPECT_EQ(tile->fillColor(), tc.fill);
        EXPECT_EQ(tile->contentColor(), tc.content);
        EXPECT_EQ(tile->borderColor(), tc.border);
        EXPECT_EQ(tile->borderWidth(), tc.width);
        // Eight pixels from the top is clear of even the border of 3 and above the text, while row
        // 0 in the next check is the border itself. That check allows more because the edge is
        // smoothed.
        EXPECT_TRUE(colorNear(pixel(tile, QPoint(300, 8)), tc.fill));
        EXPECT_TRUE(colorNear(pixel(tile, QPoint(180, 0)), tc.border, 30));
        delete tile;
    }
}

TEST_F(Visual, AnswerTileMinimumHeightFollowsTheWindowWidth)
{
    AnswerTile::Fields f;
    // The text is short so that the minimum height decides, not the room the words need.
    f.text = QStringLiteral("Sí");
    auto *column = new QWidget;
    auto *l = new QVBoxLayout(column);
    l->setContentsMargins(0, 0, 0, 0);
    auto *tile = new AnswerTile(f);
    l->addWidget(tile);
    // The stretch takes up the spare height. Without it the layout would give the tile all 400
    // pixels and hide its minimum.
    l->addStretch(1);
    place(column, QRect(0, 0, 600, 400));
    window->resize(600, 400);
    ASSERT_TRUE(test_env::waitUntil([&] { return tile->height() == 120; }, 1000)) << tile->height();
    // One pixel marks the limit: at 600 the tile is 120 high, at 599 it is 88. The column is
    // resized separately to match the new window width, and the wait gives the layout time to
    // apply the change.
    window->resize(599, 400);
    column->resize(599, 400);
    ASSERT_TRUE(test_env::waitUntil([&] { return tile->height() == 88; }, 1000)) << tile->height();
}

TEST_F(Visual, AnswerTilePressFeedbackOnlyWithAnAction)
{
    AppMotion::setAnimationsDisabled(false);
    for (const bool tappable : {true, false}) {
        SCOPED_TRACE(tappable);
        int taps = 0;
        AnswerTile::Fields f;
        f.index = 0;
        f.text = QStringLiteral("Núcleo");
        // Without a callback the tile has no action, and the same press must then neither shrink
        // it nor count a tap.
        if (tappable)
            f.onTap = [&taps] { ++taps; };
        auto *tile = place(new AnswerTile(f), QRect(10, 10, 360, 120));
        Pressable *press = tile->pressable();
        EXPECT_EQ(press->pressedScale(), Pressable::tileScale);
        QTest::mousePress(press, Qt::LeftButton, {}, press->rect().center());
        // The result is ignored because the tile without an action never reaches this scale; its
        // wait runs out after 400 ms. The small margin covers rounding at the end of the
        // animation.
        test_env::waitUntil([&] { return press->currentScale() <= Pressable::tileScale + 1e-6; }, 400);
        EXPECT_EQ(press->currentScale() < 1, tappable);
        QTest::mouseRelease(press, Qt::LeftButton, {}, press->rect().center());
        EXPECT_EQ(taps, tappable ? 1 : 0);
        delete tile;
    }
}

// ---- motion wrappers -----------------------------------------------------------------

TEST(MotionCurves, PulseAndRevealFollowTheirCurves)
{
    // The curves are plain functions of progress from 0 to 1, so they are checked without widgets
    // or timers. The pulse rows fit 1 + 0.06 * sin(4 * pi * t), two full waves: at 0.125 the sine
    // is 1 and gives 1.06, at 0.375 it is -1 and gives 0.94. The shake rows fit 6 * sin(4 * pi *
    // t) in the same way.
    struct Case {
        const char *name;
        qreal actual, expected;
    };
    const Case cases[] = {
        {"pulse at rest", Pulse::scaleAt(0, true), 1},
        {"pulse grows to 1.06", Pulse::scaleAt(0.125, true), 1.06},
        {"pulse shrinks to 0.94", Pulse::scaleAt(0.375, true), 0.94},
        {"pulse second peak", Pulse::scaleAt(0.625, true), 1.06},
        {"pulse ends at 1", Pulse::scaleAt(1, true), 1},
        {"inactive pulse stays", Pulse::scaleAt(0.125, false), 1},
        {"correct grows", AnswerReveal::scaleAt(1, true), 1.03},
        {"wrong keeps its size", AnswerReveal::scaleAt(1, false), 1},
        {"chosen wrong shakes right", AnswerReveal::shiftAt(0.125, false, true), 6},
        {"then left", AnswerReveal::shiftAt(0.375, false, true), -6},
        {"and settles", AnswerReveal::shiftAt(1, false, true), 0},
        {"chosen correct does not shake", AnswerReveal::shiftAt(0.125, true, true), 0},
        {"wrong not chosen does not shake", AnswerReveal::shiftAt(0.125, false, false), 0},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(c.actual, c.expected, 1e-9) << c.name;
}

TEST_F(Visual, PulseRunsOnceForEachChangeOfActive)
{
    AppMotion::setAnimationsDisabled(false);
    // A pulse created inactive counts no run and leaves its child at normal size.
    auto *pulse = place(new Pulse(solid({40, 40}, Qt::red), false), QRect(20, 20, 40, 40));
    EXPECT_EQ(pulse->activeRuns(), 0);
    EXPECT_EQ(pulse->childScale(), 1);
    pulse->setActive(true);
    pulse->setActive(true); // no change, no new run
    EXPECT_EQ(pulse->activeRuns(), 1);
    qreal biggest = 1;
    ASSERT_TRUE(test_env::waitUntil(
        [&] {
            biggest = std::max(biggest, pulse->childScale());
            return pulse->progress() >= 1;
        },
        3000));
    // Half of the growth to 1.06 is enough, as polling may miss the exact peak.
    EXPECT_GT(biggest, 1.03);
    EXPECT_EQ(pulse->childScale(), 1);
    pulse->setActive(false);
    EXPECT_EQ(pulse->progress(), 1); // an inactive run takes no time
    EXPECT_EQ(pulse->childScale(), 1);
    pulse->setActive(true);
    // Switching off added nothing to the count; it goes from 1 to 2 with the second activation.
    EXPECT_EQ(pulse->activeRuns(), 2);
}

TEST_F(Visual, GoldSparkleShowsCrossesOnlyWhileAnimationsRun)
{
    // In a box of 100 by 60 the centre is (50, 30) and half the shorter side is 30. Entry 0 lies
    // to the right, 2 below and 6 above, each 30 from the centre at the start and 42 at the end.
    const QList<QPointF> start = GoldSparkle::crossCentres(QSizeF(100, 60), 0);
    const QList<QPointF> end = GoldSparkle::crossCentres(QSizeF(100, 60), 1);
    // The entries are read by index below, so a wrong count must end the test first.
    ASSERT_EQ(start.size(), 8);
    EXPECT_NEAR(start[0].x(), 50 + 30, 1e-9); // half the shorter side right of the centre
    EXPECT_NEAR(start[2].y(), 30 + 30, 1e-9);
    EXPECT_NEAR(end[0].x(), 50 + 42, 1e-9); // 12 further out at the end
    EXPECT_NEAR(end[6].y(), 30 - 42, 1e-9);

    for (const bool animations : {true, false}) {
        SCOPED_TRACE(animations);
        AppMotion::setAnimationsDisabled(!animations);
        // The parent is exactly as large as the child: the crosses still show
        // around it.
        auto *host = place(new QWidget, QRect(100, 100, 100, 100));
        auto *sparkle = new GoldSparkle(solid({100, 100}, Qt::white), true, host);
        sparkle->setGeometry(0, 0, 100, 100);
        sparkle->show();
        EXPECT_EQ(sparkle->showsSparkles(), animations);
        // The whole window is grabbed because the crosses lie outside both the child and its
        // parent, where a grab of either would cut them off.
        const QImage img = window->grab().toImage();
        auto goldIn = [&](QRect area) {
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (colorNear(img.pixelColor(x, y), AppColors::light().gold, 60))
                        return true;
            return false;
        };
        // The child covers 100 to 199 in the window in both directions. These strips of 16 pixels
        // start right beside it, at x 200 and just above y 100, and are long enough to meet a
        // cross at any distance up to 12 out.
        EXPECT_EQ(goldIn(QRect(200, 150, 16, 1)), animations); // right of the child
        EXPECT_EQ(goldIn(QRect(150, 84, 1, 16)), animations);  // above it, outside its parent
        // The sparkle was created as a child of the host, so it goes with it.
        delete host;
    }
}

} // namespace

namespace {

// ---- switch and tick box -------------------------------------------------------

// Settings screens put these on their surface in either theme: each state
// draws something that stands out from it at 3:1 or more.
TEST_F(Visual, SwitchesAndTickBoxesStandOutFromTheSurfaceInBothThemes)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
        const AppColors c = dark ? AppColors::dark() : AppColors::light();
        auto *panel = place(solid(QSize(400, 120), c.surface), QRect(0, 0, 400, 120));
        std::vector<QWidget *> controls;
        // The list ends up as switch off, box clear, switch on, box ticked, so the unselected
        // states have to stand out too.
        for (const bool on : {false, true}) {
            auto *toggle = new ToggleSwitch(on, [] {}, panel);
            controls.push_back(toggle);
            auto *tick = new TickBox(on ? TickState::ticked : TickState::clear, [] {}, panel);
            controls.push_back(tick);
        }
        int x = 0;
        // Children added to a parent that is already visible stay hidden until shown. Steps of 80
        // put the four at 0, 80, 160 and 240, within the panel's width of 400, so no control is
        // measured with its neighbour's pixels.
        for (QWidget *w : controls) {
            w->move(x, 20);
            w->show();
            x += 80;
        }
        settle();
        const QImage shot = window->grab().toImage();
        // Each control's corner is mapped to window coordinates because the image shows the whole
        // window.
        for (QWidget *w : controls)
            EXPECT_GE(strongestContrast(shot, QRect(w->mapTo(window.get(), QPoint()), w->size()), c.surface), 3.0)
                << w->metaObject()->className() << " at " << w->x();
        delete panel;
    }
}

// A row's switch shows the state its owner sets and hands the tap to it.
TEST_F(Visual, SwitchRowShowsTheOwnersStateAndPassesTheTap)
{
    // The callback only counts and never calls setOn, which is how the test can tell a passed-on
    // tap from a switch that flips itself.
    int taps = 0;
    auto *row = place(new SwitchRow(QStringLiteral("Todo el cuaderno"), QStringLiteral("Todas las páginas."), false,
                                    [&taps] { ++taps; }),
                      QRect(0, 0, 400, 64));
    QTest::mouseClick(row->toggle(), Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(row->isOn()) << "only the owner turns it on";
    row->setOn(true);
    // The owner's change must reach the inner switch and what it reports to screen readers, not
    // just the row's own flag.
    EXPECT_TRUE(row->toggle()->isSemanticSelected());
    // Disabling a widget in Qt disables its children as well, so the second click on the switch
    // must leave the count at 1.
    row->setEnabled(false);
    QTest::mouseClick(row->toggle(), Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

} // namespace
