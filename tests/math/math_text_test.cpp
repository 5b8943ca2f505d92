/*
 * Checks the math text code from parsing up to saving an edited transcript. Tables of cases cover
 * the functions that split markdown into blocks and runs and insert templates at a selection,
 * while widget tests measure lines, formulas and the keyboard in a window. Keyboard and field meet
 * only in a shared TextController: a key changes its text, and the field shows the result. The
 * editor tests add a store on disk, a controller and a navigator; open() must run first, and it
 * starts a coroutine that waits for the editor and writes the saved text into the page.
 */
#include "math/formula_corpus.h"
#include "math/latex_editor.h"
#include "math/math_text.h"
#include "math/tex_layout.h"

#include "app_language.h"
#include "controller.h"
#include "storage.h"
#include "support/library_samples.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "ui/app_space.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/choice_chip.h"
#include "ui/components/pressable.h"
#include "ui/components/text_controller.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "ui/widget_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

using Block = MathMarkdown::Block;

// ---------------------------------------------------------------- markdown

TEST(MathMarkdownBlocks, LinesHeadingsBulletsAndDisplayFormulas)
{
    // Leading blanks of a line go but trailing ones stay, so "uno $$x^2$$ dos" gives "uno " and
    // "dos". The text of a display block keeps its own line breaks, and headings and bullets lose
    // their marks.
    const struct {
        const char *name;
        QString text;
        QList<Block> blocks;
    } cases[] = {
        {"a display formula between two words", QStringLiteral("uno $$x^2$$ dos"),
         {{Block::line, QStringLiteral("uno ")}, {Block::display, QStringLiteral("x^2")}, {Block::line, QStringLiteral("dos")}}},
        {"a display formula over several lines", QStringLiteral("$$\na\n+ b\n$$"),
         {{Block::display, QStringLiteral("\na\n+ b\n")}}},
        {"blank lines are dropped, leading blanks removed", QStringLiteral("  uno\n   \n\n\tdos"),
         {{Block::line, QStringLiteral("uno")}, {Block::line, QStringLiteral("dos")}}},
        {"one to six # and a blank make a heading", QStringLiteral("# Uno\n###### Seis\n####### Siete\n#Pegado"),
         {{Block::heading, QStringLiteral("Uno")}, {Block::heading, QStringLiteral("Seis")},
          {Block::line, QStringLiteral("####### Siete")}, {Block::line, QStringLiteral("#Pegado")}}},
        {"- and * with a blank make a bullet", QStringLiteral("- uno\n* dos\n-tres\n*cuatro"),
         {{Block::bullet, QStringLiteral("uno")}, {Block::bullet, QStringLiteral("dos")},
          {Block::line, QStringLiteral("-tres")}, {Block::line, QStringLiteral("*cuatro")}}},
        {"bold marks are dropped", QStringLiteral("es **muy** importante\n- **punto**"),
         {{Block::line, QStringLiteral("es muy importante")}, {Block::bullet, QStringLiteral("punto")}}},
        {"an unclosed display formula stays text", QStringLiteral("$$x"), {{Block::line, QStringLiteral("$$x")}}},
    };
    for (const auto &c : cases) {
        const QList<Block> got = MathMarkdown::blocks(c.text);
        // Equal sizes are required before the loop indexes both lists. A mismatch ends the whole
        // test, so the cases after it do not run.
        ASSERT_EQ(got.size(), c.blocks.size()) << c.name;
        for (int i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].kind, c.blocks[i].kind) << c.name << " block " << i;
            EXPECT_EQ(got[i].text, c.blocks[i].text) << c.name << " block " << i;
        }
    }
}

