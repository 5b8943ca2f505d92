// The colour picker, the paper settings dialog and the eraser glyph, used
// through their dialogs as the editor and the library use them.
#include "support/test_env.h"
#include "ui/widget_fixture.h"

#include "ui/overlay_host.h"
#include "screens/editor/ink_controls.h"
#include "page_painter.h"
#include "ui/components/app_button.h"
#include "ui/components/app_slider.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"

#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Holds what a dialog's task delivers. An empty value is ambiguous by itself, since it is the
// state both before the dialog ends and after a cancel, so tests wait for done before they look at
// value.
template<class T>
struct Pending {
    std::optional<T> value;
    bool done = false;
};

// Bridges a coroutine to plain test code by awaiting the dialog's task and storing its answer in
// out. The shared pointer is taken by value, so the coroutine frame keeps the result alive even
// when a failed assertion ends the test first. A QCoro task starts running when it is called, so
// the dialog can be looked up right after the call.
template<class T>
QCoro::Task<void> collect(QCoro::Task<std::optional<T>> task, std::shared_ptr<Pending<T>> out)
{
    out->value = co_await task;
    // Set after value, so a test that sees done can read the answer.
    out->done = true;
}

// Opens a dialog over the test window, finds its parts by object name and drives them with mouse
// and key events. Results arrive through the Pending objects that the open helpers return.
class InkControls : public UiTest {
protected:
    // Null when no dialog is open; tests use that to check that a dialog has closed.
    core::ModalLayer *topModal() { return core::OverlayHost::of(window.get())->topModal(); }
    // Searches the top dialog alone and gives null when there is none or the name or type does not
    // match. While the colour dialog lies over the paper dialog, the paper dialog's own parts are
    // therefore not found; they can be used again once the colour dialog has closed.
    template<class W>
    W *find(const QString &name)
    {
        core::ModalLayer *layer = topModal();
        return layer ? layer->findChild<W *>(name) : nullptr;
    }
    void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

    std::shared_ptr<Pending<quint32>> openPicker(quint32 initial, const std::vector<quint32> &offered)
    {
        auto out = std::make_shared<Pending<quint32>>();
        collect(ink_controls::showInkColorPicker(window.get(), initial, offered), out);
        return out;
    }
    InkColorDialog *picker() { return find<InkColorDialog>(QStringLiteral("ink-color-content")); }
    // Reaches the line edit inside the app's text field, so key events go where a user's typing
    // would. Null without a colour dialog or when the editor is of another class.
    QLineEdit *hexEditor()
    {
        auto *field = find<AppTextField>(QStringLiteral("ink-color-hex"));
        return field ? qobject_cast<QLineEdit *>(field->editor()) : nullptr;
    }
    // Replaces the field's text by key events, so the dialog sees each step: first an empty field,
    // then one more character at a time. Six digits thus pass through five incomplete entries
    // before the colour is taken. A failed assertion here returns from this helper and not from
    // the calling test.
    void typeHex(const QString &text)
    {
        QLineEdit *editor = hexEditor();
        ASSERT_NE(editor, nullptr);
        editor->setFocus();
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClicks(editor, text);
    }

    std::shared_ptr<Pending<PaperSettings>> openPaper(const NotePage &page)
    {
        auto out = std::make_shared<Pending<PaperSettings>>();
        collect(ink_controls::showPaperSettings(window.get(), page), out);
        return out;
    }
    // Searches from the window, unlike find(), and returns the first dialog met, or null when
    // there is none.
    PaperSettingsDialog *paper()
    {
        // The paper dialog may sit under a colour dialog.
        for (auto *d : window->findChildren<PaperSettingsDialog *>())
            return d;
        return nullptr;
    }
};

// ---- helpers ---------------------------------------------------------------------

