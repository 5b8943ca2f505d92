// Questions about the notes: the stored exchanges, and the screen against the
// real study server (velora-server on loopback) or a scripted peer where a
// reply must be one the server never sends, on a real store.
#include "screens/study/ask_notes.h"

#include "app_language.h"

#include "models.h"
#include "screens/editor/editor_screen.h"
#include "screens/home/shell_parts.h"
#include "study_tools_fixture.h"
#include "support/tls_peer.h"
#include "ui/components/app_text_field.h"
#include "build_paths.h"

#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QDir>
#include <QFile>
#include <QPointer>

#include <algorithm>

using json::Array;
using json::Object;
using json::Value;

namespace {

// Reads a course text and drops its first line. Without a line break indexOf gives -1, so mid(0)
// returns the whole text. A file that cannot be opened is reported but does not stop the caller,
// which then gets an empty text.
QString courseText(const char *file)
{
    QFile f((QString::fromUtf8(STUDY_TEST_DATA) + QStringLiteral("/")) + QLatin1String(file));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QString all = QString::fromUtf8(f.readAll());
    return all.mid(all.indexOf(u'\n') + 1);
}

} // namespace

TEST(AskExchange, StoredObjectsKeepTheirKeyOrderAndReadValueByValue)
{
    AskExchange e;
    e.q = QStringLiteral("¿Qué es la célula?");
    e.a = QStringLiteral("La unidad de la vida.");
    e.found = true;
    e.pending = false;
    e.followUp = true;
    e.citations = {{QStringLiteral("p1"), QStringLiteral("La célula es la unidad")}};
    e.consulted = {QStringLiteral("p1"), QStringLiteral("p2")};
    e.reused = {SavedConcept{QStringLiteral("Célula"), QStringLiteral("Unidad."), QStringLiteral("glossary"),
                             {QStringLiteral("p1")}}};
    // Compared as text because the order of the keys is part of the stored form. The pending flag
    // is not written: it describes a question still out, so a stored exchange reads back as
    // finished.
    EXPECT_EQ(json::write(e.toJson()),
              R"({"q":"¿Qué es la célula?","a":"La unidad de la vida.","found":true,"local":false,"followUp":true,)"
              R"("citations":[{"page":"p1","quote":"La célula es la unidad"}],"consulted":["p1","p2"],)"
              R"("reused":[{"label":"Célula","detail":"Unidad.","kind":"glossary","pages":["p1"]}]})");
    // Writing what was read must give the same text again, so opening and saving a library does
    // not alter its conversations.
    const std::optional<AskExchange> back = AskExchange::fromJson(e.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(json::write(back->toJson()), json::write(e.toJson()));
    EXPECT_FALSE(back->pending);

    // Reading is lenient value by value, and just the lack of a text q drops a whole exchange.
    // Flags count only when they are the JSON value true, so "true" and 1 read as false. A
    // citation needs a text page and a text quote: of the four given, the one for p2 stays. In
    // lists of ids, entries that are not text are skipped, and a list of the wrong type reads as
    // empty.
    const struct {
        const char *name;
        const char *stored;
        const char *read; // none: skipped
    } cases[] = {
        {"not an object", R"(["q"])", nullptr},
        {"no q", R"({"a":"x"})", nullptr},
        {"q not text", R"({"q":3,"a":"x"})", nullptr},
        {"only q", R"({"q":"¿?"})",
         R"({"q":"¿?","a":"","found":false,"local":false,"followUp":false,"citations":[],"consulted":[],"reused":[]})"},
        {"a null, flags not true", R"({"q":"x","a":null,"found":"true","local":1,"followUp":true})",
         R"({"q":"x","a":"","found":false,"local":false,"followUp":true,"citations":[],"consulted":[],"reused":[]})"},
        {"bad citations and lists",
         R"({"q":"x","citations":[{"page":"p1"},{"page":"p2","quote":"ok"},{"page":3,"quote":"n"},"p4"],)"
         R"("consulted":["p1",2,null,"p3"],"reused":{"label":"y"}})",
         R"({"q":"x","a":"","found":false,"local":false,"followUp":false,"citations":[{"page":"p2","quote":"ok"}],)"
         R"("consulted":["p1","p3"],"reused":[]})"},
        {"reused entries",
         R"({"q":"x","reused":[{"detail":"no label"},{"label":"T","pages":["p1",7]},{"label":"U","detail":"d","kind":"summary"}]})",
         R"({"q":"x","a":"","found":false,"local":false,"followUp":false,"citations":[],"consulted":[],)"
         R"("reused":[{"label":"T","detail":"","kind":"","pages":["p1"]},{"label":"U","detail":"d","kind":"summary","pages":[]}]})"},
    };
    for (const auto &c : cases) {
        const std::optional<AskExchange> read = AskExchange::fromJson(json::parse(c.stored));
        if (!c.read) {
            EXPECT_FALSE(read) << c.name;
            continue;
        }
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(json::write(read->toJson()), c.read) << c.name;
    }
}

// Only a question that leans on the one before takes it as context.
TEST(AskExchange, AQuestionTakesThePreviousOneOnlyWhenItRefersToIt)
{
    // Being short is not enough to lean on the question before: "¿Por qué?" does, while "¿Qué es
    // la mitosis?" names its own subject and does not. A longer question still refers back through
    // a word such as "eso" or "they". A wrong yes would send unrelated context along with the
    // question.
    const struct {
        const char *question;
        bool refers;
    } cases[] = {
        {"¿Y su membrana interna?", true},
        {"¿Y en las plantas?", true},
        {"¿Por qué?", true},
        {"¿Qué hace eso en la célula?", true},
        {"And why does it happen?", true},
        {"What are they made of?", true},
        {"¿Qué es la Revolución Industrial?", false},
        {"¿Qué es la mitosis?", false},
        {"¿Dónde comenzó la Revolución Industrial?", false},
        {"¿Cuándo se firmó el tratado?", false},
        {"What is photosynthesis?", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ask_notes::refersToPrevious(QString::fromUtf8(c.question)), c.refers) << c.question;
}

TEST(AskExchange, AFollowUpCarriesTheEarlierQuestionAndAnswerCutToFiveHundredUnits)
{
    AskExchange previous;
    previous.q = QStringLiteral("¿Qué es la mitocondria?");
    previous.a = QStringLiteral("El orgánulo de la respiración.");
    // The question comes first and the context follows in brackets on a line of its own, so a cut
    // at the end takes from the old answer and not from what is being asked.
    EXPECT_EQ(ask_notes::withContext(QStringLiteral("¿Y su función?"), previous),
              QStringLiteral("¿Y su función?\n(Pregunta anterior: ¿Qué es la mitocondria? — Respuesta anterior: El "
                             "orgánulo de la respiración.)"));
    // An exchange without an answer yet keeps the label with nothing after it.
    previous.a.reset();
    EXPECT_TRUE(ask_notes::withContext(QStringLiteral("¿Y?"), previous).endsWith(QStringLiteral("Respuesta anterior: )")));
    // The answer alone is over the limit, so the result is cut to exactly 500 units in total and
    // loses its closing bracket.
    previous.a = QString(600, u'x');
    EXPECT_EQ(ask_notes::withContext(QStringLiteral("¿Y?"), previous).size(), 500);
    // Without a scope the key is "all"; a scope such as "b:n1" is its own key. These are the keys
    // of askHistory in the stored library.
    EXPECT_EQ(ask_notes::scopeKey(std::nullopt), QStringLiteral("all"));
    EXPECT_EQ(ask_notes::scopeKey(QStringLiteral("b:n1")), QStringLiteral("b:n1"));
}

TEST(AskExchange, NothingFoundCountsPagesAndNotebooksWithTheirOwnNumberInBothLanguages)
{
    const QString tryOther = QStringLiteral(" y ninguna menciona esas palabras. Prueba con otros términos o elige "
                                            "otro cuaderno.");
    const QString tryOtherEn = QStringLiteral(" and none mentions those words. Try other terms or choose another "
                                              "notebook.");
    // Pages and notebooks pick their form independently, as {1, 2} shows: "1 página de 2
    // cuadernos". Zero takes the plural in both languages. The rest of the sentence is the same in
    // every case, so it is joined on below.
    const struct {
        qint64 pages, notebooks;
        const char *es, *en;
    } cases[] = {
        {1, 1, "Revisé 1 página de 1 cuaderno", "I checked 1 page in 1 notebook"},
        {3, 1, "Revisé 3 páginas de 1 cuaderno", "I checked 3 pages in 1 notebook"},
        {1, 2, "Revisé 1 página de 2 cuadernos", "I checked 1 page in 2 notebooks"},
        {0, 0, "Revisé 0 páginas de 0 cuadernos", "I checked 0 pages in 0 notebooks"},
    };
    for (const auto &c : cases) {
        app_language::appLanguage().setValue(QStringLiteral("es"));
        EXPECT_EQ(ask_notes::nothingFoundText(c.pages, c.notebooks), QString::fromUtf8(c.es) + tryOther);
        app_language::appLanguage().setValue(QStringLiteral("en"));
        EXPECT_EQ(ask_notes::nothingFoundText(c.pages, c.notebooks), QString::fromUtf8(c.en) + tryOtherEn);
    }
    // The language is shared by the process; the screen tests that follow compare Spanish texts.
    app_language::appLanguage().setValue(QStringLiteral("es"));
}

namespace {

// The screen on the shared study tools fixture.
class AskScreenTest : public StudyToolsTest {
protected:
    void SetUp() override
    {
        StudyToolsTest::SetUp();
        window->resize(900, 900);
    }

    // Biología and Historia, one page each of course text.
    Library courseLibrary()
    {
        Library library;
        library.notebooks.push_back(notebookWith(QStringLiteral("Biología"), {courseText("biologia_celular.txt")}));
        // The order matters: tests take Biología as the front notebook and Historia as the second,
        // both for their ids and for the scopes.
        library.notebooks.push_back(
            notebookWith(QStringLiteral("Historia"), {courseText("revolucion_industrial.txt")}));
        return library;
    }
    AskNotesScreen *open(Library library)
    {
        // Named with its class because this open() hides the one of the base, which puts the
        // library in its folder and makes the controller.
        StudyToolsTest::open(std::move(library), QStringLiteral("ask-library"));
        return reopen();
    }
    // Makes a new screen on whatever controller is current, so a test can replace the controller
    // first and see the conversation as read back from disk.
    AskNotesScreen *reopen()
    {
        auto *screen = new AskNotesScreen(*controller);
        (void)navigator->push(screen);
        settle();
        return screen;
    }
    // The library folder once the autosave has run.
    Library flushedToDisk()
    {
        // The flush is awaited before reading, since the folder would otherwise still hold the
        // state from before the last change.
        awaitTask(controller->flush());
        return onDisk();
    }
    // Gives the id of the first page of the first notebook with that title, or an empty string
    // when there is none.
    QString pageOf(const QString &title) const
    {
        for (const NotebookPtr &nb : controller->library().notebooks)
            if (nb->title == title)
                return nb->pages.front()->id;
        return QString();
    }

    // Types the question, presses the send button and waits for the answer.
    const AskExchange &ask(AskNotesScreen *screen, const QString &question)
    {
        // The click has to come first, as it makes the screen busy; waiting before it would end at
        // once. An answer found locally needs no reply, so the wait may be over immediately.
        press(screen, question);
        EXPECT_TRUE(test_env::waitUntil([&] { return !screen->state()->busy; }));
        settle();
        // The newest exchange is at the front. The history holds pointers, so the reference stays
        // good when a later question is put before this one, as long as the exchange itself is
        // kept.
        return *screen->state()->history.front();
    }
    void press(AskNotesScreen *screen, const QString &question)
    {
        screen->input()->setText(question);
        QWidget *send = shownChild(screen, QStringLiteral("ask-send"));
        // A fatal failure here returns from this helper alone; the test that called it carries on.
        ASSERT_NE(send, nullptr);
        QTest::mouseClick(send, Qt::LeftButton, {}, send->rect().center());
    }
    // Counts the log lines of the server for this path and status. An unchanged count proves that
    // a question was answered on the device.
    int askRequests(const QString &status = QStringLiteral("200"))
    {
        return int(server->log().filter(QStringLiteral("POST /study/ask ") + status).size());
    }
    // The texts of the newest exchange's visible views of that name.
    static QStringList textsOf(AskNotesScreen *screen, const char *name)
    {
        settle();
        // Exchanges still being removed or hidden are passed over, so the texts come from what a
        // person sees. With no visible exchange the list is empty.
        QWidget *newest = nullptr;
        for (QWidget *w : screen->findChildren<QWidget *>(QStringLiteral("ask-exchange")))
            if (w->isVisible())
                newest = w; // the last one laid out is the lowest
        QStringList out;
        if (!newest)
            return out;
        for (QWidget *w : newest->findChildren<QWidget *>(QLatin1String(name))) {
            // Texts are drawn by two unrelated widget types with different accessors; a view of
            // the given name that is neither adds nothing.
            if (auto *t = qobject_cast<AppText *>(w))
                out << t->shownText();
            else if (auto *p = qobject_cast<shell_parts::PlainText *>(w))
                out << p->text();
        }
        return out;
    }
};

} // namespace

// One conversation through the real server: a question that stands alone, one that leans on it,
// and one on another subject. It then checks the stored form and follows a citation into the
// editor.
TEST_F(AskScreenTest, AnAnsweredQuestionCitesItsPageAFollowUpGoesWithContextAndTheCitationOpensTheEditor)
{
    AskNotesScreen *screen = open(courseLibrary());
    EXPECT_NE(shownChild(screen, QStringLiteral("ask-empty")), nullptr);
    const QString biology = pageOf(QStringLiteral("Biología"));

    const AskExchange &first = ask(screen, QStringLiteral("¿Qué es la mitocondria?"));
    EXPECT_EQ(askRequests(), 1);
    EXPECT_TRUE(first.found);
    EXPECT_FALSE(first.local);
    ASSERT_FALSE(first.citations.empty());
    EXPECT_EQ(first.citations.front().first, biology);
    EXPECT_TRUE(first.citations.front().second.contains(QStringLiteral("mitocondria")));
    // The quoted text must appear in the answer word for word, so the citation really backs what
    // is shown.
    EXPECT_TRUE(first.a->contains(first.citations.front().second));
    // Sending clears the field for the next question.
    EXPECT_EQ(screen->input()->text(), QString());
    const QStringList consulted = textsOf(screen, "ask-consulted");
    ASSERT_EQ(consulted.size(), 1);
    EXPECT_TRUE(consulted[0].startsWith(QStringLiteral("Consulté: Biología › "))) << consulted[0].toStdString();
    EXPECT_TRUE(textsOf(screen, "ask-unsupported").isEmpty());
    EXPECT_EQ(shownChild(screen, QStringLiteral("ask-empty")), nullptr);

    // It goes on from the first ("¿Y su …?"): sent with the earlier exchange as context.
    const AskExchange &second = ask(screen, QStringLiteral("¿Y su membrana interna?"));
    EXPECT_EQ(askRequests(), 2);
    EXPECT_TRUE(second.followUp);
    // The exchange keeps the question as typed; the context is added to what is sent and does not
    // reach the history.
    EXPECT_EQ(second.q, QStringLiteral("¿Y su membrana interna?"));
    EXPECT_TRUE(second.found);
    EXPECT_TRUE(std::any_of(second.citations.begin(), second.citations.end(), [](const auto &c) {
        return c.second.contains(QStringLiteral("En su membrana interna se encuentra"));
    }));
    // value(0) gives an empty string when nothing is shown, so a missing line fails the check
    // instead of reading past the end of the list.
    EXPECT_TRUE(textsOf(screen, "ask-consulted").value(0).startsWith(
        QStringLiteral("Consulté (con tu pregunta anterior como contexto): Biología › ")));
    // One that does not refer to it goes alone.
    const AskExchange &third = ask(screen, QStringLiteral("¿Dónde comenzó la Revolución Industrial?"));
    EXPECT_FALSE(third.followUp);
    ASSERT_FALSE(third.citations.empty());
    EXPECT_EQ(third.citations.front().first, pageOf(QStringLiteral("Historia")));

    // Stored newest first, without the pending flag.
    const Library onFolder = flushedToDisk();
    // All three questions were asked without a scope, so they are stored together under "all".
    // Index 0 is the last one asked and index 2 the first.
    const Array &stored = onFolder.askHistory.at("all").get_array();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].at("q"), Value("¿Dónde comenzó la Revolución Industrial?"));
    EXPECT_EQ(stored[1].at("followUp"), Value(true));
    EXPECT_EQ(stored[2].at("citations").at(0).at("page"), Value(json::str(biology)));

    // The citation opens the editor on its page.
    QWidget *source = nullptr;
    // Two exchanges cite the Biología page, so several views can share this name; any visible one
    // will do, and the last is taken.
    for (QWidget *w : screen->findChildren<QWidget *>(QStringLiteral("ask-source-") + biology))
        if (w->isVisible())
            source = w;
    ASSERT_NE(source, nullptr);
    QTest::mouseClick(source, Qt::LeftButton, {}, source->rect().center());
    ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<EditorScreen *>(navigator->top()) != nullptr; }));
    auto *editor = qobject_cast<EditorScreen *>(navigator->top());
    EXPECT_EQ(editor->_page->id, biology);
}