TEST(MathMarkdownRuns, InlineFormulasAndEscapedDollars)
{
    using math_text::Run;
    // A formula run holds the text between its dollars, while a fallback run keeps the dollars,
    // since it is shown as typed. An escaped dollar keeps its backslash in the plain run.
    const struct {
        const char *name;
        QString line;
        QList<std::pair<Run::Kind, QString>> runs;
    } cases[] = {
        {"text and a formula", QStringLiteral("sea $x^2$ positivo"),
         {{Run::plain, QStringLiteral("sea ")}, {Run::formula, QStringLiteral("x^2")}, {Run::plain, QStringLiteral(" positivo")}}},
        {"an escaped dollar opens nothing and keeps its backslash", QStringLiteral("cuesta \\$5 y $y$"),
         {{Run::plain, QStringLiteral("cuesta \\$5 y ")}, {Run::formula, QStringLiteral("y")}}},
        {"an escaped dollar closes nothing", QStringLiteral("$a\\$ b$"),
         {{Run::plain, QStringLiteral("$a\\$ b$")}}},
        {"a formula that does not parse shows as its text", QStringLiteral("mal: $\\frac{1$"),
         {{Run::plain, QStringLiteral("mal: ")}, {Run::fallback, QStringLiteral("$\\frac{1$")}}},
        {"two formulas", QStringLiteral("$a$$b$"), {{Run::formula, QStringLiteral("a")}, {Run::formula, QStringLiteral("b")}}},
    };
    for (const auto &c : cases) {
        const QList<Run> got = math_text::splitLine(c.line, math_text::readingStyle());
        ASSERT_EQ(got.size(), c.runs.size()) << c.name;
        for (int i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].kind, c.runs[i].first) << c.name << " run " << i;
            EXPECT_EQ(got[i].text, c.runs[i].second) << c.name << " run " << i;
            // A layout exists exactly for the runs that typeset; plain and fallback runs must have
            // a null one.
            EXPECT_EQ(got[i].kind == Run::formula, got[i].layout != nullptr) << c.name;
        }
    }
}

class MathTextTest : public UiTest {};

TEST_F(MathTextTest, MarkdownShowsLinesFormulasAndFallbacks)
{
    auto *md = place(new MathMarkdown(QStringLiteral("# Tema\nuno $$\\frac{a}{b}$$ dos\n- punto $x$\nmal $\\frac{1$")),
                     QRect(0, 0, 500, 500));
    settle();
    const QList<const MathLine *> lines = md->lines();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0]->style().font.weight(), math_text::headingStyle().font.weight());
    EXPECT_EQ(lines[0]->shownText(), QStringLiteral("Tema"));
    EXPECT_EQ(lines[1]->style().font.weight(), math_text::readingStyle().font.weight());
    const QList<Formula *> formulas = md->displayFormulas();
    ASSERT_EQ(formulas.size(), 1);
    EXPECT_TRUE(formulas[0]->isDisplay());
    EXPECT_TRUE(formulas[0]->isTypeset());
    // The display formula stands between the two words' lines, each line 4 px above the next block.
    EXPECT_EQ(md->blockRect(1).bottom() + 1 + 4, md->blockRect(2).top());
    EXPECT_EQ(formulas[0]->geometry(), md->blockRect(2));
    // QRect::bottom() is the last row inside the rectangle, so one more gives the first row below
    // it. Unlike a line, the display formula has no 4 px gap after it.
    EXPECT_EQ(md->blockRect(2).bottom() + 1, md->blockRect(3).top());
    EXPECT_TRUE(lines[3]->isBullet());
    // shownText() puts each formula between angle brackets and starts a bullet with its dot and
    // two blanks, which lets a test compare a drawn line as a string.
    EXPECT_EQ(lines[3]->shownText(), QStringLiteral("•  punto ⟨x⟩"));
    // The fallback is the last run because the plain "mal " comes before it.
    const math_text::Run bad = lines[4]->runs().last();
    EXPECT_EQ(bad.kind, math_text::Run::fallback);
    EXPECT_EQ(bad.text, QStringLiteral("$\\frac{1$"));

    // Another text keeps the display formulas that stay.
    md->setText(QStringLiteral("otra $$\\frac{a}{b}$$ y $$x$$"));
    ASSERT_EQ(md->displayFormulas().size(), 2);
    // The same pointer means that the widget for the unchanged fraction was kept, not rebuilt;
    // only "x" needed a new one.
    EXPECT_EQ(md->displayFormulas()[0], formulas[0]);
}

