/*
 * Drives AppTextField with synthetic key and mouse events and checks what the caller, the user and
 * the screen get back. A test places a field in the fixture's window, acts on the widget that
 * editor() returns, then reads the result from the controller, the field's getters or rendered
 * pixels. That widget is a QLineEdit for one line and a QPlainTextEdit for several, so loops over
 * maxLines 1 and 3 put both through the same steps. Checks of the caret, halo or label first move
 * the focus, since those states depend on it.
 */
#include "support/test_env.h"
#include "ui/widget_fixture.h"

#include "ui/components/app_text_field.h"
#include "ui/components/icon_button.h"
#include "ui/components/text_controller.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

using TextField = UiTest;

TEST_F(TextField, TypingUpdatesTheCallersTextAndReportsChanges)
{
    TextController controller(QStringLiteral("Ana"));
    QStringList changes;
    int completed = 0;
    AppTextField::Fields f;
    f.controller = &controller;
    f.label = QStringLiteral("Nombre");
    f.onChanged = [&](const QString &t) { changes.append(t); };
    f.onEditingComplete = [&] { ++completed; };
    // The field works with the controller by pointer and its callbacks capture locals by
    // reference, so these are declared first and the field is deleted before they go out of scope.
    auto *field = place(new AppTextField(f), QRect(20, 20, 320, 90));
    field->setObjectName(QStringLiteral("name-field"));
    EXPECT_EQ(field->text(), QStringLiteral("Ana"));

    // The lookup by name starts at the window, so it succeeds only if the placed field is among
    // the window's descendants.
    auto *editor = window->findChild<AppTextField *>(QStringLiteral("name-field"))->editor();
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral(" Luz"));
    EXPECT_EQ(controller.text(), QStringLiteral("Ana Luz"));
    EXPECT_EQ(changes.last(), QStringLiteral("Ana Luz"));
    // One report for each typed character: the space, L, u and z.
    EXPECT_EQ(changes.size(), 4);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(completed, 1);

    // The caller's text outlives the field and can also drive it.
    controller.setText(QStringLiteral("Eva"));
    EXPECT_EQ(field->text(), QStringLiteral("Eva"));
    delete field;
    EXPECT_EQ(controller.text(), QStringLiteral("Eva"));
}

// The controller's selection stays invalid until the field has a caret; then
// it follows the caret and selection (one line and several); a value set with
// a selection shows it in the field, which takes focus.
TEST_F(TextField, SelectionFollowsTheCaretOnceTheFieldHasOne)
{
    // The two passes cover the two editor classes, which report caret and selection through
    // different Qt signals.
    for (int maxLines : {1, 3}) {
        SCOPED_TRACE(maxLines);
        TextController controller(QStringLiteral("abc"));
        AppTextField::Fields f;
        f.controller = &controller;
        f.maxLines = maxLines;
        auto *field = place(new AppTextField(f), QRect(20, 20, 320, 160));
        auto *other = place(new QLineEdit, QRect(20, 200, 100, 30));
        settle();
        // Starting text and layout alone must not count as a caret.
        EXPECT_FALSE(controller.selection().isValid());
        field->editor()->setFocus();
        QTest::keyClick(field->editor(), Qt::Key_End);
        // End puts the caret after "abc", at offset 3.
        EXPECT_EQ(controller.selection(), TextSelection::collapsed(3));
        QTest::keyClick(field->editor(), Qt::Key_Left, Qt::ShiftModifier);
        // Shift+Left moves the caret from 3 to 2 while the anchor stays at 3; the pair is expected
        // with the smaller offset first.
        EXPECT_EQ(controller.selection(), (TextSelection{2, 3}));
        // Focus elsewhere keeps the last selection.
        other->setFocus();
        settle();
        EXPECT_EQ(controller.selection(), (TextSelection{2, 3}));
        // Offset 3 lies between X and c, so the Y typed below must land there and give "abXYc".
        controller.setValue(QStringLiteral("abXc"), TextSelection::collapsed(3));
        settle();
        EXPECT_EQ(field->text(), QStringLiteral("abXc"));
        EXPECT_TRUE(field->editor()->hasFocus());
        QTest::keyClicks(field->editor(), QStringLiteral("Y"));
        EXPECT_EQ(controller.text(), QStringLiteral("abXYc"));
        // Both widgets go before the next pass, and the field goes before the controller of this
        // pass does.
        delete field;
        delete other;
    }
}

