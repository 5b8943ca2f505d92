// A person's road to practice and the check of their own work in the real
// program, under a private X server, on a fresh application folder: the
// driver (road_driver.cpp, script "math-practice") goes from the study tab to
// "Matemáticas", creates practice, shows a solution, checks a resolution
// typed with the LaTeX keyboard, then checks a typed statement in "Mi error".
// The study peer is a scripted one on loopback that answers the math calls.
#include "road/road_program.h"
#include "runner/x_server.h"
#include "support/study_server.h"
#include "support/test_env.h"
#include "support/tls_peer.h"
#include "support/wait_task.h"

#include "account_service.h"
#include "controller.h"
#include "storage.h"
#include "hash/stable_hash.h"
#include "build_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using tls_peer::Reply;
using tls_peer::Request;

namespace {


// The explanation saved on the page, spliced into its JSON by writeLibrary. The first entry is the
// one the driver opens, so its statement, its steps and its result reappear in the expected
// practice request and in the key of the stored practice; change them together. The doubled
// backslashes are JSON escapes, since a raw literal passes them through untouched.
const char *kExercises = R"([
  {"title":"Ecuación lineal","statement":"Resuelve $2x + 3 = 11$.","givens":[],"unknown":"$x$",
   "steps":[{"latex":"2x = 8","explanation":"Se resta $3$.","origin":"notes"},
            {"latex":"x = 4","explanation":"Se divide entre $2$.","origin":"notes"}],"result":"$x = 4$","issues":[]},
  {"title":"Velocidad media","statement":"Un tren recorre $120\\,\\mathrm{km}$ en $2\\,\\mathrm{h}$.","givens":[],
   "unknown":"$v$","steps":[{"latex":"v = \\frac{120}{2}","explanation":"Distancia entre tiempo.","origin":"notes"}],
   "result":"$60\\,\\mathrm{km/h}$","issues":[]}])";

// Three exercises, because the driver waits for the card "math-practice-2", the third counting
// from zero. The driver checks its work on the second one, so "3x + 2 = 8" and its two steps come
// back as the statement and reference of the first check request.
const char *kPractice = R"({"result":{"exercises":[
  {"title":"Práctica 1","statement":"Resuelve $3x + 1 = 7$.","givens":[],"unknown":"$x$",
   "steps":[{"latex":"3x = 6","explanation":"Se resta $1$.","origin":"ai"},{"latex":"x = 2","explanation":"Se divide entre $3$.","origin":"ai"}],
   "result":"$x = 2$","unitsCheck":"Sin unidades."},
  {"title":"Práctica 2","statement":"Resuelve $3x + 2 = 8$.","givens":[],"unknown":"$x$",
   "steps":[{"latex":"3x = 6","explanation":"Se resta $2$.","origin":"ai"},{"latex":"x = 2","explanation":"Se divide entre $3$.","origin":"ai"}],
   "result":"$x = 2$","unitsCheck":"Sin unidades."},
  {"title":"Práctica 3","statement":"Resuelve $4x - 1 = 11$.","givens":[],"unknown":"$x$",
   "steps":[{"latex":"4x = 12","explanation":"Se suma $1$.","origin":"ai"},{"latex":"x = 3","explanation":"Se divide entre $4$.","origin":"ai"}],
   "result":"$x = 3$","unitsCheck":"Sin unidades."}]},"model":"m"})";

// The answer to the work with the slip: its three steps pair with the three lines typed by the
// driver, and firstError 0 points at "3x = 8 + 2", where 3x should be 6 and not 10.
const char *kPartial = R"({"result":{"verdict":"partial","steps":[
  {"ok":false,"latex":"3x = 8 + 2","comment":"Debería ser $3x = 8 - 2$: el $2$ pasa restando."},
  {"ok":true,"latex":"x = \\frac{6}{3}","comment":"Se divide entre $3$."},
  {"ok":true,"latex":"x = 2","comment":""}],"firstError":0,"correction":"Sigue con $x = 2$."},"model":"m"})";

// The answer to the typed statement 5x - 2 = 13, one step for each of the two lines typed: 5x =
// 15, then x = 3.
const char *kCorrect = R"({"result":{"verdict":"correct","steps":[
  {"ok":true,"latex":"5x = 15","comment":"Se suma $2$."},{"ok":true,"latex":"x = 3","comment":"Se divide entre $5$."}],
  "correction":""},"model":"m"})";