TEST_F(MathTextTest, LinesWrapTextAndFormulasTogether)
{
    const QString text = QStringLiteral("La derivada de $x^2$ es $2x$ y la integral de $\\frac{1}{x}$ es $\\ln|x| + C$, "
                                        "como se vio en clase.");
    // The line is measured without a window or a parent: its count and height depend only on the
    // runs, the style and the width passed in.
    const MathLine line(math_text::splitLine(text, math_text::readingStyle()), math_text::readingStyle());
    EXPECT_EQ(line.lineCountForWidth(900), 1);
    EXPECT_NEAR(line.heightForWidth(900), math_text::readingStyle().lineHeight, 1);
    // How much fits into 160 px depends on the font's metrics, so the test asks for a lower bound
    // here and not for an exact count.
    EXPECT_GE(line.lineCountForWidth(160), 4);
    // A formula and the comma after it stay together.
    const MathLine comma(math_text::splitLine(QStringLiteral("aaaa $x$, b"), math_text::readingStyle()),
                         math_text::readingStyle());
    // At a width of 1 the line breaks wherever it may, so the count equals the number of pieces
    // that cannot be split.
    EXPECT_EQ(comma.lineCountForWidth(1), 3); // "aaaa", "x,", "b"
    // A line with a fraction is taller than a plain line.
    const MathLine tall(math_text::splitLine(QStringLiteral("$\\dfrac{a}{b}$"), math_text::readingStyle()),
                        math_text::readingStyle());
    EXPECT_GT(tall.heightForWidth(900), math_text::readingStyle().lineHeight);
    // A bullet wraps in the width after its dot.
    const MathLine bullet(math_text::splitLine(text, math_text::readingStyle()), math_text::readingStyle(), true);
    // The dot takes some of the width, so a bullet can need more lines than the same text without
    // one, but not fewer.
    EXPECT_GE(bullet.lineCountForWidth(300), line.lineCountForWidth(300));
}

TEST_F(MathTextTest, FormulaSizeStyleAndFallback)
{
    TextStyle body = math_text::readingStyle();
    body.font.setPixelSize(14);
    body.color = QColor(Qt::red);
    auto *f = place(new Formula(QStringLiteral("x^2"), false, body), QRect(0, 0, 200, 60));
    EXPECT_TRUE(f->isTypeset());
    // Formulas are set 5 percent larger than the text around them: 14 px gives 14.7, and the
    // default style of 17 px gives 17.85.
    EXPECT_DOUBLE_EQ(f->pixelSize(), 14 * 1.05);
    EXPECT_DOUBLE_EQ(Formula(QStringLiteral("x"), false).pixelSize(), 17 * 1.05);
    TextStyle none = body;
    none.font = QFont(); // a style without a pixel size
    none.font.setPointSize(12);
    // QFont::pixelSize() is -1 when only a point size is set, so it cannot be scaled directly. The
    // expected 16 equals 12 pt at 96 dots per inch, 12 × 96 / 72.
    EXPECT_DOUBLE_EQ(math_text::formulaPixelSize(none), 16 * 1.05);

    auto *bad = place(new Formula(QStringLiteral(" \\frac{1 "), true), QRect(0, 60, 300, 60));
    EXPECT_FALSE(bad->isTypeset());
    // Text that does not parse is shown untrimmed, with its delimiters put back: two dollars on
    // each side for a display formula, one for an inline one.
    EXPECT_EQ(bad->shownText(), QStringLiteral("$$ \\frac{1 $$"));
    auto *badInline = place(new Formula(QStringLiteral("\\frac{1"), false), QRect(0, 120, 300, 60));
    EXPECT_EQ(badInline->shownText(), QStringLiteral("$\\frac{1$"));
    EXPECT_EQ(math_text::fallbackStyle(body).font.family(), AppType::code().font.family());
    EXPECT_EQ(math_text::editorStyle().font.family(), AppType::code().font.family());

    // A wide display formula scrolls in its strip instead of overflowing.
    auto *wide = place(new Formula(QStringLiteral("x_1 + x_2 + x_3 + x_4 + x_5 + x_6 + x_7 + x_8 + x_9 + x_{10}"), true),
                       QRect(0, 200, 120, 80));
    settle();
    ASSERT_NE(wide->strip(), nullptr);
    // A maximum above 0 means that the content is wider than the viewport. The range is known only
    // after layout, hence the settle() before it.
    EXPECT_GT(wide->strip()->horizontalScrollBar()->maximum(), 0);
    EXPECT_LE(wide->width(), 120);
}

// ---------------------------------------------------------------- inserting

