/*
 * Pins the design tokens to their expected values and checks that they reach what is drawn. Plain
 * tests call the colour, shadow, spacing, type, motion and licence functions directly; those on
 * ThemeTest also need a window, where they install a theme and read back palettes, the style sheet
 * or rendered pixels. The installed theme, the appearance holder and the animation switch belong
 * to the whole process, so a test that depends on one sets it before checking. Where a loop runs
 * over both brightnesses, it installs the theme first and deletes its placed widgets last, so the
 * passes do not mix.
 */
#include "ui/widget_fixture.h"

#include "core/desktop_settings.h"

#include "ui/app_colors.h"
#include "ui/app_shadow.h"
#include "ui/app_space.h"
#include "ui/app_type.h"
#include "ui/appearance.h"
#include "ui/font_licenses.h"
#include "ui/library_licenses.h"
#include "ui/license_registry.h"
#include "ui/platform_settings.h"
#include "ui/theme.h"
#include "text_font.h"

#include "ui/components/app_text_field.h"

#include <QComboBox>
#include <QFontInfo>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QLineEdit>
#include <QMenu>
#include <QFontMetricsF>
#include <QPainter>

#include <memory>

namespace {

// A null partner leaves the colours as they are, and 0 and 1 must give the two sets back without
// rounding, since they are compared for equality.
TEST(AppColors, LerpKeepsEndsExactAndBlendsEveryChannel)
{
    const AppColors &light = AppColors::light();
    const AppColors &dark = AppColors::dark();
    EXPECT_EQ(light.lerp(nullptr, 0.5), light);
    EXPECT_EQ(light.lerp(&dark, 0), light);
    EXPECT_EQ(light.lerp(&dark, 1), dark);
    // Halves round up. For the scrim, alpha 0x66 and 0x99 are 102 and 153, whose middle 127.5
    // becomes 128, or 0x80; red 30 and 0 gives 15, or 0x0F.
    const AppColors mid = light.lerp(&dark, 0.5);
    // scrim: 0x661E363B -> 0x99000000, alpha included.
    EXPECT_EQ(mid.scrim.rgba(), qRgba(0x0F, 0x1B, 0x1E, 0x80));
    // ink: 0x1E363B -> 0xECE7DE
    EXPECT_EQ(mid.ink.rgba(), qRgba(0x85, 0x8F, 0x8D, 0xFF));
    // Comparing twice the blend with the sum of the ends keeps the check in whole numbers: a
    // difference of 1 is half a step of rounding. With ends 54 and 231 and a blend of 143, it is
    // 286 against 285.
    for (int r = 0; r < AppColors::roleCount; ++r) {
        const ColorRole role = ColorRole(r);
        const QColor a = light.role(role), b = dark.role(role), m = mid.role(role);
        EXPECT_LE(std::abs(m.red() * 2 - a.red() - b.red()), 1) << r;
        EXPECT_LE(std::abs(m.alpha() * 2 - a.alpha() - b.alpha()), 1) << r;
    }
}

// Googletest wants one fixture class for all tests of a suite, so tests that need the window sit
// here, even those about shadows, while the AppShadow suite keeps to plain tests.
class ThemeTest : public UiTest {};

TEST_F(ThemeTest, ColorsComeFromTheNearestThemeAndDefaultToLight)
{
    auto *night = place(new QWidget, QRect(0, 0, 300, 300));
    auto *inner = new QWidget(night);
    EXPECT_EQ(AppColorContext::colors(inner), AppColors::light());

    // A theme set on a widget reaches its descendants and nothing above it: the inner widget turns
    // dark while the window stays light.
    theme::setThemeFor(night, theme::buildDarkTheme());
    EXPECT_EQ(AppColorContext::colors(inner), AppColors::dark());
    EXPECT_EQ(AppColorContext::colors(window.get()), AppColors::light());

    AppTheme foreign = theme::buildDarkTheme();
    // The theme keeps its dark brightness, yet without a colour set the lookup falls back to the
    // light colours and does not guess from the brightness.
    foreign.colors.reset(); // a theme made elsewhere, without the kit's colours
    theme::setThemeFor(night, foreign);
    EXPECT_EQ(AppColorContext::colors(inner), AppColors::light());

    theme::clearThemeFor(night);
    // With no theme left on any ancestor, the lookup ends at the installed one. A null widget asks
    // for that one directly.
    theme::install(theme::buildDarkTheme(), false);
    EXPECT_EQ(AppColorContext::colors(inner), AppColors::dark());
    EXPECT_EQ(AppColorContext::colors(nullptr), AppColors::dark());
}

TEST_F(ThemeTest, SchemeAndNativeWidgetsFollowTheColourSet)
{
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        const AppColors &c = b == Brightness::light ? AppColors::light() : AppColors::dark();
        const AppTheme t = b == Brightness::light ? theme::buildLightTheme() : theme::buildDarkTheme();
        EXPECT_EQ(t.brightness, b);
        // The scheme and text theme must repeat the kit's tokens, so widgets that read either
        // source show the same colours.
        EXPECT_EQ(t.scheme.primary, c.accent);
        EXPECT_EQ(t.scheme.primaryContainer, c.accentSoft);
        EXPECT_EQ(t.scheme.surfaceContainerHighest, c.surfaceSunken);
        EXPECT_EQ(t.scheme.outline, c.lineStrong);
        EXPECT_EQ(t.scheme.error, c.danger);
        EXPECT_EQ(t.textTheme.bodyMedium.color, c.ink);

        theme::install(t, false);
        // Created after the install and given no theme of its own, this widget shows what the
        // application palette hands to an ordinary child.
        QWidget plain(window.get());
        EXPECT_EQ(plain.palette().color(QPalette::Window), c.background);
        EXPECT_EQ(plain.palette().color(QPalette::Text), c.ink);
        EXPECT_TRUE(qApp->styleSheet().contains(c.surfaceRaised.name())); // menus
    }
}