// Follows the three ways a question can end and what each costs in requests: sent and declined,
// matched by no page, and answered from saved material. Afterwards the history holds, newest
// first, saved, unmatched, declined. The two in front are local, so a short question now follows
// the declined one at index 2.
TEST_F(AskScreenTest, UnansweredUnmatchedAndSavedQuestionsAndTheRetryThroughTheServer)
{
    Library library = courseLibrary();
    const QString biology = library.notebooks.front()->pages.front()->id;
    // A saved glossary with a single entry, tied to the page in Biología. It covers the question
    // about the mitochondrion asked later, while the first two questions must not match it.
    library.studySets.emplace_back(Object{
        {"id", "g1"},
        {"bookId", json::str(library.notebooks.front()->id)},
        {"activity", "Glosario"},
        {"result", Object{{"title", "Glosario"},
                          {"items", Array{Object{{"heading", "Mitocondria"},
                                                 {"body", "Orgánulo donde ocurre la respiración celular."},
                                                 {"sourceIds", Array{json::str(biology)}}}}}}}});
    AskNotesScreen *screen = open(std::move(library));

    // Words of the text that it does not answer: declined, under the unsupported line.
    const AskExchange &declined = ask(screen, QStringLiteral("¿Qué color tiene la clorofila?"));
    // The words are in the text, so the question goes to the server and the count rises to 1. It
    // stays there through the next two questions.
    EXPECT_EQ(askRequests(), 1);
    EXPECT_FALSE(declined.found);
    EXPECT_TRUE(declined.citations.empty());
    EXPECT_EQ(textsOf(screen, "ask-unsupported"), QStringList{QStringLiteral("Sin respaldo en las páginas consultadas.")});

    // Words no page holds: the local message with its counts, no request.
    const AskExchange &unmatched = ask(screen, QStringLiteral("¿Cuántos quásares brillantes rodean Andrómeda?"));
    EXPECT_EQ(askRequests(), 1);
    EXPECT_TRUE(unmatched.local);
    // The counts cover the whole scope: one page in each of two notebooks.
    EXPECT_EQ(*unmatched.a, QStringLiteral("Revisé 2 páginas de 2 cuadernos y ninguna menciona esas palabras. Prueba "
                                           "con otros términos o elige otro cuaderno."));
    EXPECT_TRUE(textsOf(screen, "ask-unsupported").isEmpty());

    // Saved material answers without a request, with its page line.
    const AskExchange &saved = ask(screen, QStringLiteral("¿Qué es la mitocondria?"));
    EXPECT_EQ(askRequests(), 1);
    EXPECT_TRUE(saved.local);
    EXPECT_EQ(*saved.a, QStringLiteral("Esto ya está en tu material guardado:"));
    ASSERT_EQ(saved.reused.size(), 1u);
    EXPECT_EQ(textsOf(screen, "ask-reused"), QStringList{QStringLiteral("Mitocondria")});
    EXPECT_EQ(textsOf(screen, "ask-source-label"), QStringList{QStringLiteral("Biología › Página 1")});

    // A local exchange is never the one a short question follows.
    EXPECT_EQ(screen->state()->_previousFor(QStringLiteral("¿Y su función?")).get(), screen->state()->history[2].get());

    // Asked again through the server: a new exchange, the field left alone.
    screen->input()->setText(QStringLiteral("a medio escribir"));
    QWidget *retry = shownChild(screen, QStringLiteral("ask-retry"));
    ASSERT_NE(retry, nullptr);
    QTest::mouseClick(retry, Qt::LeftButton, {}, retry->rect().center());
    // Busy: a second question or retry changes nothing.
    const size_t during = screen->state()->history.size();
    (void)screen->_ask();
    EXPECT_EQ(screen->state()->history.size(), during);
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->state()->busy; }));
    // Two requests in total, the declined question and this retry; the call made while busy sent
    // nothing.
    EXPECT_EQ(askRequests(), 2);
    // The retry adds a fourth exchange and leaves the local answer where it was.
    EXPECT_EQ(screen->state()->history.size(), 4u);
    const AskExchange &again = *screen->state()->history.front();
    EXPECT_EQ(again.q, QStringLiteral("¿Qué es la mitocondria?"));
    // The same question was answered from saved material before. Coming from the server now shows
    // that the retry passes the saved material by.
    EXPECT_FALSE(again.local);
    EXPECT_TRUE(again.found);
    EXPECT_EQ(screen->input()->text(), QStringLiteral("a medio escribir"));

    // A blank question makes nothing.
    screen->input()->setText(QStringLiteral("   "));
    (void)screen->_ask();
    EXPECT_EQ(screen->state()->history.size(), 4u);
    EXPECT_FALSE(screen->state()->busy);
}