// The person's library: a math notebook whose first page is explained,
// written to home in the given look.
void writeLibrary(const QString &home, const QString &appearance, const QString &language)
{
    // One string serves as the transcript and as the text fingerprinted for the explanation's
    // source, so the two can't drift apart.
    const QString markdown = QStringLiteral("Resuelve $2x + 3 = 11$.\n$2x = 8$\n$x = 4$");
    Library library = Library::empty();
    library.appAppearance = appearance;
    // An empty language keeps the one of Library::empty(); the scripted test relies on that and
    // expects Spanish labels and "language":"es" in the requests.
    if (!language.isEmpty())
        library.appLanguage = language;
    library.seenReleaseNotes = QStringLiteral("0.9.2");
    library.pendingTours.clear();
    auto book = std::make_shared<Notebook>();
    book->id = QStringLiteral("calculo");
    book->title = QStringLiteral("Cálculo");
    book->kind = NotebookKind::math;
    NotePagePtr page = NotePage::fresh(1);
    page->title = QStringLiteral("Ecuaciones");
    // %1 stands without quotes because json::write already gives a quoted string with its line
    // breaks escaped; %2 is bare text inside quotes, and %3 is a whole JSON array. The three go
    // into one arg() call, which replaces them in a single pass, so a percent sign in an inserted
    // text is not taken for another placeholder.
    page->math = json::parse(QStringLiteral(
                                 R"({"transcript":{"markdown":%1,"uncertainties":[],"inkRevision":0,"edited":true,"at":"2026-01-01T10:00:00"},)"
                                 R"("explanation":{"source":"%2","general":true,"result":{"exercises":%3,"formulas":[]},"at":"2026-01-01T10:00:00"}})")
                                 .arg(QString::fromStdString(json::write(json::val(markdown))), stable_hash::fingerprint(markdown),
                                      QString::fromUtf8(kExercises))
                                 .toStdString())
                     .as_object();
    book->pages.push_back(page);
    book->lastPageId = page->id;
    library.notebooks.push_back(book);
    // The controller lives only until this function returns, so it is gone before the program
    // opens the same folder. The flush is waited for so that the library is on disk by then.
    NotesController controller(FileLibraryStore::at(home + QStringLiteral("/library")), std::move(library));
    controller.changed();
    wait_task::wait(controller.flush());
    // A fatal assertion leaves only this function, which must return void for it; the tests
    // therefore ask HasFatalFailure() after the call.
    ASSERT_FALSE(controller.saveError());
}

// Runs velora with the driver's "math-practice" script as lucia against the
// server at baseUrl, trusting the certificate written to the folder.
road_program::Run runProgram(const QString &folder, const QString &baseUrl, const QSslCertificate &certificate, const QString &shots)
{
    // The same "home" folder the tests hand to writeLibrary; with another name the program would
    // not find the prepared notebook.
    const QString home = folder + QStringLiteral("/home");
    const QString pemFile = folder + QStringLiteral("/server.pem");
    {
        // The inner block closes the file, and so writes out its buffer, before the program is
        // started and reads the certificate.
        QFile pem(pemFile);
        if (pem.open(QIODevice::WriteOnly))
            pem.write(certificate.toPem());
    }
    const QString reportFile = folder + QStringLiteral("/report.txt");
    // The driver splits the user at the colon into name and password, so neither may contain one,
    // and the server test must register this same pair.
    return road_program::run((QString::fromUtf8(VELORA_BUILD_DIR) + QStringLiteral("/velora")),
                             QString::fromUtf8(VELORA_ROAD_DRIVER), reportFile,
                             {{QStringLiteral("VELORA_HOME"), home},
                              {QStringLiteral("VELORA_SERVER_URL"), baseUrl},
                              {QStringLiteral("VELORA_SERVER_CERTIFICATE"), pemFile},
                              {QStringLiteral("VELORA_ROAD_SCRIPT"), QStringLiteral("math-practice")},
                              {QStringLiteral("VELORA_ROAD_USER"), QStringLiteral("lucia:long-password-1")},
                              {QStringLiteral("VELORA_ROAD_SHOTS"), shots}},
                             300000);
}

} // namespace