TEST(InsertLatex, TemplatesAtTheSelection)
{
    // The new caret is the start of the selection plus the marker's place in the template, or plus
    // the template's length if there is no marker. Replacing "12" in {4, 6} by "\sqrt{|}" gives 4
    // + 6 = 10, and "\cdot " at 1 gives 1 + 6 = 7. A default selection is invalid and stands for
    // the end of the text.
    const struct {
        const char *name;
        QString text;
        TextSelection selection;
        QString latexTemplate;
        QString result;
        int caret;
    } cases[] = {
        {"a/b in a field that never had a caret", QString(), {}, QStringLiteral("\\frac{|}{}"),
         QStringLiteral("\\frac{}{}"), 6},
        {"|x|: the caret after the left delimiter", QString(), {}, QStringLiteral("\\left|| \\right|"),
         QStringLiteral("\\left| \\right|"), 6},
        {"· has no marker: the caret after its blank", QStringLiteral("a"), TextSelection::collapsed(1),
         QStringLiteral("\\cdot "), QStringLiteral("a\\cdot "), 7},
        {"a selection is replaced", QStringLiteral("x = 12 + 3"), TextSelection{4, 6},
         QStringLiteral("\\sqrt{|}"), QStringLiteral("x = \\sqrt{} + 3"), 10},
        {"a backwards selection is the same range", QStringLiteral("x = 12 + 3"), TextSelection{6, 4},
         QStringLiteral("\\sqrt{|}"), QStringLiteral("x = \\sqrt{} + 3"), 10},
        {"never a caret: at the end of the text", QStringLiteral("sea "), {}, QStringLiteral("$|$"),
         QStringLiteral("sea $$"), 5},
        {"at the caret in the middle", QStringLiteral("ab"), TextSelection::collapsed(1),
         QStringLiteral("^{|}"), QStringLiteral("a^{}b"), 3},
        {"a display block on its own lines", QStringLiteral("x"), TextSelection::collapsed(1),
         QStringLiteral("\n$$|$$\n"), QStringLiteral("x\n$$$$\n"), 4},
    };
    for (const auto &c : cases) {
        TextController controller(c.text);
        controller.setSelection(c.selection);
        math_text::insertLatex(controller, c.latexTemplate);
        EXPECT_EQ(controller.text(), c.result) << c.name;
        EXPECT_EQ(controller.selection(), TextSelection::collapsed(c.caret)) << c.name;
    }
    // A bar that belongs to a delimiter is not the marker. In "\left|| \right|" the bar at 5 is
    // the delimiter and the one at 6 marks the caret, the same place as in "\left(|\right)".
    EXPECT_EQ(math_text::caretMarker(QStringLiteral("\\left(|\\right)")), 6);
    EXPECT_EQ(math_text::caretMarker(QStringLiteral("\\infty ")), -1);
}

// ---------------------------------------------------------------- keyboard

TEST(LatexKeyboardTable, SixGroupsOf57Keys)
{
    // Order matters as much as the counts: other tests click keys and chips by their index in this
    // table, and code elsewhere compares the group name "Bloques".
    const QList<math_text::LatexGroup> &t = math_text::keyboardTable();
    const QStringList names = {QStringLiteral("Básico"), QStringLiteral("Cálculo"), QStringLiteral("Griegas"),
                               QStringLiteral("Física"), QStringLiteral("Matrices"), QStringLiteral("Bloques")};
    const QList<int> counts = {14, 13, 15, 9, 4, 2};
    // The loop below indexes t up to 5, so a shorter table has to stop the test here.
    ASSERT_EQ(t.size(), 6);
    int total = 0;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(t[i].name, names[i]);
        EXPECT_EQ(t[i].keys.size(), counts[i]) << names[i].toStdString();
        total += int(t[i].keys.size());
    }
    EXPECT_EQ(total, 57);
    // These labels are a letter followed by a combining mark, an arrow above and a macron, written
    // as escapes because the marks are hard to tell apart in source.
    EXPECT_EQ(t[3].keys[0].label, QStringLiteral("v\u20D7"));
    EXPECT_EQ(t[3].keys[5].label, QStringLiteral("x\u0304"));
    EXPECT_EQ(t[5].keys[1].latexTemplate, QStringLiteral("\n$$|$$\n"));
}

