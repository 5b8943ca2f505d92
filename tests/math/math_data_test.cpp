/*
 * Checks the reading of a page's math JSON (transcript, explanation, exercises, formulas,
 * practice) and the calls that fill it. The first tests put JSON literals into a page and compare
 * what the readers return; the fixture tests run readings, explanations and practice against a
 * scripted TLS peer, then compare the request body and the JSON left on the page. Three links hold
 * the stored data together: a transcript carries an ink revision, an explanation the fingerprint
 * of its markdown, and a practice list sits under a fingerprint of the statement and difficulty.
 * Coroutines are run to their end with wait_task::wait. The account service and the page image
 * hook are shared by the whole process, so the fixture sets them up before each test and puts the
 * image hook back afterwards.
 */
#include "math/math_data.h"

#include "account_service.h"
#include "controller.h"
#include "screens/home/home_hooks.h"
#include "storage.h"
#include "hash/stable_hash.h"
#include "support/study_server.h"
#include "support/tls_peer.h"
#include "support/wait_task.h"
#include "build_paths.h"

#include <QFile>
#include <QImage>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

using json::Object;

namespace {

// The text must hold a JSON object: as_object() throws for an array or a plain value, so a
// mistyped literal ends the test instead of reading as empty data.
Object obj(const char *text) { return json::parse(std::string_view(text)).as_object(); }

// Sets the math data alone; a test that depends on the ink revision sets it on the returned page.
NotePage pageWithMath(const char *math)
{
    NotePage page;
    page.math = obj(math);
    return page;
}

// Turns the outcome into a text so that one EXPECT_EQ covers both ends: "ok" when the task
// finishes, otherwise the message of the FormatError. Other exception types pass through and fail
// the test.
QString failureOf(QCoro::Task<void> task)
{
    try {
        wait_task::wait(std::move(task));
        return QStringLiteral("ok");
    } catch (const FormatError &e) {
        return e.message();
    }
}

// A real store in a fresh folder with one math notebook.
struct Library_ {
    // Shared, because the controller is given the same store that is kept here.
    std::shared_ptr<FileLibraryStore> store;
    std::unique_ptr<NotesController> controller;

    // The order matters: the store has to exist before load() can run, and the controller starts
    // from the library that load() gives.
    explicit Library_(const QString &name)
    {
        // Two tests with the same name would get the same folder name, so each test passes its
        // own.
        store = FileLibraryStore::at(test_env::freshDir(name) + QStringLiteral("/library"));
        controller = std::make_unique<NotesController>(store, wait_task::wait(store->load()));
        controller->addNotebook(QStringLiteral("Álgebra"), 0xFF336699, std::nullopt);
        // addNotebook is given a title, a colour and no third value, so the kind is set on the
        // notebook afterwards. The folder is fresh, so front() is the notebook just added.
        controller->library().notebooks.front()->kind = NotebookKind::math;
    }
    // Gives the page held by the library and not a copy, so what a test writes to it is what the
    // controller's library contains.
    NotePagePtr page() { return controller->library().notebooks.front()->pages.front(); }
};

} // namespace

// Pins exact values because fingerprints are saved in page data, as the source of an explanation
// and as practice keys. A changed hash would leave saved explanations and practice lists
// unmatched.
TEST(GlossaryStableHash, twoHashesOverUtf16Units)
{
    EXPECT_EQ(stable_hash::fingerprint(QString()), QStringLiteral("811c9dc55ad1e806"));
    EXPECT_EQ(stable_hash::fingerprint(QStringLiteral("abc")), QStringLiteral("1a47e90b5af63c03"));
    // One unit for é; two (a surrogate pair) for 𝑥.
    EXPECT_EQ(stable_hash::fingerprint(QStringLiteral("é")), QStringLiteral("6c0b6c4485a929f6"));
    // Hashing UTF-8 bytes or whole code points would give different results for texts like these,
    // so the unit of hashing is part of the stored format.
    EXPECT_EQ(stable_hash::fingerprint(QStringLiteral("𝑥")), QStringLiteral("7fdba8efb0fd0dde"));
}