// Asks the same question under three failures. It is one that the course text matches, so a
// request is built each time and the failure comes from the account or the connection, not from
// the search.
TEST_F(AskScreenTest, FailuresBecomeTheAnswerAndAreStoredWithTheQuestionAsTyped)
{
    AskNotesScreen *screen = open(courseLibrary());
    const QString question = QStringLiteral("¿Qué almacena el ATP?");
    const QString pendingUser = QStringLiteral("pedro");
    const QString pedroPassword = QStringLiteral("pedro-password-1");
    // The fixture's session must end first, or the case for being signed out would be answered
    // normally.
    awaitTask(AccountService::instance().logout());

    // The order is fixed: each case starts from the state the one before left, and the last one
    // takes the server away, after which no further request can succeed.
    const struct {
        const char *name;
        std::function<void()> before;
        QString sentence;
    } cases[] = {
        {"signed out", [] {}, QStringLiteral("Inicia sesión desde Mi perfil para usar Estudio.")},
        {"pending user",
         [&] {
             // The new account can log in but waits for approval, so the refusal comes with the
             // question and not at login.
             awaitTask(AccountService::instance().registerAccount(pendingUser, QStringLiteral("Pedro"), pedroPassword,
                                                                  true));
             awaitTask(AccountService::instance().login(pendingUser, pedroPassword));
         },
         QStringLiteral("Tu cuenta está pendiente de autorización del administrador.")},
        {"server stopped", [&] { server.reset(); },
         QStringLiteral("No se pudo conectar. Comprueba Internet e inténtalo de nuevo.")},
    };
    size_t count = 0;
    for (const auto &c : cases) {
        c.before();
        const AskExchange &failed = ask(screen, question);
        ++count;
        EXPECT_EQ(failed.a.value_or(QString()), c.sentence) << c.name;
        EXPECT_EQ(failed.q, question) << c.name;
        // A failure is neither found nor local. Not being local is what lets the next short
        // question use it as context.
        EXPECT_FALSE(failed.found || failed.local) << c.name;
        EXPECT_EQ(textsOf(screen, "ask-answer"), QStringList{c.sentence}) << c.name;
        EXPECT_EQ(textsOf(screen, "ask-unsupported"), QStringList{QStringLiteral("Sin respaldo en las páginas consultadas.")})
            << c.name;
        // The request had been built: its pages are named.
        EXPECT_EQ(textsOf(screen, "ask-consulted").size(), 1) << c.name;
        // Asking the same words again adds an exchange each time; repeated questions are not
        // merged.
        EXPECT_EQ(screen->state()->history.size(), count);
    }
    const Library onFolder = flushedToDisk();
    const Array &stored = onFolder.askHistory.at("all").get_array();
    // Failures are stored like answers, newest first: index 0 is the stopped server and index 2
    // the question asked while signed out.
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].at("a"), Value("No se pudo conectar. Comprueba Internet e inténtalo de nuevo."));
    EXPECT_EQ(stored[2].at("q"), Value(json::str(question)));
    // A failure message counts as an answer for the next short question.
    EXPECT_EQ(screen->state()->_previousFor(QStringLiteral("¿Y?")).get(), screen->state()->history[0].get());
}