TEST(InkColorHelpers, HexEntryRules)
{
    // An entry counts when, after outer blanks and one leading hash are removed, exactly six hex
    // digits remain; the result gets alpha 0xFF. The last two rejected entries, "0x1975" and
    // "+19756", are six characters long and look like numbers to common integer parsers, so
    // checking the length and converting would not be enough. In "# 19756B" the blank comes after
    // the hash and is not trimmed.
    struct Case {
        const char *text;
        std::optional<quint32> color;
    };
    const Case cases[] = {
        {"19756B", 0xFF19756B},  {"#19756b", 0xFF19756B}, {"  #FfA0c1 ", 0xFFFFA0C1}, {"000000", 0xFF000000},
        {"19756", std::nullopt}, {"#1975", std::nullopt}, {"19756BB", std::nullopt},  {"##19756B", std::nullopt},
        {"19756G", std::nullopt}, {"", std::nullopt},     {"# 19756B", std::nullopt}, {"0x1975", std::nullopt},
        {"+19756", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ink_controls::parseHex(QString::fromUtf8(c.text)), c.color) << c.text;

    // The way back drops the alpha byte and pads to six upper-case digits: 0x00000A0B gives
    // 000A0B, not A0B.
    EXPECT_EQ(ink_controls::hexValue(0xFF19756B), QStringLiteral("19756B"));
    EXPECT_EQ(ink_controls::hexValue(0x00000A0B), QStringLiteral("000A0B"));
    EXPECT_EQ(ink_controls::hexValue(0x80FFFFFF), QStringLiteral("FFFFFF"));
}

TEST(InkColorHelpers, TextOnAColourFollowsItsLuminance)
{
    struct Case {
        quint32 color;
        bool black;
    };
    // The two greys near the end bracket the switch from white to black text: 0x95 (149) still
    // takes white, 0xAA (170) takes black. A changed threshold has to stay between them.
    const Case cases[] = {{0xFFFFFFFF, true},  {0xFF000000, false}, {0xFFE7B839, true},
                          {0xFF19756B, false}, {0xFFFFFEFA, true},  {0xFF202B32, false},
                          {0xFF3168B0, false}, {0xFFAAAAAA, true},  {0xFF959595, false}};
    for (const Case &c : cases)
        EXPECT_EQ(ink_controls::contrastInk(c.color), c.black ? QColor(Qt::black) : QColor(Qt::white))
            << std::hex << c.color << " luminance " << ink_controls::luminance(c.color);
}

TEST(InkColorHelpers, SwatchesPutOfferedColoursFirstOnceAndAtMostTwenty)
{
    const auto &ink = ink_controls::inkColors;
    std::vector<quint32> eight;
    for (quint32 i = 0; i < 8; ++i)
        eight.push_back(0xFF100000 + i);
    // None of these eight is an ink colour, so nothing merges: 8 offered + 8 ink = 16, with the
    // first ink colour at index 8.
    auto sixteen = ink_controls::swatchColors(eight);
    ASSERT_EQ(sixteen.size(), 16u);
    EXPECT_EQ(sixteen[0], eight[0]);
    EXPECT_EQ(sixteen[8], ink[0]);

    // Repeats: kept at their first place.
    const std::vector<quint32> repeats{ink[3], 0xFF123456, 0xFF123456, ink[0]};
    // Four offered colours shrink to three, because the second 0xFF123456 is dropped. The ink
    // colours follow in their own order without numbers 3 and 0, which are already there: 3 + 6 =
    // 9 swatches.
    const auto merged = ink_controls::swatchColors(repeats);
    const std::vector<quint32> expected{ink[3], 0xFF123456, ink[0], ink[1], ink[2], ink[4], ink[5], ink[6], ink[7]};
    EXPECT_EQ(merged, expected);

    std::vector<quint32> many;
    // More than the limit from the offered colours alone, so the list is cut at 20 before the
    // eight ink colours are counted.
    for (quint32 i = 0; i < 25; ++i)
        many.push_back(0xFF200000 + i);
    EXPECT_EQ(ink_controls::swatchColors(many).size(), 20u);
    // With nothing offered, the ink colours are the whole list.
    EXPECT_EQ(ink_controls::swatchColors({}).size(), 8u);
}

// ---- colour dialog ----------------------------------------------------------------

TEST_F(InkControls, ColourDialogAcceptsLowerCaseHexWithAHash)
{
    auto result = openPicker(0x0019756B, {}); // transparent alpha byte
    InkColorDialog *d = picker();
    ASSERT_NE(d, nullptr);
    // The dialog works with opaque colours: the initial 0x0019756B becomes 0xFF19756B, and the
    // result is opaque too.
    EXPECT_EQ(d->color(), 0xFF19756Bu);
    EXPECT_EQ(d->hexText(), QStringLiteral("19756B"));

    typeHex(QStringLiteral("#3168b0"));
    EXPECT_EQ(d->color(), 0xFF3168B0u);
    EXPECT_EQ(d->hexText(), QStringLiteral("#3168b0")); // the field keeps what was typed
    // The preview shows the parsed colour in its standard form, while the field is left as typed
    // so that the text does not change under the caret.
    EXPECT_EQ(d->previewText(), QStringLiteral("#3168B0"));
    EXPECT_FALSE(d->hexError().has_value());
    // QColor gives the hue as a fraction of a full turn, the dialog in degrees, hence the factor
    // 360. Typing a colour has to move the sliders' hue as well, not just the preview.
    EXPECT_NEAR(d->hsv().hue, QColor(0x31, 0x68, 0xB0).hsvHueF() * 360, 0.5);

    typeHex(QStringLiteral("#19756b"));
    EXPECT_EQ(d->color(), 0xFF19756Bu);
    // Exactly one swatch, the matching ink colour, is selected.
    int selected = 0;
    // Nothing was offered, so the swatches are the ink colours, and counting the selected ones
    // also catches a second selection left over from an earlier colour.
    for (ColorSwatch *s : d->swatches())
        selected += s->isSelected() ? 1 : 0;
    EXPECT_EQ(selected, 1);
    auto *use = find<AppButton>(QStringLiteral("ink-color-use"));
    ASSERT_NE(use, nullptr);
    EXPECT_TRUE(use->isVisible());
    EXPECT_TRUE(find<AppButton>(QStringLiteral("ink-color-cancel"))->isVisible());
    EXPECT_TRUE(use->isActive());
    click(use);
    // The result travels through the dialog's coroutine and collect(), so the test lets events run
    // until it has arrived.
    ASSERT_TRUE(test_env::waitUntil([&] { return result->done; }));
    EXPECT_EQ(result->value, std::optional<quint32>(0xFF19756B));
    EXPECT_EQ(topModal(), nullptr);
}

TEST_F(InkControls, ColourDialogRefusesFiveDigits)
{
    // Tall enough that the dialog has room to grow; in a low window the scroll check below could
    // fail for lack of space alone.
    window->resize(800, 1000);
    auto result = openPicker(0xFFB74848, {});
    InkColorDialog *d = picker();
    ASSERT_NE(d, nullptr);
    typeHex(QStringLiteral("19756"));
    auto *field = find<AppTextField>(QStringLiteral("ink-color-hex"));
    EXPECT_EQ(field->shownBelowText(), QStringLiteral("Escribe 6 caracteres: por ejemplo, 19756B"));
    // The dialog grows to show the error line without scrolling.
    QTest::qWait(1);
    auto *scroll = topModal()->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    // A scroll range of 0 means that the whole content, error text included, fits in the viewport.
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(d->color(), 0xFFB74848u); // unchanged
    EXPECT_EQ(d->previewText(), QStringLiteral("#B74848"));
    auto *use = find<AppButton>(QStringLiteral("ink-color-use"));
    EXPECT_FALSE(use->isActive());
    // Both ways to accept are tried with five digits in the field. The short wait that follows
    // gives a wrongly accepted dialog time to finish, so that done being false means something.
    click(use);
    QTest::keyClick(hexEditor(), Qt::Key_Return);
    QTest::qWait(10);
    EXPECT_FALSE(result->done);
    ASSERT_NE(topModal(), nullptr);

    // Changes the language while the error is showing: the text below the field has to follow
    // without another key press.
    app_language::appLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(field->shownBelowText(), QStringLiteral("Enter 6 characters: for example, 19756B"));

    // Completing the digits clears the error; Enter then uses the colour.
    QTest::keyClicks(hexEditor(), QStringLiteral("b"));
    // The added b makes "19756b", six digits, so the entry is valid again.
    EXPECT_TRUE(field->shownBelowText().isEmpty());
    EXPECT_TRUE(use->isActive());
    QTest::keyClick(hexEditor(), Qt::Key_Return);
    ASSERT_TRUE(test_env::waitUntil([&] { return result->done; }));
    EXPECT_EQ(result->value, std::optional<quint32>(0xFF19756B));
}

TEST_F(InkControls, ColourDialogSlidersSwatchesAndCancel)
{
    // One colour with a half-transparent alpha byte and one that is also an ink colour: 2 + 8 - 1
    // = 9 swatches.
    const std::vector<quint32> recent{0x80ABCDEF, 0xFF19756B};
    auto result = openPicker(0xFFE7B839, recent);
    InkColorDialog *d = picker();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->swatches().size(), 9); // the repeated ink colour once
    // The swatch keeps the offered value with its alpha 0x80, while its spoken label names just
    // the six colour digits.
    EXPECT_EQ(d->swatches()[0]->color(), 0x80ABCDEFu);
    EXPECT_EQ(d->swatches()[0]->semanticLabel(), QStringLiteral("Color #ABCDEF"));
    EXPECT_TRUE(d->swatches()[6]->isSelected()); // the yellow ink colour

    // Saturation to 0: grey, and the hex field follows.
    auto *saturation = find<QSlider>(QStringLiteral("ink-color-saturation"));
    // Home takes the slider to its minimum and End to its maximum.
    saturation->setFocus();
    QTest::keyClick(saturation, Qt::Key_Home);
    const QColor grey = QColor::fromRgba(d->color());
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());
    EXPECT_EQ(d->hexText(), ink_controls::hexValue(d->color()));
    EXPECT_EQ(saturation->accessibleDescription(), QStringLiteral("Saturación: 0"));
    // The value is the largest channel, here 0xE7, so without saturation the colour is a grey near
    // E7E7E7. No offered or ink colour matches it, and the earlier selection has to go.
    for (ColorSwatch *s : d->swatches())
        EXPECT_FALSE(s->isSelected());
    // The hue is kept through the grey: bringing saturation back restores the tint.
    QTest::keyClick(saturation, Qt::Key_End);
    // A grey has no hue of its own, so the hue cannot be worked out again from the colour; the
    // dialog has to keep it apart. One degree of tolerance allows for rounding to 8-bit channels.
    const QColor back = QColor::fromRgba(d->color());
    EXPECT_NEAR(back.hsvHueF() * 360, QColor(0xE7, 0xB8, 0x39).hsvHueF() * 360, 1);

    // Value to 0: black, shown with white text.
    auto *value = find<QSlider>(QStringLiteral("ink-color-value"));
    value->setFocus();
    QTest::keyClick(value, Qt::Key_Home);
    EXPECT_EQ(d->color(), 0xFF000000u);
    auto *preview = find<QWidget>(QStringLiteral("ink-color-preview"));
    EXPECT_TRUE(colorNear(pixel(preview, QPoint(preview->width() / 2, 2)), Qt::black));

    // A swatch selects its colour exactly, with alpha 0xFF.
    click(d->swatches()[0]);
    EXPECT_EQ(d->color(), 0xFFABCDEFu);
    EXPECT_EQ(d->hexText(), QStringLiteral("ABCDEF"));
    EXPECT_FALSE(d->swatches()[0]->isSelected()); // its own colour keeps its alpha

    click(find<AppButton>(QStringLiteral("ink-color-cancel")));
    // Cancelling ends the task with an empty value, even though the colour was changed several
    // times before.
    ASSERT_TRUE(test_env::waitUntil([&] { return result->done; }));
    EXPECT_FALSE(result->value.has_value());
}