// A value of the wrong type costs that value alone, not the whole exercise: null and 7 read as
// empty texts, and list entries of the wrong type are dropped while their neighbours stay.
TEST(MathExercise, readsItsFieldsValueByValue)
{
    const MathExercise e = MathExercise::fromJson(obj(R"({
        "title": "Ecuación", "statement": null, "unknown": 7, "result": "x = 4",
        "givens": ["a", 3, null, "b"],
        "steps": [{"latex": "2x = 8", "explanation": "Se resta 3.", "origin": "notes"}, "no", 5,
                  {"latex": "x = 4", "origin": "ai"}, {}],
        "issues": [{"step": 1, "problem": "mal"}, {"step": "1", "problem": "texto"}, {"step": 1.0, "problem": "real"},
                   {"step": 0, "problem": 12}, {"step": 0}, {"step": 1, "problem": "después"}, "x"]})"));
    EXPECT_EQ(e.title, QStringLiteral("Ecuación"));
    EXPECT_EQ(e.statement, QString());
    EXPECT_EQ(e.unknown, QString());
    EXPECT_EQ(e.unitsCheck, QString());
    EXPECT_EQ(e.givens, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Of the five entries, "no" and 5 are dropped; the empty object still counts as a step, with
    // empty texts.
    ASSERT_EQ(e.steps.size(), 3u);
    EXPECT_TRUE(e.steps[0].fromNotes);
    EXPECT_EQ(e.steps[0].explanation, QStringLiteral("Se resta 3."));
    EXPECT_FALSE(e.steps[1].fromNotes);
    EXPECT_EQ(e.steps[2].latex, QString());
    // A missing origin counts as coming from the notes; in this sample "ai" alone clears the flag.
    EXPECT_TRUE(e.steps[2].fromNotes);
    // Only integer steps; a later issue for the same step wins; a problem that
    // is not a text is taken as its text form, an absent one as "".
    EXPECT_EQ(e.issues, (std::map<qint64, QString>{{0, QString()}, {1, QStringLiteral("después")}}));
    // Parsed separately because in the sample above the later {"step": 0} replaces the 12 for step
    // 0 with an empty text, which would hide the conversion.
    EXPECT_EQ(MathExercise::fromJson(obj(R"({"issues":[{"step":0,"problem":12}]})")).issues.at(0), QStringLiteral("12"));
}

// The steps' latex comes one per line, then the result with its prefix. An empty result adds no
// line, and a result without steps has no newline before it. Practice requests send this same text
// as their solution.
TEST(MathExercise, solutionIsTheStepsThenTheResult)
{
    const struct {
        const char *json;
        const char *solution;
    } cases[] = {
        {R"({"steps":[{"latex":"2x=8"},{"latex":"x=4"}],"result":"x = 4"})", "2x=8\nx=4\nResultado: x = 4"},
        {R"({"steps":[{"latex":"2x=8"},{"latex":"x=4"}],"result":""})", "2x=8\nx=4"},
        {R"({"result":"5 m/s"})", "Resultado: 5 m/s"},
        {R"({})", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MathExercise::fromJson(obj(c.json)).solution(), QString::fromUtf8(c.solution)) << c.json;
}

// A transcript needs an object whose markdown is a text. Blank markdown still counts as a
// transcript but yields no markdown, while " $x$ " comes back untrimmed. Staleness compares
// revisions: a stored 2 against the page's 3 is stale, and so is a missing revision or the text
// "3". The boolean true in edited switches that check off; the text "true" does not.
TEST(MathData, transcriptMarkdownAndStaleness)
{
    const struct {
        const char *math;
        bool transcript;
        const char *markdown; // nullptr: none
        bool stale;           // with the page's ink revision 3
    } cases[] = {
        {R"({})", false, nullptr, false},
        {R"({"transcript":"texto"})", false, nullptr, false},
        {R"({"transcript":{"markdown":5,"inkRevision":1}})", false, nullptr, false},
        {R"({"transcript":{"markdown":"","inkRevision":3,"edited":false}})", true, nullptr, false},
        {R"({"transcript":{"markdown":" \n\t ","inkRevision":3,"edited":false}})", true, nullptr, false},
        {R"({"transcript":{"markdown":" $x$ ","inkRevision":3,"edited":false}})", true, " $x$ ", false},
        {R"({"transcript":{"markdown":"$x$","inkRevision":2,"edited":false}})", true, "$x$", true},
        {R"({"transcript":{"markdown":"$x$","edited":false}})", true, "$x$", true},
        {R"({"transcript":{"markdown":"$x$","inkRevision":"3","edited":false}})", true, "$x$", true},
        {R"({"transcript":{"markdown":"$x$","inkRevision":2,"edited":true}})", true, "$x$", false},
        {R"({"transcript":{"markdown":"$x$","inkRevision":2,"edited":"true"}})", true, "$x$", true},
    };
    for (const auto &c : cases) {
        NotePage page = pageWithMath(c.math);
        // Set before the three readers run, since the stale column is defined against this
        // revision.
        page.inkRevision = 3;
        EXPECT_EQ(math_data::transcriptOf(page).has_value(), c.transcript) << c.math;
        EXPECT_EQ(math_data::mathMarkdownOf(page),
                  c.markdown ? std::optional<QString>(QString::fromUtf8(c.markdown)) : std::nullopt)
            << c.math;
        EXPECT_EQ(math_data::transcriptStale(page), c.stale) << c.math;
    }
}

// An explanation counts when its source equals the fingerprint of the page's present markdown and
// its result is an object. Removing the spaces from "$2x = 8$" is enough to make it outdated, and
// blank markdown has no explanation even under its own matching hash.
TEST(MathData, theExplanationIsCurrentOnlyForTheMarkdownItExplained)
{
    const QString hash = stable_hash::fingerprint(QStringLiteral("$2x = 8$"));
    // Holds four exercise entries, of which two are objects, and five formula entries, of which
    // two are objects with a text in latex. This is where the expected counts of 2 come from.
    const QString result = QStringLiteral(R"("result":{"exercises":[{"title":"A"},"no",3,{"title":"B"}],)"
                                          R"("formulas":[{"name":"n","latex":"F = ma","origin":"ai"},{"name":"sin"},)"
                                          R"({"latex":7},"x",{"latex":"v = d/t","meaning":"m"}]})");
    // The markdown is written as a JSON string, so its quotes and backslashes are escaped; the
    // explanation goes in as raw JSON, which lets a case pass a plain text instead of an object.
    // Both are given to one arg() call, so a percent sequence inside the markdown is not replaced
    // in a second pass.
    const auto page = [&](const QString &markdown, const QString &explanation) {
        return pageWithMath(QStringLiteral(R"({"transcript":{"markdown":%1},"explanation":%2})")
                                .arg(QString::fromStdString(json::write(json::val(markdown))), explanation)
                                .toUtf8()
                                .constData());
    };
    const struct {
        QString markdown;
        QString explanation;
        bool current;
    } cases[] = {
        {QStringLiteral("$2x = 8$"), QStringLiteral(R"({"source":"%1",%2})").arg(hash, result), true},
        {QStringLiteral("$2x=8$"), QStringLiteral(R"({"source":"%1",%2})").arg(hash, result), false},
        {QStringLiteral("  "), QStringLiteral(R"({"source":"%1",%2})").arg(stable_hash::fingerprint(QStringLiteral("  ")), result), false},
        {QStringLiteral("$2x = 8$"), QStringLiteral(R"({"source":"%1","result":[]})").arg(hash), false},
        {QStringLiteral("$2x = 8$"), QStringLiteral(R"({"source":5,%1})").arg(result), false},
        {QStringLiteral("$2x = 8$"), QStringLiteral(R"("texto")"), false},
    };
    for (const auto &c : cases) {
        const NotePage p = page(c.markdown, c.explanation);
        EXPECT_EQ(math_data::explanationOf(p).has_value(), c.current) << c.explanation.toStdString();
        // The lists go through the same check as the explanation, so an outdated one gives empty
        // lists instead of old content.
        EXPECT_EQ(math_data::exercisesOf(p).size(), c.current ? 2u : 0u);
        const std::vector<MathFormula> formulas = math_data::formulasOf(p);
        // Asserted, because the lines below index into the list.
        ASSERT_EQ(formulas.size(), c.current ? 2u : 0u);
        if (c.current) {
            EXPECT_EQ(formulas[0].name, QStringLiteral("n"));
            EXPECT_FALSE(formulas[0].fromNotes);
            // The second formula kept is the last entry of the sample; the three between have no
            // latex, a number for it, or are not objects. Its missing name reads as an empty text
            // and its missing origin as the notes.
            EXPECT_EQ(formulas[1].latex, QStringLiteral("v = d/t"));
            EXPECT_EQ(formulas[1].name, QString());
            EXPECT_EQ(formulas[1].meaning, QStringLiteral("m"));
            EXPECT_TRUE(formulas[1].fromNotes);
        }
    }
}

// The PDF text comes first, then the recognized text, then the boxes in their order, joined by
// newlines. Blank parts are skipped and leave no empty line; the others keep their outer spaces,
// as " PDF " shows.
TEST(MathData, typedTextAndMathNotebooks)
{
    NotePage page;
    page.pdfText = QStringLiteral(" PDF ");
    page.recognizedText = QStringLiteral("  \n");
    for (const char *text : {"Resuelve 2x + 3 = 11.", "   ", "x = 4"}) {
        auto box = std::make_shared<InkTextBox>();
        box->text = QString::fromUtf8(text);
        page.textBoxes.push_back(box);
    }
    EXPECT_EQ(math_data::_typed(page), QStringLiteral(" PDF \nResuelve 2x + 3 = 11.\nx = 4"));
    EXPECT_EQ(math_data::_typed(NotePage()), QString());

    Library library;
    for (const NotebookKind kind : {NotebookKind::math, NotebookKind::notes, NotebookKind::math}) {
        library.notebooks.push_back(Notebook::fresh(QStringLiteral("n"), 0, std::nullopt));
        library.notebooks.back()->kind = kind;
    }
    const std::vector<NotebookPtr> math = math_data::mathNotebooks(library);
    // Compares pointers, so the result must hold the library's own notebooks, in library order.
    EXPECT_EQ(math, (std::vector<NotebookPtr>{library.notebooks[0], library.notebooks[2]}));
}

TEST(MathData, savingACorrectionKeepsTheReadingsUncertaintiesAndOtherKeys)
{
    Library_ lib(QStringLiteral("math-correction"));
    NotePagePtr page = lib.page();
    page->math = obj(R"({"practice":{"k":[]},"transcript":{"markdown":"$x$","uncertainties":["línea 2"],)"
                     R"("inkRevision":1,"edited":false,"at":"2030-01-01T00:00:00.000"}})");
    page->inkRevision = 5;
    // Counts are compared as differences, because adding the notebook may already have recorded
    // changes.
    const int changes = lib.controller->changeCount();
    math_data::saveMathTranscript(*lib.controller, *page, QStringLiteral("$x = 4$"));
    EXPECT_EQ(lib.controller->changeCount(), changes + 1);
    const Object &t = page->math.at("transcript").as_object();
    EXPECT_EQ(t.at("markdown"), "$x = 4$");
    EXPECT_EQ(json::write(t.at("uncertainties")), R"(["línea 2"])");
    // The correction takes over the page's present revision, 5, in place of the 1 stored with the
    // reading.
    EXPECT_EQ(t.at("inkRevision"), 5);
    EXPECT_EQ(t.at("edited"), true);
    EXPECT_NE(t.at("at"), "2030-01-01T00:00:00.000");
    EXPECT_TRUE(page->math.contains("practice"));
    // A corrected transcript stays current however the ink changes.
    page->inkRevision = 9;
    EXPECT_FALSE(math_data::transcriptStale(*page));

    // Typed without any reading: the keys of a correction alone.
    NotePage fresh;
    // This page belongs to no notebook of the controller; the transcript is written to the page
    // that is passed in.
    math_data::saveMathTranscript(*lib.controller, fresh, QStringLiteral("$y$"));
    // A copy, so that taking out the time, which differs on each run, leaves the page's data
    // alone.
    Object typed = fresh.math.at("transcript").as_object();
    typed.erase("at");
    EXPECT_EQ(json::write(typed), R"({"markdown":"$y$","inkRevision":0,"edited":true})");
}

// The limit is exclusive: 3,899,999 bytes pass and 3,900,000 do not. Each refusal moves on to the
// next smaller scale, and after the third the page is reported as too large. An empty encoding is
// a failure of its own and stops at once, without trying the smaller scales.
TEST(MathData, thePageImageIsTheFirstPngBelowTheLimitFromTheSharpestScaleDown)
{
    auto page = NotePagePtr(NotePage::fresh(1));
    const struct {
        std::vector<qsizetype> sizes; // what the encoder gives at each scale
        int encoded;                  // scales tried
        const char *failure;          // nullptr: an image is given
    } cases[] = {
        {{3'899'999}, 1, nullptr},
        {{3'900'000, 10}, 2, nullptr},
        {{3'900'000, 4'000'000, 3'899'999}, 3, nullptr},
        {{3'900'000, 3'900'000, 3'900'000}, 3, "La página es demasiado grande para leerla."},
        {{0}, 1, "No se pudo preparar la imagen de la página."},
    };
    for (const auto &c : cases) {
        std::vector<QSize> seen;
        // Records the size of each image and returns as many bytes as the case lists for that try.
        // The size is pushed before the index is taken, so the first call reads sizes[0]; a case
        // must therefore list a size for each try it expects.
        const std::function<QByteArray(const QImage &)> encode = [&seen, sizes = c.sizes](const QImage &image) {
            seen.push_back(image.size());
            return QByteArray(sizes[seen.size() - 1], 'p');
        };
        QString url;
        QString failure;
        try {
            url = wait_task::wait(math_data::pageImageWith(page, encode));
        } catch (const FormatError &e) {
            failure = e.message();
        }
        if (c.failure) {
            EXPECT_EQ(failure, QString::fromUtf8(c.failure));
        } else {
            EXPECT_TRUE(url.startsWith(QStringLiteral("data:image/png;base64,")));
            // The prefix "data:image/png;base64," is 22 characters long. The decoded length must
            // be that of the last try, which shows that an image refused earlier was not the one
            // returned.
            EXPECT_EQ(QByteArray::fromBase64(url.mid(22).toLatin1()).size(), c.sizes[size_t(c.encoded - 1)]);
        }
        // Asserted before the loop, which indexes three expected sizes. The heights are not whole
        // numbers: 1132 × 1.9 = 2150.8 gives 2151, 1132 × 1.3 = 1471.6 gives 1472, and 1132 × 0.9
        // = 1018.8 gives 1019.
        ASSERT_EQ(int(seen.size()), c.encoded);
        // The default page of 800 by 1132 units at scales 1.9, 1.3 and 0.9.
        const QSize expected[] = {{1520, 2151}, {1040, 1472}, {720, 1019}};
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_EQ(seen[i], expected[i]);
    }
}

// Runs the hook with its own encoder. The size shows that a fresh page already fits at the
// sharpest scale. It needs the default hook in place, which is why the fixture restores it.
TEST(MathData, theDefaultPageImageIsAPngOfThePage)
{
    auto page = NotePagePtr(NotePage::fresh(1));
    const QString url = wait_task::wait(math_data::mathPageImage()(page));
    ASSERT_TRUE(url.startsWith(QStringLiteral("data:image/png;base64,")));
    const QImage image = QImage::fromData(QByteArray::fromBase64(url.mid(22).toLatin1()), "png");
    EXPECT_EQ(image.size(), QSize(1520, 2151));
}

namespace {

using tls_peer::Reply;
using tls_peer::Request;
using tls_peer::ScriptedPeer;

// The process-wide account service signed in to a scripted peer that answers
// the math calls with the reply given.
struct ServerCalls : ::testing::Test {
    // The peer reads reply and status at each request, so a test can change them between two calls
    // without a new peer.
    QByteArray reply = R"({"result":{"markdown":"$x = 4$","uncertainties":["a",3,{"b":1}]},"model":"m"})";
    int status = 200;
    std::unique_ptr<ScriptedPeer> peer;
    std::optional<Library_> lib;
    // The hook is one for the process; without this copy, the canned image would remain for later
    // tests.
    math_data::PageImage savedImage;

    void SetUp() override
    {
        // Each test signs in anew, so a session file left from earlier goes first.
        QFile::remove(test_env::home() + QStringLiteral("/session.json"));
        home_hooks::requestSignInHook = nullptr;
        savedImage = math_data::mathPageImage();
        // A fixed short image makes the request body predictable down to the byte, so tests can
        // compare it whole.
        math_data::mathPageImage() = [](NotePagePtr) -> QCoro::Task<QString> {
            co_return QStringLiteral("data:image/png;base64,AA==");
        };
        // Login needs a reply of its own; other targets get the test's current status and reply.
        peer = std::make_unique<ScriptedPeer>([this](const Request &r) {
            if (r.target.endsWith("/login"))
                return Reply{200, R"({"token":"t1","user":{"id":"u1","status":"approved"}})", {}, 0};
            return Reply{status, reply, {}, 0};
        });
        AccountService &account = AccountService::instance();
        // Address and certificate are set before login, which already connects to the peer. The
        // peer presents a test certificate that the client would otherwise have no reason to
        // accept.
        account.setBaseUrlForTests(peer->baseUrl());
        account.setCaCertificatesForTests({tls_peer::testCertificate().certificate});
        wait_task::wait(account.login(QStringLiteral("ana"), QStringLiteral("clave")));
        lib.emplace(QStringLiteral("math-calls"));
    }
    void TearDown() override
    {
        math_data::mathPageImage() = savedImage;
        // Runs while the peer still exists, since the fixture's members are destroyed after
        // TearDown.
        wait_task::wait(AccountService::instance().logout());
    }

    // Leaves out the login and other account traffic, so the counts in the tests are those of math
    // calls, in the order the peer lists them.
    QList<Request> mathRequests() const
    {
        QList<Request> out;
        for (const Request &r : peer->requests())
            if (r.target.contains("/study/math/"))
                out.append(r);
        return out;
    }
};

} // namespace

TEST_F(ServerCalls, aReadingStoresTheTranscriptWithTheRevisionFromBeforeTheCall)
{
    NotePagePtr page = lib->page();
    page->title = QStringLiteral("Página 1");
    auto box = std::make_shared<InkTextBox>();
    box->text = QStringLiteral("x = 4");
    page->textBoxes.push_back(box);
    page->inkRevision = 7;
    page->math = obj(R"({"review":{"k":{}}})");
    lib->controller->libraryForTests().studyLanguage = QStringLiteral("en");
    // Strokes drawn while the image is made: the reading keeps the revision from before.
    math_data::mathPageImage() = [](NotePagePtr p) -> QCoro::Task<QString> {
        // Raises the revision from 7 to 8 during the call, as a pen stroke would.
        p->inkRevision += 1;
        co_return QStringLiteral("data:image/png;base64,AA==");
    };
    const int changes = lib->controller->changeCount();
    wait_task::wait(math_data::transcribeMathPage(*lib->controller, page));

    const QList<Request> sent = mathRequests();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].target.endsWith("/study/math/transcribe"));
    // The whole body is compared, so a changed key, order or language shows here. The typed part
    // is the text of the box.
    EXPECT_EQ(sent[0].body,
              R"({"pageImage":"data:image/png;base64,AA==","title":"Página 1","typed":"x = 4","language":"en"})");
    Object t = page->math.at("transcript").as_object();
    EXPECT_FALSE(t.at("at").as_string().empty());
    t.erase("at");
    // The model's name is not stored. Uncertainties that are not texts are kept as their JSON
    // text: 3 becomes "3" and the object becomes its written form. The revision is 7, although the
    // page is now at 8.
    EXPECT_EQ(json::write(t), R"({"markdown":"$x = 4$","uncertainties":["a","3","{\"b\":1}"],"inkRevision":7,"edited":false})");
    EXPECT_TRUE(page->math.contains("review"));
    // Follows from 7 against 8: strokes added during the reading are not in it, so the transcript
    // must count as outdated.
    EXPECT_TRUE(math_data::transcriptStale(*page));
    EXPECT_EQ(lib->controller->changeCount(), changes + 1);

    // A result without markdown stores "", and the page reads as unread.
    reply = R"({"result":{"uncertainties":null}})";
    wait_task::wait(math_data::transcribeMathPage(*lib->controller, page));
    EXPECT_EQ(json::write(page->math.at("transcript").at("markdown")), R"("")");
    EXPECT_EQ(json::write(page->math.at("transcript").at("uncertainties")), "[]");
    EXPECT_EQ(math_data::mathMarkdownOf(*page), std::nullopt);
    // Blank markdown stops the explanation before anything is sent; the count of 2 below is the
    // two readings.
    EXPECT_EQ(failureOf(math_data::explainMathPage(*lib->controller, page)),
              QStringLiteral("Primero lee la página en LaTeX."));
    EXPECT_EQ(mathRequests().size(), 2);
}

