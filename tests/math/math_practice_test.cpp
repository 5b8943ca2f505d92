// Practice with similar exercises, "Mi error" and the check of one's own
// work, driven as a person would on a real store, signed in to a scripted
// study peer on loopback; and their screenshots under
// <build>/screenshots/math-practice/.
#include "math/math_study.h"

#include "account_service.h"
#include "app_language.h"
#include "controller.h"
#include "hash/stable_hash.h"
#include "screens/home/home_hooks.h"
#include "math/latex_editor.h"
#include "math/math_page_screen.h"
#include "math/math_text.h"
#include "storage.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/elided_label.h"
#include "ui/components/inline_message.h"
#include "ui/components/linear_progress.h"
#include "ui/components/segmented_pills.h"
#include "ui/components/status_pill.h"
#include "ui/components/text_button.h"
#include "ui/components/text_controller.h"
#include "ui/components/toggle_switch.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "ui/widget_fixture.h"

#include "support/test_env.h"
#include "support/tls_peer.h"
#include "support/wait_task.h"

#include <QComboBox>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using tls_peer::Reply;
using tls_peer::Request;
using tls_peer::ScriptedPeer;

namespace {

// The click is synthesised at the widget's centre. A null widget fails the test here, but the
// assertion returns from this helper alone, so the caller goes on to its next line.
void tap(QWidget *w)
{
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Parses JSON text that must hold an object at its top level. The fixtures below use it to build
// both page data and result cards.
json::Object obj(const QString &text) { return json::parse(text.toStdString()).as_object(); }

// The exercise that practice is based on: two steps and a result that itself contains "$". The
// request bodies expected further down are built from these exact strings, so a change here has to
// be carried over to them.
const QString kBase = QStringLiteral(
    R"({"title":"Ecuación lineal","statement":"Resuelve $2x + 3 = 11$.","unknown":"$x$","steps":[)"
    R"({"latex":"2x = 8","explanation":"Se resta $3$ en ambos lados.","origin":"notes"},)"
    R"({"latex":"x = 4","explanation":"Se divide entre $2$.","origin":"notes"}],"result":"$x = 4$","issues":[]})");

// Three practice exercises as the study server words them, numbered from first.
QByteArray practiceReply(int first)
{
    // For each n the equation is 3x + n = 4n, whose solution is x = n. With n = 2 that gives "3x +
    // 2 = 8", the step "3x = 6" and the result "x = 2". The number therefore tells which reply a
    // card came from.
    QStringList items;
    // Each arg() fills the lowest placeholder still left, at every place it occurs, so the order
    // of the four calls must follow %1 to %4.
    for (int n = first; n < first + 3; ++n)
        items << QStringLiteral(R"({"title":"Práctica %1","statement":"Resuelve $3x + %1 = %2$.","givens":[],"unknown":"$x$",)"
                                R"("steps":[{"latex":"3x = %3","explanation":"Se resta $%1$.","origin":"ai"},)"
                                R"({"latex":"x = %4","explanation":"Se divide entre $3$.","origin":"ai"}],)"
                                R"("result":"$x = %4$","unitsCheck":"Sin unidades."})")
                     .arg(n)
                     .arg(n + 3 * n)
                     .arg(3 * n)
                     .arg(n);
    // Wrapped as the server sends it, with the payload under "result" beside the model name.
    return QStringLiteral(R"({"result":{"exercises":[%1]},"model":"m"})").arg(items.join(u',')).toUtf8();
}

class MathPracticeTest : public UiTest {
protected:
    // The order matters: the peer must be listening before the account is pointed at its address,
    // the certificate must be accepted before the first request, and the login must have finished
    // before a test sends a study request.
    void SetUp() override
    {
        UiTest::SetUp();
        // Removed before the login below, so that no session file from an earlier test is there
        // when this one signs in.
        QFile::remove(test_env::home() + QStringLiteral("/session.json"));
        home_hooks::requestSignInHook = nullptr;
        // The hook is shared by the whole process, so the previous one is kept here and put back
        // in TearDown.
        savedImage = math_data::mathPageImage();
        // Stands in for the real page image. It records which page was asked for in imaged and
        // returns a fixed data URL, so a request body that carries an image can be compared as
        // exact text.
        math_data::mathPageImage() = [this](NotePagePtr page) -> QCoro::Task<QString> {
            imaged = page;
            co_return QStringLiteral("data:image/png;base64,AA==");
        };
        // Login is answered directly and other targets outside /study/ get an empty object, so
        // neither uses up a prepared reply. Study requests take from replies in order, one each.
        // With the queue empty they get a 500 with its own sentence, so an unexpected request
        // shows up as an error rather than hanging.
        peer = std::make_unique<ScriptedPeer>([this](const Request &r) {
            if (r.target.endsWith("/login"))
                return Reply{200, R"({"token":"t1","user":{"id":"u1","status":"approved"}})", {}, 0};
            if (!r.target.contains("/study/"))
                return Reply{200, "{}", {}, 0};
            if (replies.isEmpty())
                return Reply{500, R"({"error":"Sin respuesta preparada."})", {}, 0};
            return replies.takeFirst();
        });
        AccountService &account = AccountService::instance();
        account.setBaseUrlForTests(peer->baseUrl());
        account.setCaCertificatesForTests({tls_peer::testCertificate().certificate});
        // Waited for here, so that every test body starts with the login done.
        wait_task::wait(account.login(QStringLiteral("ana"), QStringLiteral("clave")));

        // A fresh folder for each test keeps what one test saved out of the library the next one
        // loads.
        store = FileLibraryStore::at(test_env::freshDir(QStringLiteral("math-practice")) + QStringLiteral("/library"));
        controller = std::make_unique<NotesController>(store, wait_task::wait(store->load()));
        book = controller->addNotebook(QStringLiteral("Álgebra"), 0xFF336699, std::nullopt);
        // Set on the notebook directly after it is created. The tests then work on its first page,
        // which the new notebook already has.
        book->kind = NotebookKind::math;
        page = book->pages.front();
        page->title = QStringLiteral("Ecuaciones");
    }
    void TearDown() override
    {
        // The screens hold a reference to the controller, so they go first. The flush then
        // finishes pending saves while the store and the controller still exist, and the logout
        // comes while the peer can still answer.
        navigator.reset();
        math_data::mathPageImage() = savedImage;
        wait_task::wait(controller->flush());
        wait_task::wait(AccountService::instance().logout());
        UiTest::TearDown();
    }

    // Explains the page with the exercises given (a JSON list).
    void explain(const NotePagePtr &p, const QString &exercises)
    {
        // The transcript and the explanation's source come from the same text: source is the
        // fingerprint of this markdown, so the explanation belongs to the reading stored beside
        // it.
        const QString markdown = QStringLiteral("$2x + 3 = 11$");
        // The three values go in with a single arg() call, so a "%" sequence inside the exercises
        // would not be taken for another placeholder. The page's whole math object is replaced,
        // including any practice stored in it.
        p->math = obj(QStringLiteral(R"({"transcript":{"markdown":"%1","uncertainties":[],"inkRevision":0,"edited":true,"at":"x"},)"
                                     R"("explanation":{"source":"%2","general":true,"result":{"exercises":%3,"formulas":[]},"at":"x"}})")
                          .arg(markdown, stable_hash::fingerprint(markdown), exercises));
    }
    // Parsed anew on every call. Tests look up stored practice with a different but equal exercise
    // each time, so they depend on the practice key following from the content and not from the
    // object.
    MathItem baseItem() const { return MathItem{book, MathExercise::fromJson(obj(kBase)), page}; }

    void openWith(QWidget *screen, QSize size = QSize(900, 1300))
    {
        window->resize(size);
        // The new navigator is built before reset() deletes the old one with its screens. Pointers
        // to widgets of an earlier screen are dangling after this line.
        navigator.reset(place(new core::Navigator(new QWidget), QRect(QPoint(), size)));
        (void)navigator->push(screen);
        settle();
    }
    // Opens the study screen through its public entry point, then sets the tab directly and
    // rebuilds, so a test can start on any tab without tapping its way there. The pointer returned
    // is a child of the navigator and lasts until the next openWith or openStudy.
    MathStudyScreen *openStudy(const QString &tab, QSize size = QSize(900, 1300))
    {
        window->resize(size);
        navigator.reset(place(new core::Navigator(new QWidget), QRect(QPoint(), size)));
        (void)math_study::openMathStudy(navigator.get(), *controller);
        settle();
        auto *screen = navigator->findChild<MathStudyScreen *>();
        screen->_tab = tab;
        screen->rebuild();
        settle();
        return screen;
    }

    // Returns the first match that would be visible if the navigator itself were shown, so a
    // hidden widget of the same name is passed over. It gives nullptr when nothing matches or no
    // navigator exists yet, which lets tests use it to assert absence too.
    template<class W = QWidget>
    W *find(const QString &name) const
    {
        if (!navigator)
            return nullptr;
        for (W *w : navigator->findChildren<W *>(name))
            if (w->isVisibleTo(navigator.get()))
                return w;
        return nullptr;
    }
    int countShown(const QString &name) const
    {
        int n = 0;
        // isVisibleTo gives a bool, which adds 1 for a visible widget and 0 for a hidden one.
        for (QWidget *w : navigator->findChildren<QWidget *>(name))
            n += w->isVisibleTo(navigator.get());
        return n;
    }
    // The shown practice cards' statements, in order ("" for a revealed one).
    QStringList cards() const
    {
        QStringList out;
        // Cards are named by index from 0, and the first index without a visible card ends the
        // list. A revealed card still keeps its place as an empty string, so the positions in the
        // result match the card names.
        for (int i = 0;; ++i) {
            auto *card = find<AppCard>(QStringLiteral("math-practice-%1").arg(i));
            if (!card)
                return out;
            auto *statement = card->findChild<MathMarkdown *>(QStringLiteral("math-practice-statement"));
            out << (statement && statement->isVisibleTo(card) ? statement->text() : QString());
        }
    }
    // An empty string means that no such message is visible, so comparing with a sentence checks
    // both its presence and its words.
    QString errorText(const QString &name) const
    {
        auto *message = find<InlineMessage>(name);
        return message ? message->messageText()->text() : QString();
    }
    // Waits (on the condition, with a generous bound) until nothing is busy.
    bool waitIdle()
    {
        // Polls every practice screen and every check under the navigator for up to 30 seconds,
        // and returns false if one is still busy then. It relies on a tap marking the screen busy
        // before the tap returns; otherwise the first poll would find everything idle and end the
        // wait too early.
        const bool idle = QTest::qWaitFor([&] {
            for (const PracticeScreen *s : navigator->findChildren<PracticeScreen *>())
                if (s->_busy)
                    return false;
            for (const CheckWork *c : navigator->findChildren<CheckWork *>())
                if (c->state().busy)
                    return false;
            return true;
        }, 30000);
        // Lets the widgets rebuilt after the reply reach their final state before the caller looks
        // at them.
        settle();
        return idle;
    }
    // Matches on the end of the target, so the base path does not matter, and keeps the order in
    // which the requests arrived.
    QList<Request> sent(const char *path) const
    {
        QList<Request> out;
        for (const Request &r : peer->requests())
            if (r.target.endsWith(path))
                out << r;
        return out;
    }
    // Sets the field's whole text at once instead of sending key presses, replacing what was
    // there.
    void type(const QString &fieldName, const QString &text)
    {
        auto *field = find<AppTextField>(fieldName);
        ASSERT_TRUE(field);
        field->setText(text);
        settle();
    }

    std::unique_ptr<ScriptedPeer> peer;
    // Filled by a test before the tap that sends the request; the peer takes from the front.
    QList<Reply> replies;
    std::shared_ptr<FileLibraryStore> store;
    std::unique_ptr<NotesController> controller;
    NotebookPtr book;
    NotePagePtr page;
    // The page last handed to the image hook, or null if no image was asked for.
    NotePagePtr imaged;
    // Declared after the controller, so it is also destroyed before it, in the same order as in
    // TearDown.
    std::unique_ptr<core::Navigator> navigator;
    math_data::PageImage savedImage;
};

// The steps cover the shapes a result can have: complete, wrong, LaTeX without "ok" or comment,
// comment without LaTeX, and an entry that is not an object. firstError counts from 0, so 1 points
// at "x = 16".
const QString kPartial = QStringLiteral(
    R"({"verdict":"partial","steps":[{"ok":true,"latex":"2x = 8","comment":"Se resta 3."},)"
    R"({"ok":false,"latex":"x = 16","comment":"Debería ser $x = 4$: se divide entre 2."},)"
    R"({"latex":"Resultado: $x = 16$"},{"ok":true,"comment":"Solo texto."},"no es un paso"],)"
    R"("firstError":1,"correction":"Divide ambos lados entre $2$: $x = 4$."})");

} // namespace

// Follows one exercise through the life of its practice lists: creating, appending, revealing,
// switching between normal and harder, and reading both lists back from disk.
TEST_F(MathPracticeTest, createMoreHarderAndRevealOnStoredLists)
{
    explain(page, u'[' + kBase + u']');
    openWith(new PracticeScreen(*controller, baseItem()));
    EXPECT_EQ(find<MathMarkdown>(QStringLiteral("math-practice-base"))->text(), QStringLiteral("Resuelve $2x + 3 = 11$."));

    // Nothing stored: only the create button.
    EXPECT_TRUE(find(QStringLiteral("math-practice-create")));
    EXPECT_FALSE(find(QStringLiteral("math-practice-more")));
    EXPECT_EQ(cards(), QStringList());

    // Create: busy while it runs (switch and button unavailable), then three cards and "Crear más".
    replies << Reply{200, practiceReply(1), {}, 0};
    tap(find(QStringLiteral("math-practice-create")));
    // Checked straight after the tap, with no wait in between, so the busy state has to be set by
    // the click itself and not by the reply.
    EXPECT_TRUE(find(QStringLiteral("math-practice-progress")));
    EXPECT_TRUE(find<AppButton>(QStringLiteral("math-practice-create"))->isBusy());
    EXPECT_FALSE(find<ToggleSwitch>(QStringLiteral("math-practice-harder"))->hasOnTap());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(cards(), (QStringList{QStringLiteral("Resuelve $3x + 1 = 4$."), QStringLiteral("Resuelve $3x + 2 = 8$."),
                                    QStringLiteral("Resuelve $3x + 3 = 12$.")}));
    EXPECT_FALSE(find(QStringLiteral("math-practice-create")));
    EXPECT_TRUE(find(QStringLiteral("math-practice-more")));
    ASSERT_TRUE(find<AppCard>(QStringLiteral("math-practice-2")));
    // The widget name counts from 0 and the label from 1, so card 2 reads "Ejercicio 3".
    EXPECT_EQ(find<AppCard>(QStringLiteral("math-practice-2"))->findChild<ElidedLabel *>(QStringLiteral("math-practice-label"))->text(),
              QStringLiteral("Ejercicio 3"));
    ASSERT_EQ(sent("/study/math/practice").size(), 1);
    // Compared as exact text, so key order counts too. The solution is the LaTeX of each step on
    // its own line, followed by "Resultado: " and the result; the explanations are left out.
    EXPECT_EQ(sent("/study/math/practice")[0].body,
              R"({"statement":"Resuelve $2x + 3 = 11$.","solution":"2x = 8\nx = 4\nResultado: $x = 4$","count":3,)"
              R"("harder":false,"language":"es"})");

    // "Crear más" appends the next reply after the ones shown.
    replies << Reply{200, practiceReply(4), {}, 0};
    tap(find(QStringLiteral("math-practice-more")));
    ASSERT_TRUE(waitIdle());
    // Three from the first reply and three from the second. The one at index 3 is number 4, hence
    // 3x + 4 = 16.
    EXPECT_EQ(cards().size(), 6);
    EXPECT_EQ(cards()[0], QStringLiteral("Resuelve $3x + 1 = 4$."));
    EXPECT_EQ(cards()[3], QStringLiteral("Resuelve $3x + 4 = 16$."));

    // "Ver solución" shows that exercise whole; the others stay hidden.
    tap(find<AppCard>(QStringLiteral("math-practice-1"))->findChild<AppButton *>(QStringLiteral("math-practice-reveal")));
    settle();
    EXPECT_EQ(cards()[1], QString());
    EXPECT_EQ(cards()[0], QStringLiteral("Resuelve $3x + 1 = 4$."));
    auto *revealed = find<AppCard>(QStringLiteral("math-practice-1"))->findChild<ExerciseView *>();
    ASSERT_TRUE(revealed);
    // Both steps of the exercise are shown at once, not one at a time.
    EXPECT_EQ(revealed->shownSteps(), 2);
    // Six cards, of which the revealed one no longer offers the button.
    EXPECT_EQ(countShown(QStringLiteral("math-practice-reveal")), 5);

    // Harder: its own list (empty, the create button again); off again: the first list, all hidden.
    tap(find(QStringLiteral("math-practice-harder")));
    settle();
    EXPECT_EQ(cards(), QStringList());
    EXPECT_TRUE(find(QStringLiteral("math-practice-create")));
    replies << Reply{200, practiceReply(10), {}, 0};
    tap(find(QStringLiteral("math-practice-create")));
    ASSERT_TRUE(waitIdle());
    // value(0) gives an empty string if the list is empty, so a failure is reported as a mismatch
    // instead of an index out of range. Number 10 gives 3x + 10 = 40.
    EXPECT_EQ(cards().value(0), QStringLiteral("Resuelve $3x + 10 = 40$."));
    EXPECT_TRUE(sent("/study/math/practice").last().body.contains(R"("harder":true)"));
    tap(find(QStringLiteral("math-practice-harder")));
    settle();
    EXPECT_EQ(cards().size(), 6);
    // Six buttons again: the card revealed before the switch is hidden once more, so switching
    // lists also clears what was revealed.
    EXPECT_EQ(countShown(QStringLiteral("math-practice-reveal")), 6);

    // On disk under both keys once saved.
    wait_task::wait(controller->flush());
    const Library stored = wait_task::wait(store->load());
    const NotePage &storedPage = *stored.notebooks.front()->pages.front();
    // The key takes in the harder flag: the normal list has 3 + 3 exercises, the harder one the 3
    // of its single reply.
    EXPECT_EQ(math_data::practiceOf(storedPage, math_data::practiceKey(baseItem().exercise, false)).size(), 6u);
    EXPECT_EQ(math_data::practiceOf(storedPage, math_data::practiceKey(baseItem().exercise, true)).size(), 3u);
}

TEST_F(MathPracticeTest, aRefusalShowsItsSentenceAndStoresNothing)
{
    openWith(new PracticeScreen(*controller, baseItem()));
    const QString refusal = QStringLiteral(
        "Sin el servicio de IA no se pueden crear ejercicios parecidos a este. Prueba con otro ejercicio.");
    replies << Reply{422, QStringLiteral(R"({"error":"%1"})").arg(refusal).toUtf8(), {}, 0};
    tap(find(QStringLiteral("math-practice-create")));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(errorText(QStringLiteral("math-practice-error")), refusal);
    // The button must be usable again after the failure, so that the user can retry.
    EXPECT_TRUE(find<AppButton>(QStringLiteral("math-practice-create"))->isActive());
    // The page had no math data when the test began, and a failed request must not leave even an
    // empty "practice" entry.
    EXPECT_FALSE(page->math.contains("practice"));
}

// Goes from a practice card to the check of that one exercise, then through an empty attempt,
// keyboard input, a sent attempt and an error with a result already on screen.
TEST_F(MathPracticeTest, mistakeScreenChecksOnePracticeExercise)
{
    explain(page, u'[' + kBase + u']');
    replies << Reply{200, practiceReply(1), {}, 0};
    // Stores the list by calling the data function directly, so the practice screen opens with its
    // cards already there.
    wait_task::wait(math_data::practiceExercises(*controller, page, baseItem().exercise, false, false));
    openWith(new PracticeScreen(*controller, baseItem()));
    // Card 1 is exercise number 2, so the statement expected below is 3x + 2 = 8.
    tap(find<AppCard>(QStringLiteral("math-practice-1"))->findChild<AppButton *>(QStringLiteral("math-practice-check")));
    settle();
    auto *mistake = navigator->findChild<MistakeScreen *>();
    ASSERT_TRUE(mistake);

    // The exercise is fixed: its statement shows, with no exercise choice and no statement field.
    EXPECT_FALSE(find(QStringLiteral("math-check-exercise")));
    EXPECT_FALSE(find(QStringLiteral("math-check-statement")));
    EXPECT_EQ(find<MathMarkdown>(QStringLiteral("math-check-statement-text"))->text(), QStringLiteral("Resuelve $3x + 2 = 8$."));
    EXPECT_TRUE(find(QStringLiteral("math-check-keyboard")));

    // Empty work: the sentence, nothing sent.
    type(QStringLiteral("math-check-work"), QStringLiteral("  \n "));
    tap(find(QStringLiteral("math-check-send")));
    settle();
    EXPECT_EQ(errorText(QStringLiteral("math-check-error")), QStringLiteral("Escribe tu resolución."));
    EXPECT_TRUE(sent("/study/math/check").isEmpty());

    // Typed with the keyboard's keys and by hand: sent trimmed with the exercise's solution as reference.
    auto *work = mistake->checkWork()->state().work.get();
    work->setText(QStringLiteral("3x = 6\nx = "));
    // The selection is put at the end by hand so that the insertion below lands after "x = "
    // whatever setText does with the cursor.
    work->setSelection(TextSelection::collapsed(int(work->text().size())));
    // The "|" marks where the cursor goes and is not inserted: the text gains "\frac{}{}" alone.
    math_text::insertLatex(*work, QStringLiteral("\\frac{|}{}"));
    EXPECT_EQ(work->text(), QStringLiteral("3x = 6\nx = \\frac{}{}"));
    // Blanks at both ends are there to be trimmed; the line break between the two steps has to
    // survive in the request.
    work->setText(QStringLiteral("  3x = 6\nx = 2\n"));
    replies << Reply{200, QStringLiteral(R"({"result":%1,"model":"m"})").arg(kPartial).toUtf8(), {}, 0};
    tap(find(QStringLiteral("math-check-send")));
    EXPECT_TRUE(mistake->checkWork()->state().busy);
    // The error from the empty attempt is cleared as soon as the new one is sent, not when its
    // reply arrives.
    EXPECT_FALSE(mistake->checkWork()->state().error);
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(sent("/study/math/check").size(), 1);
    // The reference is put together as in the practice request, this time from the practice
    // exercise: its two steps and its result.
    EXPECT_EQ(sent("/study/math/check")[0].body,
              R"({"statement":"Resuelve $3x + 2 = 8$.","reference":"3x = 6\nx = 2\nResultado: $x = 2$",)"
              R"("work":"3x = 6\nx = 2","language":"es"})");
    EXPECT_TRUE(find(QStringLiteral("math-check-result")));
    EXPECT_EQ(find<StatusPill>(QStringLiteral("math-check-verdict"))->shownLabel(), QStringLiteral("Casi: hay un error"));

    // A new empty-work error keeps the result shown.
    work->setText(QString());
    tap(find(QStringLiteral("math-check-send")));
    settle();
    EXPECT_EQ(errorText(QStringLiteral("math-check-error")), QStringLiteral("Escribe tu resolución."));
    EXPECT_TRUE(find(QStringLiteral("math-check-result")));
}

// Covers the check tab of the study screen: refusals made on the device, work taken from a page as
// an image or as its reading, choosing an explained exercise, and the reset on leaving the tab.
TEST_F(MathPracticeTest, checkTabChoicesPagesAndRefusals)
{
    NotebookPtr physics = controller->addNotebook(QStringLiteral("Física"), 0xFF336699, std::nullopt);
    physics->kind = NotebookKind::math;
    MathStudyScreen *screen = openStudy(QStringLiteral("check"));

    // No explained exercises: only "Otro: lo escribo yo", and the statement field.
    auto *combo = find<QComboBox>(QStringLiteral("math-check-exercise"));
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Otro: lo escribo yo"));
    EXPECT_TRUE(find(QStringLiteral("math-check-statement")));

    // Refusals before anything is sent, in the order they are checked.
    const struct {
        QString statement, work, mode;
        const char *error;
    } refusals[] = {
        {QStringLiteral("  "), QStringLiteral("x = 1"), QStringLiteral("type"), "Escribe el enunciado del ejercicio."},
        {QStringLiteral("Resuelve $x + 1 = 2$."), QStringLiteral(" "), QStringLiteral("type"), "Escribe tu resolución."},
        // Pages with nothing written: the muted text, and no page to choose.
        {QStringLiteral("Resuelve $x + 1 = 2$."), QString(), QStringLiteral("page"), "Elige la página con tu resolución."},
    };
    for (const auto &r : refusals) {
        screen->_checkState->statement->setText(r.statement);
        screen->_checkState->work->setText(r.work);
        // Segment 0 is typing the work and segment 1 is taking it from a page.
        tap(find<SegmentedPillsBase>(QStringLiteral("math-check-mode"))->segment(r.mode == QLatin1String("type") ? 0 : 1));
        settle();
        tap(find(QStringLiteral("math-check-send")));
        settle();
        EXPECT_EQ(errorText(QStringLiteral("math-check-error")), QString::fromUtf8(r.error)) << r.error;
    }
    EXPECT_TRUE(find(QStringLiteral("math-check-no-pages")));
    EXPECT_FALSE(find(QStringLiteral("math-check-page")));
    EXPECT_TRUE(sent("/study/math/check").isEmpty());

    // Pages with work, of every notebook in order: one with strokes, one
    // read in LaTeX (no strokes). A page marked with the highlighter
    // only has no written work to read here: its image is sent, the work "".
    QString second = kBase;
    second.replace(QStringLiteral("Ecuación lineal"), QStringLiteral("Otra ecuación"));
    explain(page, u'[' + kBase + u',' + second + u']');
    auto stroke = std::make_shared<InkStroke>();
    stroke->points = {QPointF(10, 10), QPointF(20, 20)};
    stroke->marker = true;
    physics->pages.front()->strokes.push_back(stroke);
    physics->pages.front()->title = QStringLiteral("Cinemática");
    // The edits above were made directly on the page objects. This call announces the change, and
    // the rebuild that follows picks up the newly explained page as well.
    controller->changed(*physics->pages.front());
    settle();
    // The study screen rebuilt for the change; the check kept its state.
    EXPECT_EQ(screen->_checkState->statement->text(), QStringLiteral("Resuelve $x + 1 = 2$."));
    EXPECT_EQ(screen->_checkState->mode, QStringLiteral("page"));
    // Looked up after the rebuild, as are the lists further down, since widgets found earlier may
    // have been replaced.
    auto *pages = find<QComboBox>(QStringLiteral("math-check-page"));
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->count(), 2);
    // "Física" was added second and is expected first, so the order is that of the library and not
    // that of creation.
    EXPECT_EQ(pages->itemText(0), QStringLiteral("Física › Cinemática"));
    EXPECT_EQ(pages->itemText(1), QStringLiteral("Álgebra › Ecuaciones"));
    pages->setCurrentIndex(0);
    // QComboBox emits activated for a user's choice, not for setCurrentIndex, so the signal is
    // emitted by hand.
    emit pages->activated(0);
    const QString unread = QStringLiteral(
        "Sin el servicio de lectura no se puede revisar una resolución desde una página. Elige «Escribirla» y escribe tus pasos.");
    replies << Reply{422, QStringLiteral(R"({"error":"%1"})").arg(unread).toUtf8(), {}, 0};
    tap(find(QStringLiteral("math-check-send")));
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(sent("/study/math/check").size(), 1);
    // A statement typed by the user has no known solution, so the reference is empty.
    EXPECT_EQ(sent("/study/math/check")[0].body,
              R"({"statement":"Resuelve $x + 1 = 2$.","reference":"","work":"","pageImage":"data:image/png;base64,AA==","language":"es"})");
    EXPECT_EQ(imaged, physics->pages.front());
    EXPECT_EQ(errorText(QStringLiteral("math-check-error")), unread);
    // The page read in LaTeX: its reading is the work, and no image goes.
    pages = find<QComboBox>(QStringLiteral("math-check-page"));
    pages->setCurrentIndex(1);
    emit pages->activated(1);
    replies << Reply{200, QStringLiteral(R"({"result":%1,"model":"m"})").arg(kPartial).toUtf8(), {}, 0};
    tap(find(QStringLiteral("math-check-send")));
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(sent("/study/math/check").size(), 2);
    // The work is the page's transcript as it stands, and the pageImage key is left out
    // altogether, not sent empty.
    EXPECT_EQ(sent("/study/math/check")[1].body,
              R"({"statement":"Resuelve $x + 1 = 2$.","reference":"","work":"$2x + 3 = 11$","language":"es"})");