TEST_F(ThemeTest, NativeMenusFieldsAndHintsFollowTheTokens)
{
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(b == Brightness::dark ? "dark" : "light");
        const AppColors &c = b == Brightness::light ? AppColors::light() : AppColors::dark();
        theme::install(b == Brightness::light ? theme::buildLightTheme() : theme::buildDarkTheme(), false);

        // Menus: surfaceRaised with corners of radius 16 that leave what is
        // behind the menu visible.
        QMenu menu;
        menu.addAction(QStringLiteral("Renombrar"));
        menu.addAction(QStringLiteral("Eliminar"));
        // Polishing applies the style sheet, so the size hint read next includes the menu's styled
        // padding and borders.
        menu.ensurePolished();
        menu.resize(menu.sizeHint());
        const QImage shot = menu.grab().toImage();
        // With a radius of 16, the corner's centre is at (16, 16). The point (3, 3) is about 18.4
        // px from it, outside the curve, so it must be fully transparent; (8, 8) is about 11.3 px
        // away and inside.
        EXPECT_EQ(qAlpha(shot.pixel(3, 3)), 0);
        EXPECT_TRUE(colorNear(shot.pixelColor(8, 8), c.surfaceRaised, 1));
        EXPECT_TRUE(colorNear(shot.pixelColor(shot.width() / 2, 3), c.surfaceRaised, 1));

        // A native field: hint text with at least 4.5:1 on its fill, and a
        // 1.5 px accent border while it has focus.
        auto *field = place(new QLineEdit, QRect(40, 40, 300, 40));
        auto *other = place(new QLineEdit, QRect(40, 120, 300, 40));
        field->setPlaceholderText(QStringLiteral("Buscar en tus cuadernos"));
        // Gives the highest contrast with the field's fill among the pixels of an area, at least 1
        // when nothing is drawn there. The edges of glyphs are smoothed and paler than the text
        // colour, so the strongest pixel stands for the ink itself.
        auto strongest = [&](QWidget *w, QRect area) {
            double best = 1;
            const QImage img = window->grab().toImage();
            // The area comes in the widget's coordinates, the picture in the window's.
            area.translate(w->mapTo(window.get(), QPoint()));
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    best = std::max(best, contrastRatio(img.pixelColor(x, y), c.surface));
            return best;
        };
        EXPECT_GE(strongest(field, QRect(12, 10, 200, 20)), 4.5);
        field->setFocus(Qt::TabFocusReason);
        const int mid = field->height() / 2;
        // A border 1.5 px wide fills column 0, covers half of column 1 and leaves column 2 to the
        // fill, hence the even blend of accent and surface in the middle check.
        EXPECT_TRUE(colorNear(pixel(field, QPoint(0, mid)), c.accent, 8));
        EXPECT_TRUE(colorNear(pixel(field, QPoint(1, mid)), blend(c.accent, c.surface, 0.5), 16));
        EXPECT_TRUE(colorNear(pixel(field, QPoint(2, mid)), c.surface, 2));
        other->setFocus(Qt::TabFocusReason);
        // Without focus the border is 1 px wide, so column 1 already shows the fill.
        EXPECT_TRUE(colorNear(pixel(field, QPoint(0, mid)), c.line, 8));
        EXPECT_TRUE(colorNear(pixel(field, QPoint(1, mid)), c.surface, 2));

        // The kit's own field: its hint too.
        AppTextField::Fields f;
        f.label = QStringLiteral("Color hexadecimal");
        f.hint = QStringLiteral("19756B");
        auto *kitField = place(new AppTextField(f), QRect(40, 200, 300, 70));
        kitField->editor()->setFocus();
        // (past the text cursor at the start)
        EXPECT_GE(strongest(kitField->editor(), kitField->editor()->rect().adjusted(6, 2, -2, -2)), 4.5);
        // The kit's field marks focus by itself; its inner editor must not also carry the ring
        // made for native fields.
        EXPECT_EQ(kitField->editor()->findChild<QWidget *>(QStringLiteral("native-focus-ring")), nullptr);
        delete field;
        delete other;
        delete kitField;
    }
}