TEST(MathPracticeRoad, aPersonPracticesAndChecksTheirOwnWork)
{
    XServer display;
    ASSERT_TRUE(display.ok());
    // Targets are matched by their ending, so the base path in front doesn't matter. A call
    // outside these four gets a 404.
    tls_peer::ScriptedPeer peer([](const Request &r) {
        if (r.target.endsWith("/login"))
            return Reply{200, R"({"token":"t1","user":{"id":"u1","username":"lucia","name":"Lucía","status":"approved"}})", {}, 0};
        if (r.target.endsWith("/me"))
            return Reply{200, R"({"user":{"id":"u1","username":"lucia","name":"Lucía","status":"approved"}})", {}, 0};
        if (r.target.endsWith("/study/math/practice"))
            return Reply{200, kPractice, {}, 0};
        // The typed statement reads "Resuelve 5x - 2 = 13." with no dollar sign, while the
        // practice one reads "Resuelve $3x + 2 = 8$."; only the first contains "Resuelve 5x" and
        // is answered as correct.
        if (r.target.endsWith("/study/math/check"))
            return Reply{200, r.body.contains("Resuelve 5x") ? kCorrect : kPartial, {}, 0};
        return Reply{404, R"({"error":"No existe."})", {}, 0};
    });

    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    writeLibrary(home, QStringLiteral("light"), QString());
    if (::testing::Test::HasFatalFailure())
        return;
    // The screenshots of this road are the real server's (below).
    const road_program::Run run = runProgram(dir.path(), peer.baseUrl(), tls_peer::testCertificate().certificate, dir.filePath(QStringLiteral("shots")));
    const QMap<QString, QString> &report = run.report;
    ASSERT_TRUE(run.ended) << run.context;
    // The driver writes "done" only after its script has run to the end; a step that throws writes
    // "failed=" instead.
    ASSERT_TRUE(report.contains(QStringLiteral("done"))) << run.context;
    // The driver reports this fixed number once the third card is shown; it doesn't count the
    // cards.
    EXPECT_EQ(report.value(QStringLiteral("cards")), QStringLiteral("3"));
    EXPECT_EQ(report.value(QStringLiteral("revealed")), QStringLiteral("1"));
    // The report holds one "key=value" per line, so the driver turns each line break of the work
    // into a backslash and an "n". The fraction comes from the keyboard's key, filled with 6 and
    // 3.
    EXPECT_EQ(report.value(QStringLiteral("work")), QStringLiteral("3x = 8 + 2\\nx = \\frac{6}{3}\\nx = 2"));
    EXPECT_EQ(report.value(QStringLiteral("verdict")), QStringLiteral("Casi: hay un error"));
    EXPECT_EQ(report.value(QStringLiteral("typed-verdict")), QStringLiteral("Correcta"));

    // What was sent: the practice request once, then the two checks with their bodies.
    QList<Request> practice, checks;
    for (const Request &r : peer.requests()) {
        if (r.target.endsWith("/study/math/practice"))
            practice << r;
        if (r.target.endsWith("/study/math/check"))
            checks << r;
    }
    // Fatal, because the next line indexes the list.
    ASSERT_EQ(practice.size(), 1);
    // The solution is the exercise's steps, one per line, followed by "Resultado: " and the
    // result. Only the start of the body is compared; what follows "harder" is left open.
    EXPECT_TRUE(practice[0].body.startsWith(R"({"statement":"Resuelve $2x + 3 = 11$.","solution":"2x = 8\nx = 4\nResultado: $x = 4$","count":3,"harder":false,)"));
    ASSERT_EQ(checks.size(), 2);
    // Requests keep their order of arrival, so the practice exercise comes first. The whole body
    // is compared, including the order of its keys.
    EXPECT_EQ(checks[0].body, R"({"statement":"Resuelve $3x + 2 = 8$.","reference":"3x = 6\nx = 2\nResultado: $x = 2$",)"
                              R"("work":"3x = 8 + 2\nx = \\frac{6}{3}\nx = 2","language":"es"})");
    // A statement typed by hand has no known solution, hence the empty reference.
    EXPECT_EQ(checks[1].body, R"({"statement":"Resuelve 5x - 2 = 13.","reference":"","work":"5x = 15\nx = 3","language":"es"})");

    // On disk: the three practice exercises under their key.
    const Library stored = wait_task::wait(FileLibraryStore::at(home + QStringLiteral("/library"))->load());
    const NotePage &page = *stored.notebooks.at(0)->pages.at(0);
    // The key is the fingerprint of the statement, a bar and the "harder" flag, here false as in
    // the request sent.
    const QString key = stable_hash::fingerprint(QStringLiteral("Resuelve $2x + 3 = 11$.|false"));
    const json::Value *list = page.math.at("practice").as_object().if_contains(key.toStdString());
    ASSERT_TRUE(list && list->is_array());
    EXPECT_EQ(list->get_array().size(), 3u);
}