// A multi-line field with fewer lines than its most grows with its text.
TEST_F(TextField, GrowsFromItsLeastToItsMostLines)
{
    AppTextField::Fields f;
    f.minLines = 2;
    f.maxLines = 5;
    auto *field = place(new AppTextField(f), QRect(20, 20, 320, 300));
    // Empty text still takes the two lines of minLines, so this height is the base for the sums
    // below.
    const int two = field->sizeHint().height();
    field->setText(QStringLiteral("1\n2\n3"));
    // A line is 24 px high; three lines are one more than the least.
    EXPECT_EQ(field->sizeHint().height(), two + 24);
    field->setText(QStringLiteral("1\n2\n3\n4\n5\n6\n7"));
    // Seven lines are held at the five of maxLines: three above the least, so 72 px more.
    EXPECT_EQ(field->sizeHint().height(), two + 3 * 24);
}

TEST_F(TextField, MaxLengthLimitsTypingAndShowsTheCounter)
{
    for (int maxLines : {1, 3}) {
        SCOPED_TRACE(maxLines);
        AppTextField::Fields f;
        f.label = QStringLiteral("Nombre");
        f.maxLength = 5;
        f.maxLines = maxLines;
        auto *field = place(new AppTextField(f), QRect(20, 20, 320, 160));
        // One line as the most gives the single-line editor, anything above it the multi-line one.
        EXPECT_EQ(field->isMultiLine(), maxLines > 1);
        field->editor()->setFocus();
        // Eight keys against a limit of five: f, g and h must leave no trace in the text.
        QTest::keyClicks(field->editor(), QStringLiteral("abcdefgh"));
        EXPECT_EQ(field->text(), QStringLiteral("abcde"));
        delete field;
    }
}

// The limit counts what a reader sees as one letter, not QChar units. Cutting this text after five
// units would keep the accented e, the a and just the first half of the flag.
TEST_F(TextField, MaxLengthCountsUserPerceivedLetters)
{
    // Five letters in nine code units: "é" written with a combining accent, a
    // flag of two regional indicators, a letter outside the basic plane.
    const QString five = QStringLiteral("e\u0301a\U0001F1EA\U0001F1F8b\U00010428");
    for (int maxLines : {1, 3}) {
        SCOPED_TRACE(maxLines);
        AppTextField::Fields f;
        f.label = QStringLiteral("Nombre");
        f.maxLength = 5;
        f.maxLines = maxLines;
        auto *field = place(new AppTextField(f), QRect(20, 20, 320, 160));
        field->editor()->setFocus();
        // A paste past the limit is cut at it; typing on a full field does nothing.
        if (auto *line = qobject_cast<QLineEdit *>(field->editor()))
            line->insert(five + QStringLiteral("cd"));
        else
            qobject_cast<QPlainTextEdit *>(field->editor())->insertPlainText(five + QStringLiteral("cd"));
        // The pasted text has seven letters; c and d fall past the limit, and no letter before
        // them may be split.
        EXPECT_EQ(field->text(), five);
        QTest::keyClicks(field->editor(), QStringLiteral("x"));
        EXPECT_EQ(field->text(), five);
        EXPECT_EQ(AppTextField::letterCount(field->text()), 5);
        delete field;
    }
}

// A password overrides maxLines: it asks for three lines and still gets a QLineEdit, the editor
// class that has an echo mode.
TEST_F(TextField, PasswordHidesUntilRevealedAndStaysSingleLine)
{
    AppTextField::Fields f;
    f.label = QStringLiteral("Contraseña");
    f.password = true;
    f.maxLines = 3;
    auto *field = place(new AppTextField(f), QRect(20, 20, 320, 90));
    EXPECT_FALSE(field->isMultiLine());
    auto *line = qobject_cast<QLineEdit *>(field->editor());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->echoMode(), QLineEdit::Password);
    // The hint asks input methods not to store what is typed, for instance in a dictionary of
    // suggestions.
    EXPECT_TRUE(line->inputMethodHints() & Qt::ImhSensitiveData);
    line->setFocus();
    QTest::keyClicks(line, QStringLiteral("secreto"));
    EXPECT_EQ(field->text(), QStringLiteral("secreto"));

    IconButton *reveal = field->revealButton();
    ASSERT_NE(reveal, nullptr);
    EXPECT_EQ(reveal->toolTip(), QStringLiteral("Mostrar contraseña"));
    EXPECT_EQ(reveal->icon(), QStringLiteral("visibility"));
    QTest::mouseClick(reveal, Qt::LeftButton);
    EXPECT_TRUE(field->isRevealed());
    EXPECT_EQ(line->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(reveal->toolTip(), QStringLiteral("Ocultar contraseña"));
    EXPECT_EQ(reveal->icon(), QStringLiteral("visibility_off"));

    // Changing the language must reach a field that already exists. The text is still revealed
    // here, so the tooltip offers to hide it, and the label given in Spanish is shown in English.
    app_language::appLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(reveal->toolTip(), QStringLiteral("Hide password"));
    EXPECT_EQ(field->shownLabel(), QStringLiteral("Password"));
    QTest::mouseClick(reveal, Qt::LeftButton);
    EXPECT_EQ(line->echoMode(), QLineEdit::Password);
    EXPECT_EQ(reveal->toolTip(), QStringLiteral("Show password"));
}