TEST_F(InkControls, EachSliderSitsRightUnderItsOwnLabel)
{
    auto result = openPicker(0xFF19756B, {});
    InkColorDialog *d = picker();
    ASSERT_NE(d, nullptr);
    QWidget *previous = nullptr;
    for (const char *name : {"ink-color-hue", "ink-color-saturation", "ink-color-value"}) {
        SCOPED_TRACE(name);
        auto *slider = find<AppSlider>(QString::fromLatin1(name));
        ASSERT_NE(slider, nullptr);
        // Sliders and texts may have different parents, so their rectangles are mapped into the
        // dialog's coordinates before they are compared.
        const QRect s(slider->mapTo(d, QPoint()), slider->size());
        // Its label: the text right above it.
        QRect label;
        // Keeps, of the texts that end above the slider, the one that ends lowest, which is the
        // nearest. The child order does not matter.
        for (AppText *t : d->findChildren<AppText *>()) {
            const QRect r(t->mapTo(d, QPoint()), t->size());
            if (r.bottom() < s.top() && (label.isNull() || r.bottom() > label.bottom()))
                label = r;
        }
        ASSERT_FALSE(label.isNull());
        // QRect::bottom() is the last row inside the rectangle, so touching items give 1: a label
        // at top 0 with height 20 has bottom 19, and a slider at 20 is 1 away.
        const int toOwn = s.top() - label.bottom();
        EXPECT_LE(toOwn, 8);
        if (previous) {
            const int fromPrevious = label.top() - previous->mapTo(d, QPoint(0, previous->height())).y();
            // A label at least twice as far from the slider above as from its own reads as
            // belonging to the one below. With 4 to its own slider, the gap above has to be 8 or
            // more.
            EXPECT_GE(fromPrevious, 2 * toOwn);
        }
        previous = slider;
    }
    click(find<AppButton>(QStringLiteral("ink-color-cancel")));
    ASSERT_TRUE(test_env::waitUntil([&] { return result->done; }));
}