// Checks that a scope has its own list in askHistory and that the cap of thirty applies to each
// list when it is stored. The group starts full, so one more question shows which entry is
// dropped.
TEST_F(AskScreenTest, ScopesKeepTheirOwnConversationsOfAtMostThirtyAndClearingOneKeepsTheOthers)
{
    Library library = courseLibrary();
    StudyGroup group{models::newId(), QStringLiteral("Ciencias"), {library.notebooks.front()->id}};
    library.studyGroups.push_back(group);
    // Thirty stored for the group, an unreadable entry among them.
    Array stored;
    for (int i = 0; i < 30; ++i)
        stored.emplace_back(Object{{"q", json::str(QStringLiteral("Pregunta %1").arg(i))}, {"a", "x"}, {"local", true}});
    // Makes 31 stored entries, one of them with a q that is not text. Reading skips that one, so
    // the screen shows 30 and the questions after it keep their order.
    stored.emplace(stored.begin() + 3, Object{{"q", 7}});
    library.askHistory[json::str(QStringLiteral("g:") + group.id)] = stored;
    library.askHistory["all"] = Array{Object{{"q", "Antigua"}, {"a", "y"}}};
    AskNotesScreen *screen = open(std::move(library));
    EXPECT_EQ(screen->state()->history.size(), 1u);

    auto *scopes = shownChild<QComboBox>(screen, QStringLiteral("ask-scope"));
    ASSERT_NE(scopes, nullptr);
    EXPECT_EQ(scopes->count(), 4); // all, two notebooks, one group
    EXPECT_EQ(scopes->itemText(3), QStringLiteral("Ciencias"));
    scopes->setCurrentIndex(3);
    // Changing the index from code does not emit activated(), which QComboBox reserves for a
    // choice by the user, so the signal is sent by hand.
    emit scopes->activated(3);
    settle();
    ASSERT_EQ(screen->state()->history.size(), 30u);
    EXPECT_EQ(screen->state()->history[0]->q, QStringLiteral("Pregunta 0"));

    // The group holds Biología only: Historia's words are nowhere.
    const AskExchange &local = ask(screen, QStringLiteral("¿Quién perfeccionó la máquina de vapor?"));
    // The group has Biología alone, so a single page of a single notebook was searched. A search
    // that ignored the scope would have found the steam engine in Historia and sent a request.
    EXPECT_EQ(*local.a, QStringLiteral("Revisé 1 página de 1 cuaderno y ninguna menciona esas palabras. Prueba con "
                                       "otros términos o elige otro cuaderno."));
    EXPECT_EQ(askRequests(), 0);
    EXPECT_EQ(screen->state()->history.size(), 31u); // still shown
    Library onFolder = flushedToDisk();
    const Array &groupList = onFolder.askHistory.at(json::str(QStringLiteral("g:") + group.id)).get_array();
    // The screen goes on showing 31 while the stored list is cut to 30. The new question takes
    // index 0 and moves the others down by one, so Pregunta 28 ends at index 29 and Pregunta 29 is
    // gone.
    ASSERT_EQ(groupList.size(), 30u);
    EXPECT_EQ(groupList[0].at("q"), Value("¿Quién perfeccionó la máquina de vapor?"));
    EXPECT_EQ(groupList[29].at("q"), Value("Pregunta 28")); // the oldest dropped

    // After a restart the conversation is back, as stored.
    navigator->pop();
    // The old screen was taken off just before, since it works on the controller replaced here.
    // The new controller starts from the library read back from the folder, as after a restart;
    // groupList points into that library and must not be used from here on.
    controller = std::make_unique<NotesController>(FileLibraryStore::at(directory), std::move(onFolder));
    screen = reopen();
    screen->setScope(QStringLiteral("g:") + group.id);
    EXPECT_EQ(screen->state()->history.size(), 30u);

    // Clearing the group's conversation leaves the others.
    QWidget *clear = shownChild(screen, QStringLiteral("ask-clear"));
    ASSERT_NE(clear, nullptr);
    QTest::mouseClick(clear, Qt::LeftButton, {}, clear->rect().center());
    settle();
    EXPECT_TRUE(screen->state()->history.empty());
    EXPECT_NE(shownChild(screen, QStringLiteral("ask-empty")), nullptr);
    EXPECT_EQ(shownChild(screen, QStringLiteral("ask-clear")), nullptr);
    const Library after = flushedToDisk();
    // Clearing removes the key itself instead of leaving an empty list under it.
    EXPECT_FALSE(after.askHistory.contains(json::str(QStringLiteral("g:") + group.id)));
    EXPECT_TRUE(after.askHistory.contains("all"));
    screen->setScope(std::nullopt);
    EXPECT_EQ(screen->state()->history.size(), 1u);
}