    // An explained exercise can be chosen: its statement shows in place of the field.
    combo = find<QComboBox>(QStringLiteral("math-check-exercise"));
    ASSERT_TRUE(combo);
    // The entry for one's own statement stays at index 0, with the two explained exercises after
    // it.
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Ecuaciones · Ecuación lineal"));
    EXPECT_EQ(combo->itemText(2), QStringLiteral("Ecuaciones · Otra ecuación"));
    emit combo->activated(1);
    settle();
    EXPECT_FALSE(find(QStringLiteral("math-check-statement")));
    EXPECT_EQ(find<MathMarkdown>(QStringLiteral("math-check-statement-text"))->text(), QStringLiteral("Resuelve $2x + 3 = 11$."));

    // Another tab and back: the check starts afresh.
    tap(find(QStringLiteral("math-study-tabs"))->findChildren<TextButton *>().value(0));
    settle();
    tap(find(QStringLiteral("math-study-tabs"))->findChildren<TextButton *>().value(3));
    settle();
    EXPECT_EQ(screen->_checkState->statement->text(), QString());
    EXPECT_FALSE(find(QStringLiteral("math-check-error")));
}

// Feeds result cards directly, without a server, to pin down how well-formed and badly typed
// results are shown.
TEST_F(MathPracticeTest, verdictCardTable)
{
    const struct {
        QString result;
        const char *pill;
        StatusTone tone;
        // One entry for each box expected, so the length of marked is also the number of steps
        // that must appear.
        std::vector<bool> marked, ok, latex, comment; // per shown step
        const char *next;                              // nullptr: no "Cómo seguir"
    } cases[] = {
        {kPartial, "Casi: hay un error", StatusTone::warning, {false, true, false, false}, {true, false, false, true},
         {true, true, true, false}, {true, true, false, true}, "Divide ambos lados entre $2$: $x = 4$."},
        {QStringLiteral(R"({"verdict":"correct","steps":[{"ok":true,"latex":"x = 1","comment":" "}],"correction":""})"),
         "Correcta", StatusTone::success, {false}, {true}, {true}, {false}, nullptr},
        {QStringLiteral(R"({"verdict":"maybe","steps":[{"ok":"yes","latex":3}],"firstError":"0","correction":5})"), "Incorrecta",
         StatusTone::danger, {false}, {false}, {true}, {false}, nullptr},
        {QStringLiteral(R"({"steps":{}})"), "Incorrecta", StatusTone::danger, {}, {}, {}, {}, nullptr},
    };
    for (const auto &c : cases) {
        auto *card = place(new _CheckResult(obj(c.result)), QRect(0, 0, 600, 900));
        settle();
        SCOPED_TRACE(c.result.toStdString());
        auto *pill = card->findChild<StatusPill *>(QStringLiteral("math-check-verdict"));
        EXPECT_EQ(pill->shownLabel(), QString::fromUtf8(c.pill));
        EXPECT_EQ(pill->tone(), c.tone);
        // Runs until a box is not found, so that too many boxes and too few both fail. The
        // ASSERT_LT also keeps the index inside the expected vectors.
        for (size_t i = 0;; ++i) {
            QWidget *box = card->findChild<QWidget *>(QStringLiteral("math-check-step-%1").arg(i));
            if (!box) {
                EXPECT_EQ(i, c.marked.size());
                break;
            }
            ASSERT_LT(i, c.marked.size());
            // The marked step is the one painted on the danger fill.
            const QImage image = box->grab().toImage();
            // Reads one pixel at mid-width, two rows below the top edge, and compares it with the
            // theme's colour, since the fill can be seen only in the painted result.
            const bool filled = image.pixelColor(image.width() / 2, 2) == theme::current().colors->dangerSoft;
            EXPECT_EQ(filled, c.marked[i]) << i;
            // Together with the next check this requires exactly one of the two marks on each
            // step.
            EXPECT_EQ(box->findChild<QWidget *>(QStringLiteral("math-check-ok")) != nullptr, c.ok[i]) << i;
            EXPECT_EQ(box->findChild<QWidget *>(QStringLiteral("math-check-wrong")) != nullptr, !c.ok[i]) << i;
            EXPECT_EQ(box->findChild<QWidget *>(QStringLiteral("math-check-latex")) != nullptr, c.latex[i]) << i;
            EXPECT_EQ(box->findChild<QWidget *>(QStringLiteral("math-check-comment")) != nullptr, c.comment[i]) << i;
        }
        auto *next = card->findChild<MathMarkdown *>(QStringLiteral("math-check-next"));
        // A card without the section compares as an empty string, which is what a null next stands
        // for.
        EXPECT_EQ(next ? next->text() : QString(), c.next ? QString::fromUtf8(c.next) : QString());
        if (c.next)
            EXPECT_EQ(card->findChild<ElidedLabel *>(QStringLiteral("math-check-next-label"))->text(), QStringLiteral("CÓMO SEGUIR"));
        delete card;
    }
    // LaTeX with a "$" is math text; without, a display formula.
    auto *card = place(new _CheckResult(obj(kPartial)), QRect(0, 0, 600, 900));
    EXPECT_TRUE(qobject_cast<MathMarkdown *>(card->findChild<QWidget *>(QStringLiteral("math-check-step-2"))
                                                 ->findChild<QWidget *>(QStringLiteral("math-check-latex"))));
    EXPECT_TRUE(qobject_cast<Formula *>(card->findChild<QWidget *>(QStringLiteral("math-check-step-0"))
                                            ->findChild<QWidget *>(QStringLiteral("math-check-latex"))));
    delete card;
}