// Level 1 is made of two layers and level 2 of one. Any other number, 0 and 99 included, gives the
// deepest shadow, so 0 does not mean no shadow. The dark theme gets none at any level.
TEST(AppShadow, LevelsAndDarkTheme)
{
    const AppColors &c = AppColors::light();
    const QList<BoxShadow> one = AppShadow::forLevel(c, false, 1);
    ASSERT_EQ(one.size(), 2);
    // The tolerance leaves room for an alpha rounded to 8 bits: 0.06 becomes 15/255, about 0.0588.
    EXPECT_NEAR(one[0].color.alphaF(), 0.06, 0.005);
    EXPECT_EQ(one[0].offset, QPointF(0, 1));
    EXPECT_EQ(one[0].blur, 3);
    EXPECT_EQ(one[1].blur, 1);
    const QList<BoxShadow> two = AppShadow::forLevel(c, false, 2);
    ASSERT_EQ(two.size(), 1);
    EXPECT_EQ(two[0].offset, QPointF(0, 6));
    EXPECT_EQ(two[0].blur, 18);
    for (int level : {0, 3, 4, 99}) {
        const QList<BoxShadow> deep = AppShadow::forLevel(c, false, level);
        ASSERT_EQ(deep.size(), 1) << level;
        EXPECT_EQ(deep[0].offset, QPointF(0, 16)) << level;
        EXPECT_EQ(deep[0].blur, 40) << level;
        EXPECT_NEAR(deep[0].color.alphaF(), 0.12, 0.005) << level;
        // Just the colour channels are compared, because the shadow takes the ink's colour with an
        // alpha of its own.
        EXPECT_EQ(deep[0].color.rgb(), c.ink.rgb()) << level;
    }
    for (int level : {0, 1, 2, 3, 4})
        EXPECT_TRUE(AppShadow::forLevel(AppColors::dark(), true, level).isEmpty()) << level;
}

// Scrolling a page over a closed drop-down scrolls the page and leaves the
// choice as it was; a drop-down the person is using still takes the wheel.
TEST_F(ThemeTest, TheWheelOverAClosedDropDownScrollsThePageAndKeepsTheChoice)
{
    theme::install(theme::buildLightTheme(), false);
    auto *scroll = place(new QScrollArea, QRect(0, 0, 400, 300));
    auto *page = new QWidget;
    // Far taller than the 300 px view, so the scroll bar has room to move.
    page->setFixedSize(380, 2000);
    auto *combo = new QComboBox(page);
    combo->addItems({QStringLiteral("Español"), QStringLiteral("English"), QStringLiteral("Français")});
    combo->setGeometry(20, 100, 200, 40);
    scroll->setWidget(page);
    settle();
    int activated = 0;
    // This signal tells of choices made by the user, so it also catches a wheel turn that picks
    // the same entry again.
    QObject::connect(combo, &QComboBox::activated, [&] { ++activated; });
    // With Qt::WheelFocus the turn itself would focus the drop-down, which would then count as in
    // use and take the wheel.
    EXPECT_EQ(combo->focusPolicy(), Qt::StrongFocus);
    const auto wheel = [&] {
        const QPointF at = QPointF(combo->rect().center());
        // A vertical angle of -120 is one notch towards the user, which moves a page down or a
        // list to its next entry. The event goes to the drop-down itself; if that ignores it,
        // QApplication offers it to the parents, and so it reaches the scroll area.
        QWheelEvent e(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(combo, &e);
    };
    wheel();
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(activated, 0);
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0) << "the page did not scroll";

    combo->setFocus(Qt::TabFocusReason);
    // The page has moved already, so the second turn is measured against this position, not
    // against 0.
    const int scrolled = scroll->verticalScrollBar()->value();
    wheel();
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
}