// Every template, marker removed, typesets: the blocks through the markdown,
// the others inside "$…$"; and with a letter where the caret goes.
TEST(LatexKeyboardTable, EveryTemplateTypesets)
{
    const QList<math_text::LatexGroup> &t = math_text::keyboardTable();
    for (const math_text::LatexGroup &g : t) {
        for (const math_text::LatexKey &k : g.keys) {
            // The empty string is the template as it stands right after a key press; the "x" is
            // the same template once something has been typed at the caret.
            for (const QString &filled : {QString(), QStringLiteral("x")}) {
                QString text = k.latexTemplate;
                const int at = math_text::caretMarker(text);
                if (at >= 0)
                    text = text.left(at) + filled + text.mid(at + 1);
                // The "Bloques" templates contain their own dollars; another pair around them
                // would change what they parse to.
                if (g.name != QLatin1String("Bloques"))
                    text = QLatin1Char('$') + text + QLatin1Char('$');
                for (const Block &b : MathMarkdown::blocks(text)) {
                    if (b.kind == Block::display) {
                        // The blocks keep their line breaks, so the text is trimmed before it goes
                        // straight to the typesetter, without a widget.
                        EXPECT_TRUE(tex::typeset(b.text.trimmed(), true, 18)->ok) << text.toStdString();
                        continue;
                    }
                    // Only a fallback run counts as a failure here, so plain text is allowed
                    // beside the formulas.
                    for (const math_text::Run &r : math_text::splitLine(b.text, math_text::readingStyle()))
                        EXPECT_NE(r.kind, math_text::Run::fallback) << k.label.toStdString() << ": " << text.toStdString();
                }
                if (g.name != QLatin1String("Bloques")) {
                    const QList<math_text::Run> runs =
                        math_text::splitLine(text, math_text::readingStyle());
                    // For the other groups the check is stricter: the whole template must come out
                    // as a single formula run, with no piece of it left over as plain text.
                    ASSERT_EQ(runs.size(), 1) << text.toStdString();
                    EXPECT_EQ(runs[0].kind, math_text::Run::formula) << text.toStdString();
                }
            }
        }
    }
}

TEST_F(MathTextTest, KeyboardInsertsIntoTheFieldAtItsCaret)
{
    // Field and keyboard are given the same controller and do not know each other, so whatever a
    // key inserts reaches the field through it.
    TextController controller(QStringLiteral("y = "));
    AppTextField::Fields f;
    f.controller = &controller;
    f.label = QStringLiteral("Texto con LaTeX");
    f.maxLines = 4;
    auto *field = place(new AppTextField(f), QRect(10, 10, 500, 140));
    auto *keyboard = place(new LatexKeyboard(&controller), QRect(10, 160, 600, 200));
    settle();
    EXPECT_FALSE(controller.selection().isValid()); // the field never had a caret

    // Finds a key by its index within the group now shown, so the same index means another key
    // after a different chip is chosen.
    auto key = [&](int index) {
        auto *k = shownChild<Pressable>(keyboard, QStringLiteral("latex-key-%1").arg(index));
        EXPECT_NE(k, nullptr);
        return k;
    };
    // "|x|" into the field that never had a caret: at the end.
    Pressable *abs = key(13);
    // The tooltip is the template without its caret marker.
    EXPECT_EQ(abs->toolTip(), QStringLiteral("\\left| \\right|"));
    QTest::mouseClick(abs, Qt::LeftButton);
    settle();
    EXPECT_EQ(field->text(), QStringLiteral("y = \\left| \\right|"));
    auto *edit = qobject_cast<QPlainTextEdit *>(field->editor());
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->hasFocus());
    // "y = " is 4 long and the marker sits at 6 in the template, which gives 10.
    EXPECT_EQ(edit->textCursor().position(), 10);
    // Typing goes on at the caret; the next key lands there.
    QTest::keyClicks(edit, QStringLiteral("x"));
    EXPECT_EQ(controller.text(), QStringLiteral("y = \\left|x \\right|"));
    QTest::mouseClick(key(1), Qt::LeftButton); // x²
    settle();
    EXPECT_EQ(controller.text(), QStringLiteral("y = \\left|x^{} \\right|"));
    // Typing "x" moved the caret from 10 to 11, and the marker in "^{|}" is at 2, so the caret
    // ends at 13, between the braces.
    EXPECT_EQ(edit->textCursor().position(), 13);
    // A selection made in the field is replaced.
    QTextCursor c = edit->textCursor();
    c.setPosition(0);
    // KeepAnchor leaves the anchor at 0 while the position moves to 1, which selects the "y".
    c.setPosition(1, QTextCursor::KeepAnchor);
    edit->setTextCursor(c);
    EXPECT_EQ(controller.selection(), (TextSelection{0, 1}));
    QTest::mouseClick(key(5), Qt::LeftButton); // ·
    settle();
    // The blank after "\cdot" comes from the template and the next one was already in the text,
    // hence two in a row.
    EXPECT_EQ(controller.text(), QStringLiteral("\\cdot  = \\left|x^{} \\right|"));
    EXPECT_EQ(edit->textCursor().position(), 6);

    // The group chips: "Básico" first, translated, one chosen at a time.
    auto *chip = shownChild<ChoiceChip>(keyboard, QStringLiteral("latex-group-2"));
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->shownLabel(), QStringLiteral("Griegas"));
    EXPECT_TRUE(shownChild<ChoiceChip>(keyboard, QStringLiteral("latex-group-0"))->isSelected());
    QTest::mouseClick(chip, Qt::LeftButton);
    settle();
    EXPECT_EQ(keyboard->chosenGroup(), 2);
    EXPECT_TRUE(chip->isSelected());
    EXPECT_FALSE(shownChild<ChoiceChip>(keyboard, QStringLiteral("latex-group-0"))->isSelected());
    EXPECT_EQ(key(14)->toolTip(), QStringLiteral("\\Omega "));
    app_language::appLanguage().setValue(QStringLiteral("en"));
    settle();
    // The chip found before the switch is read again, so it must have changed its own label; the
    // name in the table stays Spanish.
    EXPECT_EQ(chip->shownLabel(), QStringLiteral("Greek"));
}