// A long conversation is made from its newest exchange up: the older ones come
// in above as it is scrolled to its top, with what is in view left in place.
TEST_F(AskScreenTest, OlderExchangesComeInAboveAsTheConversationIsScrolledUp)
{
    Library library = courseLibrary();
    Array stored;
    for (int i = 0; i < 30; ++i)
        stored.emplace_back(Object{{"q", json::str(QStringLiteral("Pregunta %1").arg(i))}, {"a", "x"}, {"local", true}});
    library.askHistory["all"] = stored;
    // Opening makes just part of the thirty exchanges; the rest are made on the way up, which the
    // loop below brings about.
    AskNotesScreen *screen = open(std::move(library));
    // The question bubbles made, from the top down.
    const auto bubbles = [&] {
        settle();
        QList<QWidget *> out;
        for (QWidget *b : screen->findChildren<QWidget *>(QStringLiteral("ask-question")))
            if (b->isVisible())
                out << b;
        // Sorted by position on the screen: older exchanges are made later but placed above, so
        // the order in which the children were created says nothing about what is higher.
        std::sort(out.begin(), out.end(),
                  [&](QWidget *a, QWidget *b) { return a->mapTo(screen, QPoint()).y() < b->mapTo(screen, QPoint()).y(); });
        return out;
    };
    const auto questions = [&] {
        QStringList out;
        for (QWidget *b : bubbles())
            out << b->findChild<shell_parts::PlainText *>()->text();
        return out;
    };
    QStringList shown = questions();
    ASSERT_FALSE(shown.isEmpty());
    // If all thirty were there at once the test would prove nothing about loading on scroll.
    EXPECT_LT(shown.size(), 30);
    EXPECT_EQ(shown.last(), QStringLiteral("Pregunta 0")); // the newest, lowest

    QScrollBar *bar = screen->scrollArea()->verticalScrollBar();
    // Stops when all thirty are made. The bound of thirty rounds keeps a screen that brings in
    // nothing more from looping for ever; the comparison at the end then fails.
    for (int i = 0; i < 30 && shown.size() < 30; ++i) {
        // The bubble that is highest before the scroll serves as the mark. A QPointer becomes null
        // if the widget is destroyed, so a rebuild that replaces it fails the assertion below
        // instead of reading freed memory.
        QPointer<QWidget> top = bubbles().value(0);
        ASSERT_TRUE(top);
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        // Measured after the jump to the top but before questions() lets events run, so it is the
        // place the bubble had before older exchanges came in above it.
        const int before = top->mapTo(screen, QPoint()).y();
        const QStringList more = questions();
        ASSERT_TRUE(top);
        // A round that added nothing has no shift to check. Otherwise the bubble must come back to
        // its old height, which can take a few event turns because the scroll bar is corrected
        // after the layout.
        if (more.size() > shown.size()) // what was in view stays in place, once laid out
            EXPECT_TRUE(test_env::waitUntil([&] { return top && top->mapTo(screen, QPoint()).y() == before; }))
                << top->mapTo(screen, QPoint()).y() << " against " << before;
        shown = more;
    }
    QStringList expected;
    // From the top down the oldest is first, so the expected list runs from Pregunta 29 to
    // Pregunta 0.
    for (int i = 29; i >= 0; --i)
        expected << QStringLiteral("Pregunta %1").arg(i);
    EXPECT_EQ(shown, expected);
}