// ---- paper dialog -----------------------------------------------------------------

TEST_F(InkControls, PaperDialogClampsAndRoundsTheSpacing)
{
    struct Case {
        const char *name;
        double stored;
        int sliderMoves; // Right key presses on the spacing slider
        const char *label;
        double returned;
    };
    // Clamping to 12 to 72 changes the stored spacing, but rounding is for display alone: 27.6 is
    // labelled 28 and still returned as 27.6. Slider keys move by two, so 28 with three presses
    // gives 34, and from 70 the first press reaches 72 and the other four change nothing.
    const Case cases[] = {
        {"too tight", 8, 0, "Separación: 12", 12},
        {"too wide", 100, 0, "Separación: 72", 72},
        {"between steps", 27.6, 0, "Separación: 28", 27.6},
        {"rounds half up", 30.5, 0, "Separación: 31", 30.5},
        {"slider steps of two", 28, 3, "Separación: 34", 34},
        {"slider stops at 72", 70, 5, "Separación: 72", 72},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NotePage page;
        // Blank paper hides the spacing slider, so a paper with guides is needed here.
        page.paper = PaperStyle::grid;
        page.gridSpacing = c.stored;
        auto result = openPaper(page);
        PaperSettingsDialog *d = paper();
        ASSERT_NE(d, nullptr);
        auto *spacing = find<AppSlider>(QStringLiteral("paper-spacing"));
        ASSERT_NE(spacing, nullptr);
        ASSERT_TRUE(spacing->isVisible());
        spacing->setFocus();
        for (int i = 0; i < c.sliderMoves; ++i)
            QTest::keyClick(spacing, Qt::Key_Right);
        const QString label = QString::fromUtf8(c.label);
        EXPECT_EQ(find<AppText>(QStringLiteral("paper-spacing-label"))->shownText(), label);
        // The slider shows the rounded value as its label while it has focus.
        ASSERT_NE(spacing->valueBubble(), nullptr);
        // The last word of the label is its number, as in "Separación: 12", so the bubble and the
        // label are held to the same rounding.
        EXPECT_EQ(spacing->valueLabel(), label.section(QLatin1Char(' '), -1));
        click(find<AppButton>(QStringLiteral("paper-apply")));
        ASSERT_TRUE(test_env::waitUntil([&] { return result->done; }));
        ASSERT_TRUE(result->value.has_value());
        EXPECT_DOUBLE_EQ(result->value->gridSpacing, c.returned);
        EXPECT_EQ(result->value->paper, PaperStyle::grid);
    }
}

