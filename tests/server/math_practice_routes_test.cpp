// "/study/math/practice" on the real velora-server over TLS: exercises made
// and confirmed by the engine, new ones on each request, counts kept per user
// across a restart, the refusals; the model endpoint (a scripted peer on
// loopback) whose wrong exercises are dropped; and the application's practice
// stored on a real library folder.
#include "account_service.h"
#include "controller.h"
#include "screens/home/home_hooks.h"
#include "math/math_data.h"
#include "storage.h"

#include "core/errors.h"
#include "support/scripted_model.h"
#include "support/study_server.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

const QString kPassword = QStringLiteral("long-password-1");
const QString kPath = QStringLiteral("/study/math/practice");
const QString kUnknownForm = QStringLiteral(
    "Sin el servicio de IA no se pueden crear ejercicios parecidos a este. Prueba con otro ejercicio.");

json::Object body(const QString &statement, const QString &solution, bool harder = false, json::Value count = 3,
                  const QString &language = QStringLiteral("es"))
{
    json::Object b;
    b["statement"] = json::val(statement);
    b["solution"] = json::val(solution);
    b["count"] = count;
    b["harder"] = harder;
    b["language"] = json::val(language);
    return b;
}

const QString kLinear = QStringLiteral("Resuelve $2x + 3 = 11$.");
const QString kLinearSolution = QStringLiteral("2x = 8\nx = 4\nResultado: $x = 4$");

QString failure(QCoro::Task<json::Object> task)
{
    try {
        awaitTask(std::move(task));
        return {};
    } catch (const core::Error &e) {
        return e.message();
    }
}

std::unique_ptr<AccountService> person(StudyServer &server, const QString &name)
{
    auto service = accountServiceFor(server);
    awaitTask(service->registerAccount(name, name, kPassword, true));
    awaitTask(service->login(name, kPassword));
    return service;
}

QStringList statements(const json::Object &reply)
{
    QStringList out;
    for (const json::Value &e : reply.at("result").at("exercises").get_array())
        out << json::qstr(e.at("statement").get_string());
    return out;
}

} // namespace

QString idOf(AccountService &service) { return json::qstr(service.user()->at("id").get_string()); }

TEST(PracticeRoute, newExercisesOnEachRequestTheSameForTheSameCountAndCountsKeptPerUserAcrossARestart)
{
    const QString data = test_env::freshDir(QStringLiteral("practice-server"));
    QStringList first, second, third;
    std::string firstBytes, anasFirst, harderFirst;
    {
        StudyServer server({{}, true, {QStringLiteral("--data"), data}, {}});
        auto owner = person(server, QStringLiteral("owner"));
        const json::Object reply = awaitTask(owner->request(kPath, body(kLinear, kLinearSolution)));
        EXPECT_EQ(reply.at("model"), json::Value("velora-extractive-1"));
        firstBytes = json::write(reply);
        first = statements(reply);
        second = statements(awaitTask(owner->request(kPath, body(kLinear, kLinearSolution))));
        // Another user's count is the user's own: the first request gives
        // what the owner's first gave, whatever the owner asked before.
        auto ana = person(server, QStringLiteral("ana"));
        awaitTask(owner->authorize(idOf(*ana), true));
        anasFirst = json::write(awaitTask(ana->request(kPath, body(kLinear, kLinearSolution))));
        // The harder list counts on its own.
        harderFirst = json::write(awaitTask(owner->request(kPath, body(kLinear, kLinearSolution, true))));
    }
    {
        // The same data folder after a restart: the count goes on.
        StudyServer server({{}, true, {QStringLiteral("--data"), data}, {}});
        auto owner = accountServiceFor(server);
        awaitTask(owner->login(QStringLiteral("owner"), kPassword));
        third = statements(awaitTask(owner->request(kPath, body(kLinear, kLinearSolution))));
        // A restart repeats nothing of the harder list either.
        const QStringList harder = statements(awaitTask(owner->request(kPath, body(kLinear, kLinearSolution, true))));
        for (const QString &s : harder)
            EXPECT_FALSE(harderFirst.find(json::write(json::val(s))) != std::string::npos) << s.toStdString();
    }
    EXPECT_EQ(anasFirst, firstBytes);
    ASSERT_EQ(first.size(), 3);
    ASSERT_EQ(second.size(), 3);
    ASSERT_EQ(third.size(), 3);
    const QStringList all = first + second + third;
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), 9) << all.join(u'\n').toStdString();
    for (const QString &s : first)
        EXPECT_EQ(harderFirst.find(json::write(json::val(s))), std::string::npos);
}