TEST_F(MathTextTest, TheGroupStripsScrollBarCoversNoChip)
{
    TextController controller;
    // Narrower than the chips the bar shows below them; wide, there is none
    // and no room is kept for it.
    for (const int width : {360, 1000}) {
        SCOPED_TRACE(width);
        auto *keyboard = place(new LatexKeyboard(&controller), QRect(10, 10, width, 200));
        settle();
        auto *strip = shownChild<QScrollArea>(keyboard, QStringLiteral("latex-groups"));
        ASSERT_NE(strip, nullptr);
        const QScrollBar *bar = strip->horizontalScrollBar();
        const bool scrolls = width == 360;
        EXPECT_EQ(bar->isVisible(), scrolls);
        // Scroll bar and chips have different parents, so both are mapped to the strip's
        // coordinates before they are compared.
        const QRect barRect(bar->mapTo(strip, QPoint()), bar->size());
        const QList<ChoiceChip *> chips = strip->findChildren<ChoiceChip *>();
        ASSERT_EQ(chips.size(), 6);
        for (const ChoiceChip *chip : chips) {
            const QRect inStrip(chip->mapTo(strip, QPoint()), chip->size());
            // Whole in height (the viewport cuts them only sideways, on purpose).
            const QRect view = strip->viewport()->geometry();
            EXPECT_GE(inStrip.top(), view.top()) << chip->objectName().toStdString();
            EXPECT_LE(inStrip.bottom(), view.bottom()) << chip->objectName().toStdString();
            if (scrolls)
                EXPECT_FALSE(barRect.intersects(inStrip)) << chip->objectName().toStdString();
        }
        // When no bar is needed, the strip must be lower than a chip and a bar together, which
        // shows that it keeps no empty room for one.
        if (!scrolls)
            EXPECT_LT(strip->height(), chips[0]->QWidget::height() + bar->sizeHint().height());
        // Removes this round's keyboard so that the next width starts without it in the window.
        delete keyboard;
    }
}

// ---------------------------------------------------------------- editor

class LatexEditorTest : public UiTest {
protected:
    void TearDown() override
    {
        // The window goes first, while the controller still exists. Pending writes are then
        // flushed before the controller is destroyed, and the base class cleans up last. The
        // controller is null here if a test has already released it.
        window.reset();
        if (controller)
            wait_task::wait(controller->flush());
        controller.reset();
        UiTest::TearDown();
    }