TEST_F(InkControls, PaperDialogBlankPaperHidesSpacingAndDisablesGuides)
{
    NotePage page;
    page.paper = PaperStyle::lines;
    page.gridSpacing = 40;
    page.paperColor = 0xFFFFF5D6;
    auto result = openPaper(page);
    ASSERT_NE(paper(), nullptr);
    auto *guides = find<Pressable>(QStringLiteral("guide-color"));
    auto *spacing = find<AppSlider>(QStringLiteral("paper-spacing"));
    // The guide colour button counts as enabled while it has a tap handler; choosing blank paper
    // takes the handler away.
    EXPECT_TRUE(guides->hasOnTap());
    EXPECT_TRUE(spacing->isVisible());
    EXPECT_TRUE(find<Pressable>(QStringLiteral("paper-lines"))->isSemanticSelected());

    click(find<Pressable>(QStringLiteral("paper-blank")));
    EXPECT_TRUE(find<Pressable>(QStringLiteral("paper-blank"))->isSemanticSelected());
    EXPECT_FALSE(find<Pressable>(QStringLiteral("paper-lines"))->isSemanticSelected());
    EXPECT_FALSE(guides->hasOnTap());
    EXPECT_FALSE(spacing->isVisible());
    click(guides); // does nothing
    // Gives a colour dialog time to open, so that not finding one proves the tap was ignored.
    QTest::qWait(10);
    EXPECT_EQ(find<InkColorDialog>(QStringLiteral("ink-color-content")), nullptr);

    click(find<AppButton>(QStringLiteral("paper-apply")));
    ASSERT_TRUE(test_env::waitUntil([&] { return result->done; }));
    // The test sets no guide colour, so the one expected below is the page's default, returned
    // unchanged.
    ASSERT_TRUE(result->value.has_value());
    // The spacing chosen for lines is still returned with blank paper.
    EXPECT_EQ(*result->value, (PaperSettings{PaperStyle::blank, 0xFFFFF5D6, 0xFFD9E0DD, 40}));
}