// Reaches both features by tapping, from the tab to the item and its screen, where the other tests
// open the screens directly.
TEST_F(MathPracticeTest, theStudyScreenTabsLeadToPracticeAndTheCheck)
{
    explain(page, u'[' + kBase + u']');
    MathStudyScreen *screen = openStudy(QStringLiteral("steps"));
    auto *tabs = find<SegmentedPillsBase>(QStringLiteral("math-study-tabs"));
    ASSERT_EQ(tabs->optionCount(), 4);
    tap(tabs->segment(2));
    settle();
    EXPECT_EQ(screen->_tab, QStringLiteral("practice"));
    tap(find<AppCard>(QStringLiteral("math-item-0"))->pressable());
    settle();
    auto *practice = navigator->findChild<PracticeScreen *>();
    ASSERT_TRUE(practice);
    EXPECT_EQ(find<MathMarkdown>(QStringLiteral("math-practice-base"))->text(), QStringLiteral("Resuelve $2x + 3 = 11$."));
    // Takes the practice screen off again so that the tabs beneath it can be tapped.
    navigator->removeRoute(practice);
    settle();
    tap(find<SegmentedPillsBase>(QStringLiteral("math-study-tabs"))->segment(3));
    settle();
    // One explained exercise: chosen from the start, without a choice.
    EXPECT_TRUE(find<CheckWork>(QStringLiteral("math-check")));
    EXPECT_FALSE(find(QStringLiteral("math-check-exercise")));
    EXPECT_EQ(find<MathMarkdown>(QStringLiteral("math-check-statement-text"))->text(), QStringLiteral("Resuelve $2x + 3 = 11$."));
}