    // A math notebook on a real store, the navigator in the window, and the
    // editor opened on the page's transcript.
    void open(int width)
    {
        library = test_env::freshDir(QStringLiteral("library"));
        Library lib;
        NotebookPtr book = library_samples::makeNotebook(QStringLiteral("Cálculo"), 1);
        book->kind = NotebookKind::math;
        book->pages[0]->math["transcript"] = "Sea $f(x) = x^2$.";
        // The book is a shared pointer, so it can still be used to reach the page after the
        // library has been moved into the controller.
        lib.notebooks.push_back(book);
        controller = std::make_unique<NotesController>(FileLibraryStore::at(library), std::move(lib));
        // Writes the starting notebook to disk, so a test that saves nothing still finds the first
        // transcript there.
        controller->changed();
        wait_task::wait(controller->flush());
        window->resize(width, 900);
        auto *home = new QWidget;
        nav = place(new core::Navigator(home), window->rect());
        settle();
        NotePagePtr page = book->pages[0];
        // The lambda captures nothing and gets everything as parameters. A coroutine copies its
        // parameters into its frame, while captures would live in the lambda object, which is gone
        // when open() returns and the editor is still waiting.
        auto task = [](QWidget *home, NotesController *ctl, NotePagePtr page, std::shared_ptr<int> done,
                       std::shared_ptr<std::optional<QString>> out) -> QCoro::Task<void> {
            const QString current = QString::fromStdString(std::string(page->math["transcript"].as_string()));
            std::optional<QString> saved = co_await math_text::editLatex(home, current, QStringLiteral("Transcripción"));
            *out = saved;
            // Only a saved text touches the page. An empty optional means that the user went back,
            // whereas a saved empty string would still be stored.
            if (saved) {
                page->math["transcript"] = saved->toStdString();
                ctl->changed(*page);
            }
            *done = 1;
        };
        // Both results are shared with the coroutine, so it can write to them after open() has
        // returned. done is set last, once the page has been updated.
        done = std::make_shared<int>(0);
        result = std::make_shared<std::optional<QString>>();
        (void)task(home, controller.get(), page, done, result);
        // A QCoro task runs at once up to its first suspension, so the editor is expected on top
        // of the navigator right after the call.
        editor = qobject_cast<LatexEditor *>(nav->top());
        ASSERT_NE(editor, nullptr);
        // Waits until the page transition is over, so that clicks and positions in the tests meet
        // the editor at its final place.
        ASSERT_TRUE(test_env::waitUntil([&] { return editor->isVisible() && !nav->isTransitioning(); }));
        settle();
    }
    QString storedTranscript()
    {
        // Flushes first and then loads through a second store on the same folder, so the answer
        // comes from disk and not from the controller's memory.
        wait_task::wait(controller->flush());
        Library again = wait_task::wait(FileLibraryStore::at(library)->load());
        // A readable text instead of an out-of-range access: the comparison in the test then fails
        // with a message that says what happened.
        if (again.notebooks.empty() || again.notebooks[0]->pages.empty())
            return QStringLiteral("(nothing stored)");
        return QString::fromStdString(std::string(again.notebooks[0]->pages[0]->math["transcript"].as_string()));
    }

    QString library;
    std::unique_ptr<NotesController> controller;
    // Plain pointers that open() sets anew on each call; they must not be used once the navigator
    // has been deleted.
    core::Navigator *nav = nullptr;
    LatexEditor *editor = nullptr;
    std::shared_ptr<int> done;
    std::shared_ptr<std::optional<QString>> result;
};

TEST_F(LatexEditorTest, TypingUpdatesThePreviewAndSaveReturnsTheText)
{
    open(1000);
    EXPECT_TRUE(editor->isWide());
    ASSERT_NE(editor->preview(), nullptr);
    EXPECT_EQ(editor->preview()->text(), QStringLiteral("Sea $f(x) = x^2$."));
    auto *edit = qobject_cast<QPlainTextEdit *>(editor->field()->editor());
    ASSERT_NE(edit, nullptr);
    QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, QPoint(400, 100)); // below the text: caret at its end
    settle();
    QTest::keyClicks(edit, QStringLiteral(" Entonces "));
    // Group 5 is "Bloques" and its key 0 inserts "$|$", leaving the caret between the dollars, so
    // the "f'(x)" typed next lands inside the formula.
    auto *chip = shownChild<ChoiceChip>(editor, QStringLiteral("latex-group-5"));
    QTest::mouseClick(chip, Qt::LeftButton); // "Bloques"
    QTest::mouseClick(shownChild<Pressable>(editor, QStringLiteral("latex-key-0")), Qt::LeftButton); // $…$
    settle();
    QTest::keyClicks(edit, QStringLiteral("f'(x)"));
    settle();
    EXPECT_EQ(editor->text(), QStringLiteral("Sea $f(x) = x^2$. Entonces $f'(x)$"));
    // The preview follows each keystroke.
    EXPECT_EQ(editor->preview()->text(), editor->text());
    const QList<const MathLine *> lines = editor->preview()->lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0]->shownText(), QStringLiteral("Sea ⟨f(x) = x^2⟩. Entonces ⟨f'(x)⟩"));
    // Without a name findChild() returns the first AppText it meets, so this check depends on the
    // preview's heading being found before any other label.
    auto *eyebrow = editor->findChild<AppText *>();
    ASSERT_NE(eyebrow, nullptr);
    EXPECT_EQ(eyebrow->shownText(), QStringLiteral("VISTA PREVIA"));

    QTest::mouseClick(shownChild<QWidget>(editor, QStringLiteral("latex-editor-save")), Qt::LeftButton);
    // The click only starts the way back; the coroutine finishes later, so the test waits for its
    // flag before reading result.
    ASSERT_TRUE(test_env::waitUntil([&] { return *done == 1; }));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, QStringLiteral("Sea $f(x) = x^2$. Entonces $f'(x)$"));
    EXPECT_EQ(storedTranscript(), QStringLiteral("Sea $f(x) = x^2$. Entonces $f'(x)$"));
}