// The answer has to reach the library although the screen that asked is gone, so the work in
// progress must not depend on the widget.
TEST_F(AskScreenTest, AQuestionStillOutWhenTheScreenClosesIsFinishedAndStored)
{
    AskNotesScreen *screen = open(courseLibrary());
    QPointer<AskNotesScreen> alive(screen);
    // press() instead of ask(), because ask() would wait for the answer.
    press(screen, QStringLiteral("¿Qué sintetizan los ribosomas?"));
    ASSERT_TRUE(screen->state()->busy);
    // Gone before the reply can arrive: nothing runs the event loop in between.
    navigator->pop();
    delete screen;
    // The wait looks at the library of the controller, as there is no screen left to ask. The
    // entry appears once the reply has been handled.
    ASSERT_TRUE(test_env::waitUntil([&] {
        const Value *list = controller->library().askHistory.if_contains("all");
        return list && list->is_array() && !list->get_array().empty();
    }));
    EXPECT_FALSE(alive);
    const Library onFolder = flushedToDisk();
    const Object &stored = onFolder.askHistory.at("all").at(0).get_object();
    EXPECT_EQ(stored.at("q"), Value("¿Qué sintetizan los ribosomas?"));
    // Found and with citations, so it was the real reply that was stored and not a failure caused
    // by closing.
    EXPECT_EQ(stored.at("found"), Value(true));
    EXPECT_FALSE(stored.at("citations").get_array().empty());
}