TEST_F(ThemeTest, ADropDownEndsInItsOwnRoundedBorder)
{
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(b == Brightness::dark ? "dark" : "light");
        const AppColors &c = b == Brightness::light ? AppColors::light() : AppColors::dark();
        theme::install(b == Brightness::light ? theme::buildLightTheme() : theme::buildDarkTheme(), false);
        auto *combo = place(new QComboBox, QRect(40, 40, 300, 36));
        combo->addItems({QStringLiteral("Otro: lo escribo yo"), QStringLiteral("Álgebra · Ejercicio 1")});
        settle();
        // Cut to the field's own geometry, so pixel (0, 0) is its top left corner and w - 1 and h
        // - 1 are its outermost column and row.
        const QImage img = window->grab(QRect(40, 40, 300, 36)).toImage();
        const int w = img.width(), h = img.height();
        // Past the rounded corners, the field's own 1 px border runs along the
        // top, bottom and right end, with the field's fill just inside it.
        for (int x = w - 30; x < w - 12; ++x) {
            // The columns run from 270 to 287 of 300, leaving the last 12 px to the rounded
            // corner. Row 0 is border and row 2 is fill; row 1 is left out, as smoothing may mix
            // the two there.
            EXPECT_TRUE(colorNear(img.pixelColor(x, 0), c.line, 24)) << x;
            EXPECT_TRUE(colorNear(img.pixelColor(x, h - 1), c.line, 24)) << x;
            EXPECT_TRUE(colorNear(img.pixelColor(x, 2), c.surface, 8)) << x;
            EXPECT_TRUE(colorNear(img.pixelColor(x, h - 3), c.surface, 8)) << x;
        }
        for (int y = 12; y < h - 12; ++y) {
            EXPECT_TRUE(colorNear(img.pixelColor(w - 1, y), c.line, 24)) << y;
            EXPECT_TRUE(colorNear(img.pixelColor(w - 3, y), c.surface, 8)) << y;
        }
        // Its arrow inside that end, in inkSoft, and inkFaint once disabled.
        const auto arrowInk = [&](const QColor &ink) {
            // A new picture for each call, since the field changes between calls when it is
            // disabled.
            const QImage now = window->grab(QRect(40, 40, 300, 36)).toImage();
            int n = 0;
            // Counts pixels near the given ink in the last 30 columns, where the arrow sits. A few
            // matches are enough, as the strokes are thin and smoothed.
            for (int y = 0; y < h; ++y)
                for (int x = w - 30; x < w; ++x)
                    n += colorNear(now.pixelColor(x, y), ink, 16) ? 1 : 0;
            return n;
        };
        EXPECT_GE(arrowInk(c.inkSoft), 4);
        combo->setEnabled(false);
        settle();
        // Not one pixel may keep the enabled colour, so the arrow has to change fully and not just
        // gain fainter parts.
        EXPECT_EQ(arrowInk(c.inkSoft), 0);
        EXPECT_GE(arrowInk(c.inkFaint), 4);
        delete combo;
    }
}

TEST_F(ThemeTest, ShadowsFollowTheThemeOfTheView)
{
    // The shadow list is worked out from the widget's theme at the time of the call: one layer for
    // level 2 in light, and none for the same widget once dark is installed.
    EXPECT_EQ(AppShadow::of(window.get(), 2).size(), 1);
    theme::install(theme::buildDarkTheme(), false);
    EXPECT_TRUE(AppShadow::of(window.get(), 2).isEmpty());
}

TEST_F(ThemeTest, ShadowsReachPastARowJustAsTallAsTheView)
{
    // A lifted box in a row of its own height, in a column: the shadow falls
    // below the row, as it does beside it.
    auto *column = place(new QWidget, QRect(0, 0, 600, 400));
    auto *rowBox = new QWidget(column);
    rowBox->setGeometry(40, 40, 500, 120);
    auto *box = new QWidget(rowBox);
    box->setGeometry(0, 0, 160, 120);
    // The shapes come from a function, not a fixed list, so they can be worked out again from the
    // box's current rectangle and theme.
    ShadowCaster::attach(box, [box] { return QList<ShadowShape>{{QRectF(box->rect()), 16, AppShadow::of(box, 2)}}; });
    rowBox->show();
    box->show();
    const QColor bg = AppColors::light().background;
    // The row ends at y = 160 and this point is at 168, midway along the box. The row cannot paint
    // there, since Qt clips it to its rectangle, so the shadow has to be drawn further up the
    // tree.
    EXPECT_LT(pixel(QPoint(120, 40 + 120 + 8)).lightness(), bg.lightness() - 2); // below the row
    EXPECT_LT(pixel(QPoint(40 + 160 + 4, 100)).lightness(), bg.lightness());      // beside the box
    // Far from the box the background must be exact, with no tolerance for a stray shadow.
    EXPECT_TRUE(colorNear(pixel(QPoint(500, 300)), bg, 0));
}