namespace {

struct Look {
    const char *appearance;
    const char *language;
    const char *correct; // the verdict pill of right work as shown
};

class MathPracticeServerRoad : public ::testing::TestWithParam<Look> {};

} // namespace

// The same road against velora-server: practice made by its engine from the
// page's exercise, the resolution typed with the LaTeX keyboard checked by it,
// and a typed statement checked right; the screenshots of every step at both
// widths go under screenshots/math-practice/<look>.
TEST_P(MathPracticeServerRoad, aPersonPracticesAndChecksTheirOwnWorkOnTheServer)
{
    const Look look = GetParam();
    XServer display;
    ASSERT_TRUE(display.ok());
    StudyServer server;
    auto owner = accountServiceFor(server);
    // The driver only signs in, so the account has to exist before the program starts.
    awaitTask(owner->registerAccount(QStringLiteral("lucia"), QStringLiteral("Lucía"), QStringLiteral("long-password-1"), true));

    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    writeLibrary(home, QString::fromLatin1(look.appearance), QString::fromLatin1(look.language));
    if (::testing::Test::HasFatalFailure())
        return;
    // Kept in the build folder, one subfolder per look such as "light-es", so the pictures outlive
    // the temporary folder.
    const QString shots = (QString::fromUtf8(VELORA_BUILD_DIR) + QStringLiteral("/screenshots/math-practice/")) + QString::fromLatin1(look.appearance)
                          + u'-' + QString::fromLatin1(look.language);
    const road_program::Run run = runProgram(dir.path(), server.baseUrl(), server.certificate(), shots);
    const QMap<QString, QString> &report = run.report;
    ASSERT_TRUE(run.ended) << run.context;
    ASSERT_TRUE(report.contains(QStringLiteral("done"))) << run.context;
    EXPECT_EQ(report.value(QStringLiteral("cards")), QStringLiteral("3"));
    EXPECT_EQ(report.value(QStringLiteral("revealed")), QStringLiteral("1"));
    EXPECT_EQ(report.value(QStringLiteral("work")), QStringLiteral("3x = 8 + 2\\nx = \\frac{6}{3}\\nx = 2"));
    // The resolution typed is not the one of the server's exercise: never right.
    EXPECT_FALSE(report.value(QStringLiteral("verdict")).isEmpty());
    // The exact verdict is left open, since the exercise is made by the server. The check for an
    // empty text above is needed because an empty verdict would also differ from the right one.
    EXPECT_NE(report.value(QStringLiteral("verdict")), QString::fromUtf8(look.correct)) << run.context;
    EXPECT_EQ(report.value(QStringLiteral("typed-verdict")), QString::fromUtf8(look.correct)) << run.context;
    // The driver adds "-wide" at 1200 pixels and "-narrow" at 480 to each step's name.
    for (const char *name : {"road-practice-solution-wide", "road-mistake-result-narrow", "road-check-tab-result-wide"})
        EXPECT_TRUE(QFile::exists(shots + u'/' + QLatin1String(name) + QStringLiteral(".png"))) << name;

    // On disk: the server's three exercises under their key.
    const Library stored = wait_task::wait(FileLibraryStore::at(home + QStringLiteral("/library"))->load());
    const NotePage &page = *stored.notebooks.at(0)->pages.at(0);
    // The statement comes from the prepared page, so the key is the same in both languages.
    const QString key = stable_hash::fingerprint(QStringLiteral("Resuelve $2x + 3 = 11$.|false"));
    const json::Value *list = page.math.at("practice").as_object().if_contains(key.toStdString());
    ASSERT_TRUE(list && list->is_array());
    EXPECT_EQ(list->get_array().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Looks, MathPracticeServerRoad,
                         ::testing::Values(Look{"light", "es", "Correcta"}, Look{"dark", "en", "Correct"}),
                         [](const ::testing::TestParamInfo<Look> &info) {
                             // Joined with an underscore, giving "light_es", because a test name
                             // can't hold the hyphen used for the folder.
                             return std::string(info.param.appearance) + "_" + info.param.language;
                         });