TEST_F(AskScreenTest, AScriptedReplyLosesCitationsOfPagesOutsideTheScopeAndALongContextIsCut)
{
    QList<Object> bodies;
    QByteArray reply;
    // Answers the login with an approved user and records the body of any other request before
    // sending back reply. That variable is captured by reference, so each part of the test sets it
    // before asking its question.
    tls_peer::ScriptedPeer peer([&](const tls_peer::Request &r) {
        if (r.target.endsWith("/login"))
            return tls_peer::Reply{200, R"({"token":"t1","user":{"id":"u1","status":"approved"}})", {}, 0};
        bodies << json::parse(r.body.toStdString()).as_object();
        return tls_peer::Reply{200, reply, {}, 0};
    });
    AccountService &account = AccountService::instance();
    // The account service is shared, so it is pointed at the peer and told to accept its
    // certificate before logging in; the token it then holds is the peer's.
    account.setBaseUrlForTests(peer.baseUrl());
    account.setCaCertificatesForTests({tls_peer::testCertificate().certificate});
    awaitTask(account.login(QStringLiteral("ana"), password));

    Library library = courseLibrary();
    // The study language is stored with the library and goes out as the language of the request,
    // apart from the language of the screen.
    library.studyLanguage = QStringLiteral("en");
    AskNotesScreen *screen = open(std::move(library));
    const QString biology = pageOf(QStringLiteral("Biología"));
    const QString history = pageOf(QStringLiteral("Historia"));
    // With the scope set to the Biología notebook, the page of Historia is valid in the library
    // but was not sent as a source.
    screen->setScope(QStringLiteral("b:") + controller->library().notebooks.front()->id);

    const QString longAnswer = QString(600, u'x');
    // Four citations, of which one may stay. The first names a page outside the scope, the third
    // has a number for its text and the last is not an object, so just "La mitocondria" is kept.
    // The answer is 600 characters long to push the follow-up over its limit.
    reply = QByteArray::fromStdString(json::write(Object{
        {"result", Object{{"found", true},
                          {"answer", json::str(longAnswer)},
                          {"citations", Array{Object{{"sourceId", json::str(history)}, {"text", "Gran Bretaña"}},
                                              Object{{"sourceId", json::str(biology)}, {"text", "La mitocondria"}},
                                              Object{{"sourceId", json::str(biology)}, {"text", 4}}, "p"}}}},
        {"model", "peer"}}));
    const AskExchange &first = ask(screen, QStringLiteral("¿Dónde ocurre la respiración celular?"));
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_EQ(bodies[0].at("question"), Value("¿Dónde ocurre la respiración celular?"));
    EXPECT_EQ(bodies[0].at("language"), Value("en"));
    ASSERT_EQ(bodies[0].at("sources").get_array().size(), 1u);
    EXPECT_EQ(bodies[0].at("sources").at(0).at("id"), Value(json::str(biology)));
    EXPECT_EQ(bodies[0].at("sources").at(0).at("title"), Value("Biología › Página 1"));
    ASSERT_EQ(first.citations.size(), 1u);
    EXPECT_EQ(first.citations[0], std::make_pair(biology, QStringLiteral("La mitocondria")));
    // The answer is kept at full length; the limit applies to the question that is sent, not to
    // what is stored or shown.
    EXPECT_EQ(*first.a, longAnswer);

    // A reply without citations and without an answer.
    reply = R"({"result":{"found":false,"answer":null}})";
    const AskExchange &second = ask(screen, QStringLiteral("¿Y su membrana?"));
    ASSERT_EQ(bodies.size(), 2);
    const QString sent = json::qstr(bodies[1].at("question").get_string());
    // The question and the context together come to exactly 500, so it is the old answer that is
    // shortened while the new question stays whole at the start.
    EXPECT_EQ(sent.size(), 500);
    EXPECT_TRUE(sent.startsWith(QStringLiteral("¿Y su membrana?\n(Pregunta anterior: ¿Dónde ocurre la respiración "
                                               "celular? — Respuesta anterior: xxx")));
    EXPECT_TRUE(second.followUp);
    EXPECT_TRUE(second.citations.empty());
    // A null answer becomes an empty text, not a missing one: an optional without a value would
    // not equal QString().
    EXPECT_EQ(second.a, QString());
}

TEST_F(AskScreenTest, ADeletedCitedPageReadsAsDeletedAndTappingItSaysSo)
{
    Library library = courseLibrary();
    // No page of the library has this id, which is what remains of a citation once its page has
    // been deleted.
    const QString gone = QStringLiteral("page-gone");
    AskExchange e;
    e.q = QStringLiteral("¿Qué es la célula?");
    e.a = QStringLiteral("La unidad.");
    e.found = true;
    e.citations = {{gone, QStringLiteral("La célula es la unidad")}};
    e.consulted = {gone};
    library.askHistory["all"] = Array{e.toJson()};
    AskNotesScreen *screen = open(std::move(library));
    EXPECT_EQ(textsOf(screen, "ask-source-label"), QStringList{QStringLiteral("Página eliminada")});
    EXPECT_EQ(textsOf(screen, "ask-consulted"), QStringList{QStringLiteral("Consulté: Página eliminada")});
    QWidget *source = shownChild(screen, QStringLiteral("ask-source-") + gone);
    ASSERT_NE(source, nullptr);
    QTest::mouseClick(source, Qt::LeftButton, {}, source->rect().center());
    EXPECT_TRUE(test_env::waitUntil([&] { return snackText() == QStringLiteral("Esa página ya no existe."); }));
    // The tap gives a message and opens nothing, so the conversation stays on top.
    EXPECT_EQ(navigator->top(), screen);
}