TEST(PracticeRoute, refusalsCarryTheirSentence)
{
    StudyServer server;
    auto owner = person(server, QStringLiteral("owner"));
    json::Object noHarder = body(kLinear, kLinearSolution);
    noHarder["harder"] = "no";
    json::Object noCount = body(kLinear, kLinearSolution);
    noCount.erase("count");
    const struct {
        json::Object body;
        const char *sentence;
    } cases[] = {
        {body(QString(4001, u'a'), kLinearSolution), "El enunciado debe ser un texto de 4.000 caracteres como máximo."},
        {body(kLinear, QString(20'001, u'a')), "La solución debe ser un texto de 20.000 caracteres como máximo."},
        {body(kLinear, kLinearSolution, false, 0), "«count» debe ser un número entero del 1 al 5."},
        {body(kLinear, kLinearSolution, false, 6), "«count» debe ser un número entero del 1 al 5."},
        {body(kLinear, kLinearSolution, false, 2.5), "«count» debe ser un número entero del 1 al 5."},
        {noCount, "«count» debe ser un número entero del 1 al 5."},
        {noHarder, "«harder» debe ser verdadero o falso."},
        {body(kLinear, kLinearSolution, false, 3, QStringLiteral("ru")), "El idioma debe ser uno de estos: source, es, en, fr, pt, de, it."},
        // Forms the engine does not make.
        {body(QStringLiteral("Demuestra que $\\sin^2 x + \\cos^2 x = 1$."), QString()), "Sin el servicio de IA no se pueden crear "
                                                                                      "ejercicios parecidos a este. Prueba con otro ejercicio."},
        {body(QStringLiteral("Explica la fotosíntesis."), QString()), "Sin el servicio de IA no se pueden crear ejercicios "
                                                                      "parecidos a este. Prueba con otro ejercicio."},
        // A physics formula whose data are too large to draw others near them.
        {body(QStringLiteral("Recorre $d = 5000000000000\\,\\mathrm{m}$ en $t = 10\\,\\mathrm{s}$."),
              QStringLiteral("v = \\frac{d}{t}\nv = 500000000000\\,\\mathrm{m/s}")),
         "Sin el servicio de IA no se pueden crear ejercicios parecidos a este. Prueba con otro ejercicio."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(failure(owner->request(kPath, c.body)), QString::fromUtf8(c.sentence)) << json::write(c.body);
    // The longest statement and solution allowed, and counts 1 and 5.
    QString longest = kLinear + QString(4000 - kLinear.size(), u' ');
    EXPECT_EQ(statements(awaitTask(owner->request(kPath, body(longest, kLinearSolution, false, 1)))).size(), 1);
    EXPECT_EQ(statements(awaitTask(owner->request(kPath, body(kLinear, kLinearSolution + QString(20'000 - kLinearSolution.size(), u' '), false, 5)))).size(), 5);
    // A body past 256 KiB is refused before it is read.
    const QString refusedBody = failure(owner->request(kPath, body(kLinear, QString(300 * 1024, u'a'))));
    EXPECT_FALSE(refusedBody.isEmpty());
    EXPECT_NE(refusedBody, QStringLiteral("La solución debe ser un texto de 20.000 caracteres como máximo."));
    // A user waiting for approval is refused, like every study call.
    auto pending = person(server, QStringLiteral("ana"));
    EXPECT_FALSE(failure(pending->request(kPath, body(kLinear, kLinearSolution))).isEmpty());
    for (const QString &line : server.log())
        EXPECT_FALSE(line.contains(QStringLiteral("Resuelve"))) << line.toStdString();
}

namespace {

using scripted_model::completion;

// A model's practice: one right exercise, one whose result is wrong, one
// whose step does not follow, one of another form and one malformed.
const char *const kModelPractice = R"({"exercises": [
    {"title": "Ecuación", "statement": "Resuelve $5x - 2 = 13$.", "givens": ["$\\frac{1}{$", "$a = 5$"], "unknown": "$x$",
     "steps": [{"latex": "5x = 15", "explanation": "Sumamos $2$."}, {"latex": "x = 3", "explanation": "Dividimos $\\frac{$."}],
     "result": "$x = 3$", "unitsCheck": ""},
    {"title": "Mal", "statement": "Resuelve $4x + 1 = 9$.",
     "steps": [{"latex": "4x = 8", "explanation": "Restamos 1."}, {"latex": "x = 2", "explanation": "Dividimos."}],
     "result": "$x = 3$"},
    {"title": "Paso roto", "statement": "Resuelve $3x + 6 = 0$.",
     "steps": [{"latex": "3x = 6", "explanation": "Restamos."}, {"latex": "x = -2", "explanation": "Dividimos."}],
     "result": "$x = -2$"},
    {"title": "Otra forma", "statement": "Resuelve $x^2 = 4$.", "steps": [{"latex": "x = 2"}], "result": "$x = 2$"},
    {"statement": 7, "steps": "x"}
]})";

} // namespace

TEST(PracticeRoute, callsRefusedForTheUsersShareWriteNothing)
{
    scripted_model::ScriptedModel model;
    // The model's call may wait as long as the refused calls take.
    StudyServer server({{}, true,
                        model.arguments()
                            + QStringList{QStringLiteral("--math-calls-per-user"), QStringLiteral("1"),
                                          QStringLiteral("--model-time-limit"), QStringLiteral("120000")},
                        {}});
    auto owner = person(server, QStringLiteral("owner"));
    const auto rounds = [&] {
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {server.dataDir() + QStringLiteral("/accounts.sqlite"),
                                                 QStringLiteral("SELECT count(*) || ' ' || coalesce(sum(rounds), 0) FROM practice_rounds")});
        EXPECT_TRUE(sqlite.waitForFinished(20000));
        return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
    };
    // One call holds the user's only place until the model is let answer.
    bool answer = false;
    model.endpoint.holdAnswersUntil([&answer] { return answer; });
    model.script = {{200, completion(QStringLiteral(R"({"exercises": []})")), {}, 0}};
    QCoro::Task<json::Object> held = owner->request(kPath, body(kLinear, kLinearSolution));
    ASSERT_TRUE(test_env::waitUntil([&] { return model.endpoint.requests().size() == 1; }, 20'000));
    int refused = 0;
    for (int i = 0; i < 200; ++i)
        refused += failure(owner->request(kPath, body(QStringLiteral("Resuelve $%1x + 3 = 11$.").arg(i + 2), kLinearSolution)))
                       .contains(QStringLiteral("operaciones de matemáticas en curso"));
    EXPECT_EQ(refused, 200);
    EXPECT_EQ(rounds(), QStringLiteral("0 0"));
    answer = true;
    EXPECT_EQ(statements(awaitTask(std::move(held))).size(), 3);
    EXPECT_EQ(rounds(), QStringLiteral("1 1")) << "the call that ran counts once";
}

TEST(PracticeRoute, theModelsWrongExercisesAreDroppedAndTheEngineTopsUp)
{
    scripted_model::ScriptedModel model;
    const QString keyFile = test_env::freshDir(QStringLiteral("practice-model-key")) + QStringLiteral("/key");
    {
        QFile file(keyFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("sk-practice-secret\n");
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    StudyServer server({{}, true, model.arguments() + QStringList{QStringLiteral("--model-key-file"), keyFile}, {}});
    auto owner = person(server, QStringLiteral("owner"));
    model.script = {{200, completion(QString::fromUtf8(kModelPractice)), {}, 0}};
    const json::Object reply = awaitTask(owner->request(kPath, body(kLinear, kLinearSolution)));
    EXPECT_EQ(reply.at("model"), json::Value("test-model, velora-extractive-1"));
    const QStringList made = statements(reply);
    ASSERT_EQ(made.size(), 3);
    EXPECT_EQ(made[0], QStringLiteral("Resuelve $5x - 2 = 13$."));
    for (const QString &s : made.mid(1)) {
        EXPECT_FALSE(s.contains(QStringLiteral("4x + 1")));
        EXPECT_FALSE(s.contains(QStringLiteral("3x + 6")));
        EXPECT_FALSE(s.contains(QStringLiteral("x^2")));
    }
    const json::Value &kept = reply.at("result").at("exercises").at(0);
    for (const json::Value &s : kept.at("steps").get_array())
        EXPECT_EQ(s.at("origin"), json::Value("ai"));
    EXPECT_EQ(kept.at("result"), json::Value("$x = 3$"));
    // Texts that cannot be shown go; the rest stays as the model wrote it.
    EXPECT_EQ(kept.at("givens"), json::parse(R"(["$a = 5$"])"));
    EXPECT_EQ(kept.at("steps").at(0).at("explanation"), json::Value("Sumamos $2$."));
    EXPECT_EQ(kept.at("steps").at(1).at("explanation"), json::Value(""));
    // What was asked: the base exercise and the count.
    const json::Object asked = json::parse(json::qstr(json::parse(model.endpoint.requests().back().body)
                                                          .at("messages").at(1).at("content").get_string()).toUtf8()).as_object();
    EXPECT_EQ(asked.at("statement"), json::val(kLinear));
    EXPECT_EQ(asked.at("count"), json::Value(3));

    // A reply with nothing right, and a failed call: the engine's alone.
    for (const tls_peer::Reply &r : {tls_peer::Reply{200, completion(QStringLiteral(R"({"exercises": []})")), {}, 0},
                                     tls_peer::Reply{500, "{}", {}, 0}}) {
        model.script = {r};
        const json::Object offline = awaitTask(owner->request(kPath, body(kLinear, kLinearSolution)));
        EXPECT_EQ(offline.at("model"), json::Value("velora-extractive-1"));
        EXPECT_EQ(statements(offline).size(), 3);
    }
    for (const QString &line : server.log())
        EXPECT_FALSE(line.contains(QStringLiteral("sk-practice"))) << line.toStdString();
}

namespace {

// The process-wide account service on the real server, and a real store in
// a fresh folder with one explained math page.
struct PracticeOnServer : ::testing::Test {
    std::unique_ptr<StudyServer> server;
    std::shared_ptr<FileLibraryStore> store;
    std::unique_ptr<NotesController> controller;
    QString folder;

    void SetUp() override
    {
        QFile::remove(test_env::home() + QStringLiteral("/session.json"));
        home_hooks::requestSignInHook = nullptr;
        server = std::make_unique<StudyServer>();
        AccountService &account = AccountService::instance();
        account.setBaseUrlForTests(server->baseUrl());
        account.setCaCertificatesForTests({server->certificate()});
        awaitTask(account.registerAccount(QStringLiteral("owner"), QStringLiteral("Owner"), kPassword, true));
        awaitTask(account.login(QStringLiteral("owner"), kPassword));
        folder = test_env::freshDir(QStringLiteral("practice-on-server")) + QStringLiteral("/library");
        store = FileLibraryStore::at(folder);
        controller = std::make_unique<NotesController>(store, awaitTask(store->load()));
        controller->addNotebook(QStringLiteral("Álgebra"), 0xFF336699, std::nullopt);
        controller->library().notebooks.front()->kind = NotebookKind::math;
    }
    void TearDown() override
    {
        if (AccountService::instance().token())
            awaitTask(AccountService::instance().logout());
    }

    NotePagePtr page() { return controller->library().notebooks.front()->pages.front(); }
};

} // namespace

TEST_F(PracticeOnServer, threeCreateCallsGiveNineExercisesStoredUnderTheirKey)
{
    NotePagePtr p = page();
    math_data::saveMathTranscript(*controller, *p, QStringLiteral("Resuelve $3x - 4 = 11$.\n$3x = 15$\n$x = 5$"));
    awaitTask(math_data::explainMathPage(*controller, p));
    const std::vector<MathExercise> explained = math_data::exercisesOf(*p);
    ASSERT_EQ(explained.size(), 1u);
    const MathExercise base = explained.front();

    std::vector<MathExercise> practice = awaitTask(math_data::practiceExercises(*controller, p, base, false, false));
    EXPECT_EQ(practice.size(), 3u);
    practice = awaitTask(math_data::practiceExercises(*controller, p, base, false, true));
    practice = awaitTask(math_data::practiceExercises(*controller, p, base, false, true));
    ASSERT_EQ(practice.size(), 9u);
    QSet<QString> different;
    for (const MathExercise &e : practice) {
        different.insert(e.statement);
        EXPECT_FALSE(e.steps.empty());
        EXPECT_FALSE(e.result.isEmpty());
        for (const MathStep &s : e.steps)
            EXPECT_FALSE(s.fromNotes);
    }
    EXPECT_EQ(different.size(), 9);
    // "harder" has a list of its own.
    const std::vector<MathExercise> harder = awaitTask(math_data::practiceExercises(*controller, p, base, true, false));
    EXPECT_EQ(harder.size(), 3u);
    EXPECT_EQ(math_data::practiceOf(*p, math_data::practiceKey(base, false)).size(), 9u);

    // On disk, under the key.
    awaitTask(controller->flush());
    bool found = false;
    const QString key = math_data::practiceKey(base, false);
    for (const QFileInfo &f : QDir(folder + QStringLiteral("/pages")).entryInfoList(QDir::Files)) {
        QFile file(f.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        if (text.contains(QStringLiteral("\"") + key + QStringLiteral("\":[")) && text.contains(practice.back().statement.left(10)))
            found = true;
    }
    EXPECT_TRUE(found);
}