TEST_F(LatexEditorTest, BackReturnsNoneAndNothingChanges)
{
    // 700 is below the limit of 900, so this also runs the narrow layout.
    open(700);
    auto *edit = qobject_cast<QPlainTextEdit *>(editor->field()->editor());
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("xyz"));
    QTest::mouseClick(shownChild<QWidget>(editor, QStringLiteral("latex-editor-back")), Qt::LeftButton);
    ASSERT_TRUE(test_env::waitUntil([&] { return *done == 1; }));
    // The typed "xyz" must be lost in both places: no value comes back, and the stored transcript
    // is the one open() wrote.
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(storedTranscript(), QStringLiteral("Sea $f(x) = x^2$."));
}

TEST_F(LatexEditorTest, WideFrom900)
{
    // The two widths on either side of the limit: 899 still stacks field and preview, while 900
    // puts them side by side and gives the field more lines.
    const struct {
        int width;
        bool wide;
        int maxLines;
    } cases[] = {{899, false, 10}, {900, true, 18}};
    for (const auto &c : cases) {
        open(c.width);
        EXPECT_EQ(editor->width(), c.width);
        EXPECT_EQ(editor->isWide(), c.wide) << c.width;
        EXPECT_EQ(editor->field()->fields().maxLines, c.maxLines) << c.width;
        EXPECT_EQ(editor->field()->fields().minLines, 6);
        // Side by side when wide, the preview below the field otherwise.
        const QWidget *card = shownChild<QWidget>(editor, QStringLiteral("latex-editor-preview"));
        ASSERT_NE(card, nullptr);
        const QPoint cardAt = card->mapTo(editor, QPoint(0, 0));
        const QPoint fieldAt = editor->field()->mapTo(editor, QPoint(0, 0));
        if (c.wide)
            EXPECT_GT(cardAt.x(), fieldAt.x() + editor->field()->width());
        else
            EXPECT_GT(cardAt.y(), fieldAt.y() + editor->field()->height());
        // The field grows with its text up to its most lines.
        const int six = editor->field()->height();
        // 30 lines exceed both limits, 10 and 18, so the field is at its greatest height; 40 lines
        // must not make it any higher.
        editor->controller()->setText(QStringLiteral("l\n").repeated(30));
        settle();
        const int most = editor->field()->height();
        EXPECT_GT(most, six);
        editor->controller()->setText(QStringLiteral("l\n").repeated(40));
        settle();
        EXPECT_EQ(editor->field()->height(), most);
        // Each line adds 24 px, so the growth is 4 × 24 = 96 when narrow and 12 × 24 = 288 when
        // wide.
        EXPECT_EQ(most - six, (c.maxLines - 6) * 24) << c.width;
        QTest::mouseClick(shownChild<QWidget>(editor, QStringLiteral("latex-editor-back")), Qt::LeftButton);
        ASSERT_TRUE(test_env::waitUntil([&] { return *done == 1; }));
        // TearDown() runs only once, after both cases, so each round clears away what open() made.
        // The window stays, because the next open() resizes it and places a new navigator in it.
        // The controller is flushed before it is released.
        window->hide();
        nav->deleteLater();
        settle();
        wait_task::wait(controller->flush());
        controller.reset();
        window->show();
    }
}

} // namespace