// A page written with the pen is read on this computer: no request, the
// lines as LaTeX, the revision from before the reading.
TEST_F(ServerCalls, aHandwrittenPageIsReadFromItsStrokesWithoutTheServer)
{
    NotePagePtr page = lib->page();
    // The strokes of the first page of the marked lines: "2x+3=11", "2x=8", "x=4".
    QFile file(QString::fromUtf8(MATH_TEST_DATA) + QStringLiteral("/ink_lines.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const json::Value doc = boost::json::parse(file.readAll().toStdString());
    for (const json::Value &s : doc.at("pages").at(0).at("strokes").as_array()) {
        auto stroke = std::make_shared<InkStroke>();
        const auto &n = s.as_array();
        // The numbers lie flat as x, y and time, three to a point. The bound i + 2 keeps the loop
        // inside the array and ignores an incomplete last group.
        for (std::size_t i = 0; i + 2 < n.size(); i += 3) {
            stroke->points.push_back(QPointF(n[i].to_number<double>(), n[i + 1].to_number<double>()));
            // Pushed together with the point, so points and times stay the same length and match
            // by index.
            stroke->times.push_back(1700000000000 + n[i + 2].to_number<qint64>());
        }
        page->strokes.push_back(stroke);
    }
    page->inkRevision = 3;
    const int changes = lib->controller->changeCount();
    wait_task::wait(math_data::transcribeMathPage(*lib->controller, page));

    EXPECT_TRUE(mathRequests().isEmpty());
    Object t = page->math.at("transcript").as_object();
    t.erase("at");
    // Each written line becomes one formula between dollar signs, with a blank line between them.
    // The key readHere is absent from transcripts that come from the server.
    EXPECT_EQ(json::write(t),
              R"({"markdown":"$2x+3=11$\n\n$2x=8$\n\n$x=4$","uncertainties":[],"inkRevision":3,"edited":false,"readHere":true})");
    EXPECT_EQ(lib->controller->changeCount(), changes + 1);
    EXPECT_FALSE(math_data::transcriptStale(*page));

    // Text typed on the page follows the written lines, its formulas as math.
    auto box = std::make_shared<InkTextBox>();
    box->text = QStringLiteral("Comprobación: 2*4 + 3 = 11");
    page->textBoxes.push_back(box);
    // The second reading replaces the first: the three written lines appear once, followed by the
    // typed text. In that text the words stay as they are, and 2*4 + 3 = 11 becomes a formula with
    // \cdot for the asterisk.
    wait_task::wait(math_data::transcribeMathPage(*lib->controller, page));
    EXPECT_TRUE(mathRequests().isEmpty());
    EXPECT_EQ(math_data::mathMarkdownOf(*page), QStringLiteral("$2x+3=11$\n\n$2x=8$\n\n$x=4$\n\nComprobación: $2 \\cdot 4 + 3 = 11$"));
}

TEST_F(ServerCalls, failuresLeaveThePageDataAsItWas)
{
    NotePagePtr page = lib->page();
    // The page starts with a usable transcript; without markdown, explaining would stop before it
    // reached the server, and the 503 would not be tested.
    page->math = obj(R"({"transcript":{"markdown":"$a$","uncertainties":[],"inkRevision":0,"edited":true,"at":"x"}})");
    const std::string before = json::write(page->math);
    const int changes = lib->controller->changeCount();

    status = 503;
    reply = R"({"error":"Ocupado."})";
    EXPECT_EQ(failureOf(math_data::transcribeMathPage(*lib->controller, page)), QStringLiteral("Ocupado."));
    EXPECT_EQ(failureOf(math_data::explainMathPage(*lib->controller, page)), QStringLiteral("Ocupado."));
    status = 200;
    // A successful status is not enough: the result has to be an object, so an array counts as an
    // empty answer.
    reply = R"({"result":[]})";
    EXPECT_EQ(failureOf(math_data::explainMathPage(*lib->controller, page)),
              QStringLiteral("El servidor devolvió una respuesta vacía."));
    math_data::mathPageImage() = [](NotePagePtr) -> QCoro::Task<QString> {
        throw FormatError(QStringLiteral("La página es demasiado grande para leerla."));
        // Not reached, but a lambda needs a co_return to be a coroutine. With it, the exception is
        // delivered through the task instead of being thrown by the call.
        co_return QString();
    };
    const qsizetype sent = mathRequests().size();
    EXPECT_EQ(failureOf(math_data::transcribeMathPage(*lib->controller, page)),
              QStringLiteral("La página es demasiado grande para leerla."));
    // The image is made before the request, so its failure leaves the number of requests
    // unchanged.
    EXPECT_EQ(mathRequests().size(), sent);
    EXPECT_EQ(json::write(page->math), before);
    EXPECT_EQ(lib->controller->changeCount(), changes);
    // Targets other than login are answered with this status, so it goes back to 200 before
    // TearDown logs out.
    status = 200;
}

TEST_F(ServerCalls, explainingStoresTheResultUnderTheHashOfTheMarkdownSent)
{
    NotePagePtr page = lib->page();
    page->title = QStringLiteral("Ecuaciones");
    // The trailing newline is deliberate input: it must reach the server and enter the hash, since
    // trimming in one place alone would make the explanation look outdated at once.
    const QString markdown = QStringLiteral("Resuelve $2x + 3 = 11$.\n$2x = 8$\n$x = 4$\n");
    page->math = obj(R"({"practice":{"k":[{"title":"p"}]}})");
    math_data::saveMathTranscript(*lib->controller, *page, markdown);
    // Must show up twice: in the request body and beside the stored result.
    lib->controller->libraryForTests().mathGeneral = false;
    reply = R"({"result":{"exercises":[{"title":"E","steps":[{"latex":"2x = 8"},{"latex":"x = 4"}],"result":"x = 4"}],"formulas":[]},"model":"m"})";
    wait_task::wait(math_data::explainMathPage(*lib->controller, page));

    const QList<Request> sent = mathRequests();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].body, QByteArray(R"({"markdown":"Resuelve $2x + 3 = 11$.\n$2x = 8$\n$x = 4$\n","title":"Ecuaciones",)"
                                       R"("general":false,"language":"es"})"));
    Object e = page->math.at("explanation").as_object();
    e.erase("at");
    // The result is stored as it came, while the reply's model is left out.
    EXPECT_EQ(json::write(e), "{\"source\":\"" + stable_hash::fingerprint(markdown).toStdString()
                                  + R"(","general":false,"result":{"exercises":[{"title":"E","steps":[{"latex":"2x = 8"},{"latex":"x = 4"}],"result":"x = 4"}],"formulas":[]}})");
    ASSERT_EQ(math_data::exercisesOf(*page).size(), 1u);
    EXPECT_EQ(math_data::exercisesOf(*page)[0].solution(), QStringLiteral("2x = 8\nx = 4\nResultado: x = 4"));
    EXPECT_TRUE(page->math.contains("practice"));

    // The same markdown keeps it; a changed correction makes the page unexplained.
    math_data::saveMathTranscript(*lib->controller, *page, markdown);
    EXPECT_TRUE(math_data::explanationOf(*page).has_value());
    math_data::saveMathTranscript(*lib->controller, *page, markdown + QStringLiteral("$x$"));
    EXPECT_FALSE(math_data::explanationOf(*page).has_value());
    EXPECT_TRUE(math_data::exercisesOf(*page).empty());
    // An outdated explanation stays in the page data; it is hidden by the hash comparison, not
    // deleted.
    EXPECT_TRUE(page->math.contains("explanation"));
}