TEST_F(ThemeTest, AViewThatAlsoHostsAnotherViewsShadowsIsForgottenWhenDestroyed)
{
    // The card casts a shadow and holds the shadow of a field inside it; the
    // field hides, so the card holds no shadow any more, then the card goes.
    // Its shapes (and all they refer to) must go with it.
    auto *column = place(new QWidget, QRect(0, 0, 600, 400));
    auto *card = new QWidget(column);
    card->setGeometry(40, 40, 400, 300);
    auto *field = new QWidget(card);
    field->setGeometry(20, 20, 200, 40);
    // Serves as a counter: the copy captured by the card's function keeps the count above 1 for as
    // long as that function is stored anywhere.
    auto held = std::make_shared<int>(0);
    ShadowCaster::attach(card, [card, held] { return QList<ShadowShape>{{QRectF(card->rect()), 16, AppShadow::of(card, 2)}}; });
    ShadowCaster::attach(field, [field] { return QList<ShadowShape>{{QRectF(field->rect()), 8, AppShadow::of(field, 1)}}; });
    card->show();
    field->show();
    ASSERT_GT(held.use_count(), 1);
    // The order matters: the field's shadow leaves the card first, so the card is deleted when it
    // hosts nothing but is still registered as a caster itself. Deleting it also deletes the
    // field, its child.
    field->hide();
    delete card;
    // Just the test's own reference is left, so the stored function and its captures are gone.
    EXPECT_EQ(held.use_count(), 1);
}