TEST_F(MathPracticeTest, screenshots)
{
    const QString dir = QString::fromLocal8Bit(qgetenv("VELORA_TEST_BIN")) + QStringLiteral("/screenshots/math-practice");
    QDir().mkpath(dir);
    explain(page, u'[' + kBase + u']');
    replies << Reply{200, practiceReply(1), {}, 0};
    wait_task::wait(math_data::practiceExercises(*controller, page, baseItem().exercise, false, false));
    // The first stored exercise, 3x + 1 = 4, copied out so that it can be reused in every round of
    // the loops.
    const MathExercise practice = math_data::practiceOf(*page, math_data::practiceKey(baseItem().exercise, false)).front();
    int written = 0;
    // Draws the window as it stands into a file such as practice_list_wide_dark_es.png. The width
    // decides the name: 1200 is wide and 480 narrow. The counter goes up only after a successful
    // save.
    const auto shot = [&](const QString &name, bool dark, const char *language, int width) {
        settle();
        QImage img(window->size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        window->render(&img);
        const QString file = QStringLiteral("%1/%2_%3_%4_%5.png")
                                 .arg(dir, name, width > 600 ? QStringLiteral("wide") : QStringLiteral("narrow"),
                                      dark ? QStringLiteral("dark") : QStringLiteral("light"), QLatin1String(language));
        ASSERT_TRUE(img.save(file)) << file.toStdString();
        ++written;
    };
    for (const bool dark : {false, true}) {
        // The theme and the language are set before the screens of a round are built, so each
        // screen is made with the values it is photographed in.
        theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
        for (const char *language : {"es", "en"}) {
            app_language::appLanguage().setValue(QString::fromLatin1(language));
            for (const int width : {1200, 480}) {
                const QSize size(width, 1500);
                auto *screen = new PracticeScreen(*controller, baseItem());
                // Reveals the second card, so that one picture shows hidden and solved exercises
                // together.
                screen->_revealed.insert(1);
                screen->rebuild();
                openWith(screen, size);
                shot(QStringLiteral("practice_list"), dark, language, width);
                // Nothing is stored for the harder list, so this picture has the error with no
                // cards.
                screen->_harder = true;
                screen->_error = QStringLiteral(
                    "Sin el servicio de IA no se pueden crear ejercicios parecidos a este. Prueba con otro ejercicio.");
                screen->rebuild();
                shot(QStringLiteral("practice_harder_error"), dark, language, width);

                auto *mistake = new MistakeScreen(*controller, MathItem{book, practice, page});
                // The result is placed in the state by hand, so the picture needs no request. The
                // rebuild below is what makes the card appear.
                CheckWork::State &state = mistake->checkWork()->state();
                state.work->setText(QStringLiteral("3x = 3\nx = 3"));
                state.result = obj(kPartial);
                mistake->checkWork()->rebuild();
                // Taller than the other screens, to make room for the work and the result card
                // together.
                openWith(mistake, QSize(width, 2000));
                shot(QStringLiteral("mistake_result"), dark, language, width);

                MathStudyScreen *study = openStudy(QStringLiteral("check"), size);
                // The page's one explained exercise is chosen from the start; clearing the choice
                // brings up the field for one's own statement.
                study->_checkState->chosen.reset();
                study->_checkState->statement->setText(QStringLiteral("Resuelve $x^2 - 5x + 6 = 0$."));
                study->_checkState->work->setText(QStringLiteral("(x - 2)(x - 3) = 0\nx = 2 \\text{ o } x = 3"));
                study->rebuild();
                shot(QStringLiteral("check_tab"), dark, language, width);
                study->_checkState->mode = QStringLiteral("page");
                study->rebuild();
                shot(QStringLiteral("check_tab_page"), dark, language, width);
            }
        }
    }
    // Two themes, two languages and two widths make 8 rounds of 5 pictures each. A failed save
    // leaves the count short.
    EXPECT_EQ(written, 40);
}