TEST(MathPractice, keysAndStoredLists)
{
    MathExercise e;
    e.statement = QStringLiteral("Resuelve $2x = 8$.");
    // The hashed text is the statement, a bar, and the word true or false, so the two difficulties
    // of one exercise get separate lists.
    EXPECT_EQ(math_data::practiceKey(e, false), stable_hash::fingerprint(QStringLiteral("Resuelve $2x = 8$.|false")));
    EXPECT_EQ(math_data::practiceKey(e, true), stable_hash::fingerprint(QStringLiteral("Resuelve $2x = 8$.|true")));
    EXPECT_NE(math_data::practiceKey(e, true), math_data::practiceKey(e, false));

    const QString key = math_data::practiceKey(e, false);
    const struct {
        QString math;
        QStringList titles;
    } cases[] = {
        {QStringLiteral("{}"), {}},
        {QStringLiteral(R"({"practice":[1]})"), {}},
        {QStringLiteral(R"({"practice":{"%1":{"title":"a"}}})").arg(key), {}},
        {QStringLiteral(R"({"practice":{"otra":[{"title":"a"}]}})"), {}},
        // Items that are not objects are left out.
        {QStringLiteral(R"({"practice":{"%1":[{"title":"a"},"b",3,null,{"title":"c"}]}})").arg(key),
         {QStringLiteral("a"), QStringLiteral("c")}},
    };
    for (const auto &c : cases) {
        NotePage page;
        page.math = json::parse(c.math.toStdString()).as_object();
        QStringList titles;
        for (const MathExercise &p : math_data::practiceOf(page, key))
            titles << p.title;
        EXPECT_EQ(titles, c.titles) << c.math.toStdString();
    }
}