TEST_F(InkControls, PaperDialogPicksColoursThroughTheColourDialogAndPreviewsThem)
{
    NotePage page;
    page.paper = PaperStyle::dots;
    // A thick horizontal stroke across the middle of the page's width, near the top, so that the
    // low preview shows it and a sample at half width hits it.
    auto stroke = std::make_shared<InkStroke>();
    stroke->points = {QPointF(100, 60), QPointF(700, 60)};
    stroke->width = 12;
    stroke->color = 0xFFB74848;
    page.strokes = {stroke};
    auto result = openPaper(page);
    ASSERT_NE(paper(), nullptr);
    auto *preview = find<QWidget>(QStringLiteral("paper-preview"));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->height(), 155);

    // The preview is the page drawn by the page painter at the preview's width.
    auto previewMatchesPainter = [&](quint32 paperColor) {
        const QImage shown = preview->grab().toImage();
        // As large as the grabbed preview and not as the page: what the painter draws below that
        // height is cut off, as in the preview.
        QImage expected(shown.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        QPainter p(&expected);
        PagePainterOptions o;
        // Just the paper colour is passed on; both calls of this check come before the guide
        // colour is changed.
        o.paperColor = paperColor;
        PagePainter(page.size(), paper()->settings().paper, page.strokes, o)
            .paint(p, QSizeF(preview->width(), page.height * preview->width() / page.width));
        p.end();
        // Inside the border: the page's paper and the stroke across its top.
        const qreal scale = preview->width() / page.width;
        // One point on the stroke and two on the paper. Page positions are scaled first: at half
        // size, the stroke's y of 60 becomes 30.
        for (const QPoint at : {QPoint(preview->width() / 2, int(60 * scale)), QPoint(5, 100), QPoint(200, 140)})
            if (!near(shown.pixelColor(at), expected.pixelColor(at), 6))
                return false;
        // Compares the stroke's pixel with its own colour too. Without this, the check would pass
        // if both images lacked the stroke.
        return near(shown.pixelColor(QPoint(preview->width() / 2, int(60 * scale))), QColor(0xB7, 0x48, 0x48), 30);
    };
    EXPECT_TRUE(previewMatchesPainter(0xFFFFFEFA));

    // Cancelling the picker keeps the colour.
    click(find<Pressable>(QStringLiteral("paper-color")));
    ASSERT_NE(find<InkColorDialog>(QStringLiteral("ink-color-content")), nullptr);
    EXPECT_EQ(find<InkColorDialog>(QStringLiteral("ink-color-content"))->swatches().size(), 13); // 6 paper + 8 ink, white in both
    click(find<AppButton>(QStringLiteral("ink-color-cancel")));
    QTest::qWait(10);
    EXPECT_EQ(paper()->settings().paperColor, 0xFFFFFEFAu);

    // Picking one replaces it, and the preview follows.
    click(find<Pressable>(QStringLiteral("paper-color")));
    InkColorDialog *picker = find<InkColorDialog>(QStringLiteral("ink-color-content"));
    ASSERT_NE(picker, nullptr);
    // Offered colours come before the ink colours, so index 3 is the fourth paper colour.
    click(picker->swatches()[3]); // E8F2ED
    click(find<AppButton>(QStringLiteral("ink-color-use")));
    ASSERT_TRUE(test_env::waitUntil([&] { return paper()->settings().paperColor == 0xFFE8F2ED; }));
    EXPECT_TRUE(previewMatchesPainter(0xFFE8F2ED));

    // The guide colour too, from the guide list.
    click(find<Pressable>(QStringLiteral("guide-color")));
    // The pointer from before belongs to the closed dialog, so the new one has to be looked up
    // again.
    picker = find<InkColorDialog>(QStringLiteral("ink-color-content"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->swatches()[3]->color(), 0xFF57656Cu);
    click(picker->swatches()[3]);
    click(find<AppButton>(QStringLiteral("ink-color-use")));
    ASSERT_TRUE(test_env::waitUntil([&] { return paper()->settings().guideColor == 0xFF57656C; }));

    click(find<AppButton>(QStringLiteral("paper-apply")));
    ASSERT_TRUE(test_env::waitUntil([&] { return result->done; }));
    // The spacing of 28 is the page's default, since the test sets none.
    EXPECT_EQ(*result->value, (PaperSettings{PaperStyle::dots, 0xFFE8F2ED, 0xFF57656C, 28}));
    // The page itself is untouched until the caller applies the result.
    EXPECT_EQ(page.paperColor, 0xFFFFFEFAu);
}

TEST_F(InkControls, PaperDialogCancelReturnsNothing)
{
    NotePage page;
    auto result = openPaper(page);
    // Makes a change first, so that the cancel has something to discard.
    click(find<Pressable>(QStringLiteral("paper-grid")));
    click(find<AppButton>(QStringLiteral("paper-cancel")));
    ASSERT_TRUE(test_env::waitUntil([&] { return result->done; }));
    EXPECT_FALSE(result->value.has_value());
}

// ---- eraser glyph -------------------------------------------------------------------

TEST_F(InkControls, EraserIconDrawsItsGlyphInTheIconColour)
{
    auto *icon = place(new EraserIcon, QRect(10, 10, 24, 24));
    EXPECT_EQ(icon->size(), QSize(24, 24));
    EXPECT_EQ(icon->color(), theme::current().iconColor);
    // On the base line from (8, 20) to (22, 20), and not in the empty top-left corner.
    EXPECT_TRUE(colorNear(pixel(icon, QPoint(15, 20)), icon->color(), 60));
    EXPECT_TRUE(colorNear(pixel(icon, QPoint(2, 2)), AppColors::light().background));
    // The second sample at the same point shows that setting a colour also repaints the icon.
    icon->setColor(Qt::red);
    EXPECT_TRUE(colorNear(pixel(icon, QPoint(15, 20)), Qt::red, 60));

    // Scaled with its size.
    QImage big(48, 48, QImage::Format_ARGB32);
    big.fill(Qt::white);
    QPainter p(&big);
    // Draws the glyph without a widget. Coordinates double from the 24 grid to 48, so the base
    // line point (15, 20) is now (30, 40), and (30, 20) stands for (15, 10).
    EraserIcon::paintGlyph(p, QSizeF(48, 48), Qt::black);
    p.end();
    EXPECT_TRUE(colorNear(big.pixelColor(30, 40), Qt::black, 80));
    EXPECT_TRUE(colorNear(big.pixelColor(30, 20), Qt::white, 10)); // inside the outline, not filled
}

} // namespace