TEST_F(AskScreenTest, ScreenshotsOfEveryStateAtTwoWidthsInBothThemesAndLanguages)
{
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/ask");
    ASSERT_TRUE(QDir().mkpath(dir));
    Library library = courseLibrary();
    const NotebookPtr biology = library.notebooks[0];
    const NotebookPtr history = library.notebooks[1];
    const QString page = biology->pages.front()->id;
    StudyGroup group{models::newId(), QStringLiteral("Ciencias"), {biology->id}};
    library.studyGroups.push_back(group);

    // One exchange for each look of an answer: from saved material, cited from a page, and failed.
    // They are stored ready-made, so no question has to be asked to show them.
    AskExchange saved;
    saved.q = QStringLiteral("¿Qué es la mitocondria?");
    saved.a = QStringLiteral("Esto ya está en tu material guardado:");
    saved.local = true;
    saved.reused = {SavedConcept{QStringLiteral("Mitocondria"), QStringLiteral("Orgánulo donde ocurre la respiración celular."),
                                 QStringLiteral("glossary"), {page}}};
    AskExchange cited;
    cited.q = QStringLiteral("¿Dónde ocurre la fotosíntesis?");
    cited.a = QStringLiteral("La fotosíntesis ocurre en el cloroplasto, un orgánulo con membranas internas llamadas "
                             "tilacoides que contienen clorofila.");
    cited.found = true;
    cited.citations = {{page, *cited.a}};
    cited.consulted = {page};
    AskExchange failed;
    failed.q = QStringLiteral("¿Qué abarató el ferrocarril?");
    failed.a = QStringLiteral("No se pudo conectar. Comprueba Internet e inténtalo de nuevo.");
    failed.consulted = {history->pages.front()->id};
    // Each look gets a scope of its own, so changing the scope is enough to move from one to the
    // next. The group is given no history and shows the empty state.
    library.askHistory["all"] = Array{saved.toJson()};
    library.askHistory[json::str(QStringLiteral("b:") + biology->id)] = Array{cited.toJson()};
    library.askHistory[json::str(QStringLiteral("b:") + history->id)] = Array{failed.toJson()};
    AskNotesScreen *screen = open(std::move(library));

    const struct {
        const char *name;
        std::optional<QString> scope;
        // Set for the pending state, which cannot be stored and needs a real question on its way.
        bool ask = false; // grabbed with a question out
    } states[] = {
        {"empty", QStringLiteral("g:") + group.id},
        {"local", std::nullopt},
        {"cited", QStringLiteral("b:") + biology->id},
        {"failed", QStringLiteral("b:") + history->id},
        {"pending", QStringLiteral("g:") + group.id, true},
    };
    // Two themes, two languages and two widths make 8 rounds; with five states each this gives 40
    // pictures.
    for (const bool dark : {false, true})
        for (const char *language : {"es", "en"})
            for (const int width : {1200, 480}) {
                theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
                app_language::appLanguage().setValue(QString::fromLatin1(language));
                window->resize(width, 900);
                for (const auto &state : states) {
                    screen->setScope(state.scope);
                    settle();
                    // A question held out by a peer that does not answer until it goes.
                    std::unique_ptr<tls_peer::ScriptedPeer> silent;
                    // Declared outside the branch so that the peer lives until the picture is
                    // taken; destroying it earlier would end the question.
                    if (state.ask) {
                        silent = std::make_unique<tls_peer::ScriptedPeer>(
                            [](const tls_peer::Request &) { return tls_peer::Reply{200, "{}", {}, 3'600'000}; });
                        AccountService::instance().setBaseUrlForTests(silent->baseUrl());
                        AccountService::instance().setCaCertificatesForTests({tls_peer::testCertificate().certificate});
                        press(screen, QStringLiteral("¿Qué sintetizan los ribosomas?"));
                        // The request must have arrived before the grab, so the picture shows a
                        // question that is really out and not one about to leave.
                        EXPECT_TRUE(test_env::waitUntil([&] { return !silent->requests().isEmpty(); }));
                        // The bar shows while the question is out; a rebuild that lands late (a busy
                        // machine) may show it a few event turns after the request left.
                        EXPECT_TRUE(test_env::waitUntil(
                            [&] { return shownChild(screen, QStringLiteral("ask-progress")) != nullptr; }));
                        ASSERT_TRUE(screen->state()->busy);
                    }
                    EXPECT_TRUE(nothingCutOff(window.get())) << state.name << " " << width;
                    const QString name = QStringLiteral("%1/ask_%2_%3_%4_%5.png")
                                             .arg(dir, QLatin1String(state.name),
                                                  dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                  QString::fromLatin1(language))
                                             .arg(width);
                    EXPECT_TRUE(window->grab().save(name));
                    if (state.ask) {
                        // Destroying the peer breaks the connection, which ends the question with
                        // a failure. The wait that follows lets the screen handle it before the
                        // next state is set.
                        silent.reset();
                        ASSERT_TRUE(test_env::waitUntil([&] { return !screen->state()->busy; }));
                        // The failed question was stored under the group, the same scope the empty
                        // state uses. Without clearing it, the next round would show a
                        // conversation there.
                        screen->state()->_clearHistory();
                        // Back to the fixture's server and its certificate, so nothing later talks
                        // to the peer that is gone.
                        AccountService::instance().setBaseUrlForTests(server->baseUrl());
                        AccountService::instance().setCaCertificatesForTests({server->certificate()});
                    }
                }
            }
}