TEST_F(ServerCalls, PracticeIsStoredUnderItsKeyAndMoreAppends)
{
    NotePagePtr page = lib->page();
    page->math = obj(R"({"review":{"k":{}}})");
    // The solution in the request is built from these steps and this result: "x = 4", then
    // "Resultado: x = 4".
    MathExercise base = MathExercise::fromJson(obj(R"({"statement":"Resuelve $2x = 8$.","steps":[{"latex":"x = 4"}],"result":"x = 4"})"));
    const auto titles = [](const std::vector<MathExercise> &list) {
        QStringList out;
        for (const MathExercise &e : list)
            out << e.title;
        return out;
    };
    // The two flags in order: harder chooses the list, more asks for additional exercises even
    // when some are stored.
    const auto create = [&](bool harder, bool more) {
        return titles(wait_task::wait(math_data::practiceExercises(*lib->controller, page, base, harder, more)));
    };

    // Nothing stored: sent, and the reply's exercises stored as they came.
    reply = R"({"result":{"exercises":[{"title":"a","x":1},{"title":"b"},{"title":"c"}]},"model":"m"})";
    EXPECT_EQ(create(false, false), (QStringList{"a", "b", "c"}));
    ASSERT_EQ(mathRequests().size(), 1);
    EXPECT_EQ(mathRequests()[0].body,
              R"({"statement":"Resuelve $2x = 8$.","solution":"x = 4\nResultado: x = 4","count":3,"harder":false,"language":"es"})");
    const std::string key = math_data::practiceKey(base, false).toStdString();
    // The extra key x survives, so the reply's objects are stored directly and not rebuilt from
    // the fields that were read.
    EXPECT_EQ(json::write(page->math.at("practice").at(key).as_array()[0]), R"({"title":"a","x":1})");
    EXPECT_TRUE(page->math.contains("review"));

    // Stored and not more: nothing is sent. More: appended after the stored ones.
    EXPECT_EQ(create(false, false), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(mathRequests().size(), 1);
    reply = R"({"result":{"exercises":[{"title":"d"},"e"]}})";
    // The new exercise follows the three stored ones; "e" is not an object and does not appear in
    // the list.
    EXPECT_EQ(create(false, true), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(mathRequests().size(), 2);

    // The harder list is its own; a reply without exercises stores an empty list.
    reply = R"({"result":{}})";
    EXPECT_EQ(create(true, false), QStringList());
    EXPECT_TRUE(mathRequests()[2].body.contains(R"("harder":true)"));
    EXPECT_EQ(json::write(page->math.at("practice").at(math_data::practiceKey(base, true).toStdString())), "[]");
    // Requests for the harder list leave this one as it was, with its four exercises.
    EXPECT_EQ(titles(math_data::practiceOf(*page, math_data::practiceKey(base, false))), (QStringList{"a", "b", "c", "d"}));

    // A failure leaves the page data as it was.
    const std::string before = json::write(page->math);
    const int changes = lib->controller->changeCount();
    status = 422;
    reply = R"({"error":"Sin el servicio de IA no se pueden crear ejercicios parecidos a este."})";
    // failureOf takes a task without a result, so the call is wrapped in a coroutine that drops
    // the list. The lambda captures by reference and lives until the end of the full expression;
    // failureOf waits for the task within it, so the captures stay valid. The last argument asks
    // for more, since a stored list would otherwise be returned without reaching the server.
    EXPECT_EQ(failureOf([&]() -> QCoro::Task<void> {
                  co_await math_data::practiceExercises(*lib->controller, page, base, false, true);
              }()),
              QStringLiteral("Sin el servicio de IA no se pueden crear ejercicios parecidos a este."));
    EXPECT_EQ(json::write(page->math), before);
    EXPECT_EQ(lib->controller->changeCount(), changes);
    status = 200;
}