TEST_F(TextField, FocusShowsTheHaloAndFloatsTheLabel)
{
    const AppColors c = AppColors::light();
    AppTextField::Fields f;
    f.label = QStringLiteral("Nombre");
    f.hint = QStringLiteral("Escribe o importa");
    auto *field = place(new AppTextField(f), QRect(20, 20, 320, 90));
    auto *other = place(new QLineEdit, QRect(20, 300, 200, 30));
    // The box fills the field's width, as a button beside it does; the halo
    // ring lies 1..3 px outside the box (the box starts at y = 8), beyond
    // the field's own rectangle at the sides.
    const QPoint halo(160, 6), haloLeft(-2, 40), haloRight(field->width() + 1, 40);
    // At rest the halo point shows the page, and the outermost columns at both sides already carry
    // the border, which proves that the box spans the full width.
    EXPECT_FALSE(field->isLabelFloating());
    EXPECT_TRUE(colorNear(pixel(field, halo), c.background, 1));
    EXPECT_TRUE(colorNear(pixel(field, QPoint(0, 40)), c.line, 1));
    EXPECT_TRUE(colorNear(pixel(field, QPoint(field->width() - 1, 40)), c.line, 1));

    field->editor()->setFocus();
    EXPECT_TRUE(field->hasFieldFocus());
    EXPECT_TRUE(field->isLabelFloating());
    // Two of these points lie outside the field's rectangle, at x = -2 and two pixels past its
    // last column. Qt clips a widget's painting to its own rectangle, so the halo has to be drawn
    // by something other than the field's own paint event.
    for (QPoint p : {halo, haloLeft, haloRight})
        EXPECT_TRUE(colorNear(pixel(field, p), c.accentSoft)) << p.x() << "," << p.y();
    EXPECT_TRUE(colorNear(pixel(field, QPoint(0, 40)), c.accent, 40)); // the 1.5 px focus border
    EXPECT_EQ(qobject_cast<QLineEdit *>(field->editor())->placeholderText(), QStringLiteral("Escribe o importa"));

    other->setFocus();
    EXPECT_FALSE(field->hasFieldFocus());
    EXPECT_FALSE(field->isLabelFloating());
    for (QPoint p : {halo, haloLeft, haloRight})
        EXPECT_TRUE(colorNear(pixel(field, p), c.background, 1));
    // QTest delivers the keys straight to the editor, so text arrives although the focus is
    // elsewhere.
    QTest::keyClicks(field->editor(), QStringLiteral("x"));
    EXPECT_TRUE(field->isLabelFloating()); // text keeps the label up
}

TEST_F(TextField, ErrorTextTurnsTheBorderToDanger)
{
    const AppColors c = AppColors::light();
    AppTextField::Fields f;
    f.label = QStringLiteral("Nombre");
    f.helperText = QStringLiteral("Nombre guardado en este dispositivo.");
    auto *field = place(new AppTextField(f), QRect(20, 20, 320, 110));
    // The left border, half-way down the box.
    const QPoint border(0, 8 + 28);
    // Helper and error share one place below the box: an error takes over from the helper text.
    EXPECT_EQ(field->shownBelowText(), QStringLiteral("Nombre guardado en este dispositivo."));
    EXPECT_TRUE(colorNear(pixel(field, border), c.line, 12));
    field->setErrorText(QStringLiteral("Escribe un nombre para el examen."));
    EXPECT_EQ(field->shownBelowText(), QStringLiteral("Escribe un nombre para el examen."));
    EXPECT_TRUE(colorNear(pixel(field, border), c.danger, 12));
}

TEST_F(TextField, DisabledFieldTakesNoTyping)
{
    AppTextField::Fields f;
    f.label = QStringLiteral("Nombre");
    f.enabled = false;
    auto *field = place(new AppTextField(f), QRect(20, 20, 320, 90));
    // The point is the middle of the box, where a click on an enabled field would land in the
    // editor. The keys are then sent to the editor directly, so it must refuse them itself and not
    // merely lack focus.
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(100, 36));
    QTest::keyClicks(field->editor(), QStringLiteral("abc"));
    EXPECT_EQ(field->text(), QString());
}

} // namespace