TEST(AppShadow, PaintedShadowDarkensBelowTheBoxAndFades)
{
    QImage img(200, 200, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    const QRectF box(50, 50, 100, 60);
    AppShadow::paint(p, box, 16, AppShadow::forLevel(AppColors::light(), false, 2));
    p.end();
    // The box ends at y = 110. This sample lies 8 px below it, where the shadow is strong, and the
    // next one 80 px below, where it must have faded.
    const int under = img.pixelColor(100, 118).lightness();
    const int far = img.pixelColor(100, 190).lightness();
    EXPECT_LT(under, 250);
    EXPECT_GT(far, under);
    // The corner has to be pure white, so the shadow ends at a finite distance and does not tint
    // the whole picture.
    EXPECT_EQ(img.pixelColor(5, 5), QColor(Qt::white));
}

TEST(AppShadow, LongBoxCastsTheShadowOfAShortOneStretchedAlongItsSides)
{
    // A 160-wide box drawn directly, and a box 440 longer (tall, then wide)
    // drawn from slices: their corners match, and along the added length the
    // shadow repeats the short box's middle.
    const QList<BoxShadow> shadows = AppShadow::forLevel(AppColors::light(), false, 2);
    // Paints the shadow alone on a transparent picture, so a pixel's alpha is the strength of the
    // shadow there. The box starts at (50, 50) in each picture, which lets pixels be compared by
    // position.
    const auto cast = [&](QSizeF size) {
        QImage img(720, 720, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        AppShadow::paint(p, QRectF(QPointF(50, 50), size), 16, shadows);
        return img;
    };
    const QImage small = cast({160, 160});
    // The short box runs from 50 to 210 and is split at its middle, 130; the long box has its
    // extra 440 px inserted at that point.
    const int extra = 440, middle = 50 + 80;
    const auto alpha = [](const QImage &img, int x, int y) { return qAlpha(img.pixel(x, y)); };
    for (const bool tall : {true, false}) {
        SCOPED_TRACE(tall ? "tall" : "wide");
        const QImage big = cast(tall ? QSizeF(160, 160 + extra) : QSizeF(160 + extra, 160));
        int worst = 0;
        // Compares both ends. Positions before the middle match in place and later ones are
        // shifted by the added length: 100 stays 100, while 200 in the short picture is compared
        // with 640 in the long one.
        for (int a = 0; a < 720 - extra; ++a) {
            for (int b = 0; b < 720 - extra; ++b) {
                // a runs along the long side, b across it.
                const int along = a < middle ? a : a + extra;
                const int x = tall ? b : along, y = tall ? along : b;
                const int sx = tall ? b : a, sy = tall ? a : b;
                worst = std::max(worst, std::abs(alpha(big, x, y) - alpha(small, sx, sy)));
            }
        }
        // Along the inserted stretch, from 130 to 569, each sampled line must equal the short
        // box's line at 130. Steps of 37 keep the test quick and do not fall into a regular slice
        // width such as a power of two.
        for (int a = middle; a < middle + extra; a += 37)
            for (int b = 0; b < 720 - extra; ++b) {
                const int x = tall ? b : a, y = tall ? a : b;
                const int sx = tall ? b : middle, sy = tall ? middle : b;
                worst = std::max(worst, std::abs(alpha(big, x, y) - alpha(small, sx, sy)));
            }
        // One step of alpha is allowed for rounding where slices are scaled or blended.
        EXPECT_LE(worst, 1);
        // Two empty pictures would match as well, so the long one must contain some shadow.
        EXPECT_GT(alpha(big, tall ? 130 : 400, tall ? 400 : 216), 0); // the side's shadow is there
    }
}

TEST(AppSpace, MarginAtTheBreakpoint)
{
    // The wider margin starts at exactly 600: 599.9 still gives 20. Widths are real numbers, so
    // nothing may be rounded up to the breakpoint.
    const std::pair<qreal, qreal> cases[] = {{320, 20}, {599.9, 20}, {600, 32}, {1280, 32}};
    for (const auto &[width, margin] : cases)
        EXPECT_EQ(AppSpace::marginForWidth(width), margin) << width;
    // The widgets are never shown; the size set by resize is enough for the margin and title style
    // to be chosen.
    QWidget narrow, wide;
    narrow.resize(599, 400);
    wide.resize(600, 400);
    EXPECT_EQ(AppSpace::margin(&narrow), 20);
    EXPECT_EQ(AppSpace::margin(&wide), 32);
    // Addresses are compared, so screenTitle has to return a reference to one of the shared
    // styles, not a copy with equal values.
    EXPECT_EQ(&AppType::screenTitle(&narrow), &AppType::displayPhone());
    EXPECT_EQ(&AppType::screenTitle(&wide), &AppType::display());
}

TEST(AppMotion, DurationsAreZeroWhileAnimationsAreOff)
{
    // The switch is shared by the process and may have been left off by an earlier test.
    AppMotion::setAnimationsDisabled(false);
    // Without a length the standard 220 ms applies, and a null widget is accepted.
    EXPECT_EQ(AppMotion::duration(nullptr), 220);
    for (int ms : {120, 220, 340, 400, 700, 900})
        EXPECT_EQ(AppMotion::duration(nullptr, ms), ms);
    AppMotion::setAnimationsDisabled(true);
    EXPECT_EQ(AppMotion::duration(nullptr), 0);
    for (int ms : {120, 220, 340, 400, 700, 900})
        EXPECT_EQ(AppMotion::duration(nullptr, ms), 0);
}

TEST(Appearance, StoredTextMapsToAMode)
{
    using appearance::ThemeMode;
    // The match is exact and case-sensitive: "Dark" with a capital, an empty text and unknown
    // words all fall back to following the system.
    const std::pair<const char *, ThemeMode> cases[] = {
        {"light", ThemeMode::light}, {"dark", ThemeMode::dark},     {"system", ThemeMode::system},
        {"auto", ThemeMode::system}, {"", ThemeMode::system},       {"Dark", ThemeMode::system},
    };
    for (const auto &[text, mode] : cases)
        EXPECT_EQ(appearance::modeFromText(QString::fromUtf8(text)), mode) << text;
}

TEST(Appearance, HolderNotifiesOnEveryChange)
{
    using appearance::ThemeMode;
    auto &holder = appearance::appAppearance();
    // The holder is shared by the whole process: start from a known value, whatever ran before.
    holder.setValue(ThemeMode::light);
    QList<ThemeMode> seen;
    // No context object ties this connection to the test, so it has to be cut by hand below;
    // otherwise a later change would write into a list that no longer exists.
    auto c = QObject::connect(&holder, &appearance::AppAppearance::changed, [&](ThemeMode m) { seen.append(m); });
    holder.setValue(ThemeMode::light);
    holder.setValue(ThemeMode::dark);
    holder.setValue(ThemeMode::dark);
    holder.setValue(ThemeMode::system);
    QObject::disconnect(c);
    // Four values are set and two are reported: setting the value already held sends no signal.
    EXPECT_EQ(seen, (QList<ThemeMode>{ThemeMode::dark, ThemeMode::system}));
    EXPECT_EQ(holder.value(), ThemeMode::system);
}

TEST_F(ThemeTest, TheKitFollowsTheDesktopLive)
{
    using appearance::ThemeMode;
    using desktop_settings::Values;
    // Detached, so the desktop's values are the ones the test passes to report().
    desktop_settings::Watcher desktop{desktop_settings::Watcher::Detached{}};
    platform_settings::follow(desktop);
    appearance::appAppearance().setValue(ThemeMode::system);
    theme::followAppearance();
    // Reads the palette anew at each call, so it shows whether the change reached existing
    // widgets.
    auto background = [&] { return window->palette().color(QPalette::Window); };

    // Follow-the-system takes each change of the desktop's colour scheme.
    struct Step {
        // One row of the table: the mode the user chose, what the desktop says (empty when it says
        // nothing) and the colours that must then show.
        ThemeMode mode;
        std::optional<bool> desktopDark;
        const AppColors &shown;
    };
    // The first three rows keep the mode at system, so the change of colours must come from the
    // desktop's report alone. In the last row the desktop says nothing, and light shows because
    // the row before reported false, although the dark mode hid that at the time.
    const Step steps[] = {
        {ThemeMode::system, true, AppColors::dark()},   {ThemeMode::system, false, AppColors::light()},
        {ThemeMode::system, true, AppColors::dark()},   {ThemeMode::light, true, AppColors::light()},
        {ThemeMode::system, true, AppColors::dark()},   {ThemeMode::dark, false, AppColors::dark()},
        {ThemeMode::system, std::nullopt, AppColors::light()}, // unknown again: the last word stands
    };
    for (const Step &s : steps) {
        desktop.report(Values{s.desktopDark, std::nullopt});
        appearance::appAppearance().setValue(s.mode);
        EXPECT_EQ(AppColorContext::colors(nullptr), s.shown);
        EXPECT_EQ(background(), s.shown.background);
    }

    // Reduced motion switches every duration off and on again; a desktop that
    // stops saying leaves it as it is.
    for (std::optional<bool> reduce : {std::optional<bool>(false), std::optional<bool>(true), std::optional<bool>()}) {
        // The empty value comes last, right after true, so motion must still be reduced;
        // value_or(true) stands for that remembered answer.
        desktop.report(Values{false, reduce});
        EXPECT_EQ(AppMotion::duration(nullptr, AppMotion::sweep), reduce.value_or(true) ? 0 : AppMotion::sweep);
    }
    // The holder outlives the test, and the last step left it as set there, so it is put back
    // explicitly.
    appearance::appAppearance().setValue(ThemeMode::system); // as the process starts
}

TEST(AppType, StylesUseTheBundledFaces)
{
    struct Case {
        const TextStyle *style;
        const char *family;
        int px, weight;
        qreal lineHeight;
    };
    const Case cases[] = {
        {&AppType::display(), "Fraunces", 40, 600, 46},     {&AppType::displayPhone(), "Fraunces", 32, 600, 38},
        {&AppType::headline(), "Fraunces", 28, 600, 34},    {&AppType::title(), "Fraunces", 22, 600, 28},
        {&AppType::countdown(), "Fraunces", 120, 600, 120}, {&AppType::titleMedium(), "Inter", 17, 600, 24},
        {&AppType::labelLarge(), "Inter", 14, 600, 18},     {&AppType::bodyLarge(), "Inter", 17, 400, 28},
        {&AppType::bodyMedium(), "Inter", 16, 400, 24},     {&AppType::bodySmall(), "Inter", 14, 400, 20},
        {&AppType::labelMedium(), "Inter", 12, 500, 16},    {&AppType::labelSmall(), "Inter", 11, 700, 14},
        {&AppType::code(), "JetBrains Mono", 17, 600, 24},
    };
    for (const Case &c : cases) {
        // QFontInfo names the face that was really matched, while QFont would just repeat the
        // request, so a bundled face that failed to load shows up here.
        const QFontInfo info(c.style->font);
        EXPECT_EQ(info.family(), QLatin1String(c.family)) << c.family << c.px;
        EXPECT_EQ(info.pixelSize(), c.px);
        EXPECT_EQ(info.weight(), c.weight) << c.family << c.px;
        EXPECT_EQ(c.style->lineHeight, c.lineHeight);
    }
    // QFont keeps letter spacing in 1/64 px.
    EXPECT_NEAR(AppType::labelSmall().font.letterSpacing(), 1.2, 1.0 / 64);
    EXPECT_NEAR(AppType::title().font.letterSpacing(), -0.2, 1.0 / 64);
    // The bundled face whatever the machine's "monospace" alias resolves to.
    EXPECT_TRUE(QFontInfo(AppType::code().font).fixedPitch());
    EXPECT_NEAR(AppType::code().font.letterSpacing(), 2, 1.0 / 64);
    // The theme maps its general names onto the kit's styles, for example headlineSmall onto
    // title, and adds the given colour, as the kit's styles are chosen without regard to it.
    const TextTheme t = AppType::theme(Qt::red);
    EXPECT_EQ(t.displayMedium.font, AppType::displayPhone().font);
    EXPECT_EQ(t.headlineSmall.font, AppType::title().font);
    EXPECT_EQ(t.titleSmall.font, AppType::labelLarge().font);
    EXPECT_EQ(t.labelSmall.color, QColor(Qt::red));
}

// The text fonts of boxes, pages and imported documents are bundled faces
// too, whatever families the machine has under its aliases.
TEST(AppType, TextFontsAreTheBundledFaces)
{
    // The bundled faces have to be loaded before a family is looked up, or the match would depend
    // on the fonts installed on the machine.
    ASSERT_TRUE(fonts::ensureLoaded());
    // The three generic names lead to one bundled face each, and a family that is not bundled,
    // such as Calibri, gets Inter.
    const std::pair<const char *, const char *> cases[] = {
        {"sans-serif", "Inter"}, {"serif", "Fraunces"}, {"monospace", "JetBrains Mono"},
        {"Inter", "Inter"},      {"Calibri", "Inter"},
    };
    for (const auto &[key, family] : cases)
        EXPECT_EQ(QFontInfo(text_font::forFamily(QString::fromLatin1(key), 16, nullptr)).family(),
                  QLatin1String(family))
            << key;
}

TEST(ShippedLicenses, RegisteredOnceForEveryBundledFaceAndLibraryEachWithItsText)
{
    // Registers everything twice, so a second call that added entries again would break the count
    // below.
    for (int twice = 0; twice < 2; ++twice) {
        font_licenses::registerFontLicenses();
        library_licenses::registerLibraryLicenses();
    }
    const QList<LicenseEntry> entries = license_registry::collect();
    // The faces first, then the libraries; each text names its licence.
    const std::pair<const char *, const char *> expected[] = {
        {"Fraunces", "Open Font License"},
        {"Inter", "Open Font License"},
        {"JetBrains Mono", "Apache License"},
        {"Latin Modern Math", "GUST Font License"},
        {"Material Icons", "Apache License"},
        {"Qt 6", "GNU Lesser General Public License"},
        {"QCoro", "MIT"},
        {"Boost", "Boost Software License"},
        {"zlib", "Zlib"},
        {"libzip", "Redistribution and use"},
        {"pugixml", "Permission is hereby granted"},
        {"libjpeg-turbo", "Independent JPEG Group"},
        {"ISA-L", "BSD"},
        {"OpenSSL", "Apache License"},
        {"Tesseract OCR", "Apache License"},
        {"Leptonica", "Redistribution and use"},
        {"eSpeak NG", "GNU General Public License"},
        {"PocketSphinx", "Redistribution and use"},
        {"ALSA", "GNU Lesser General Public License"},
        {"XCB", "Permission is hereby granted"},
    };
    // Stops the test on a wrong count, because the loop uses the same index for the expected table
    // and would read past its end.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        const LicenseEntry &e = entries[i];
        EXPECT_EQ(e.packages.first(), QLatin1String(expected[i].first));
        // More than one paragraph means that the licence text itself is there, not just a title.
        EXPECT_GT(e.paragraphs.size(), 1) << expected[i].first;
        // The paragraphs are joined so the phrase is searched for in the whole text, and case is
        // ignored because licence titles are often set in capitals.
        EXPECT_TRUE(e.paragraphs.join(' ').contains(QLatin1String(expected[i].second), Qt::CaseInsensitive))
            << expected[i].first;
        // A blank line left inside a paragraph would mean that the text was not split there.
        for (const QString &p : e.paragraphs)
            EXPECT_FALSE(p.contains(QLatin1String("\n\n")));
    }
}

TEST(LicenseRegistry, ParagraphsSplitAtBlankLines)
{
    // The single line break in "One\nline two" stays inside its paragraph. A line holding just
    // spaces and a carriage return counts as blank, and the run of line breaks at the end adds no
    // empty paragraph.
    EXPECT_EQ(license_registry::paragraphs(QStringLiteral("One\nline two\n\n  \r\nThree\n\n\n")),
              (QStringList{"One\nline two", "Three"}));
}

} // namespace
