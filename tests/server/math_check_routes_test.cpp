// "/study/math/check" on the real velora-server over TLS: a typed resolution
// graded, the page refused without a reading service, the bounds, and the
// model endpoint (a scripted peer on loopback) overruled where the engine
// decides; the verdict card shown for the server's reply.
#include "account_service.h"
#include "math/math_study.h"
#include "ui/components/status_pill.h"

#include "core/errors.h"
#include "support/scripted_model.h"
#include "support/study_server.h"
#include "support/test_env.h"

#include <QBuffer>
#include <map>
#include <QImage>

#include <gtest/gtest.h>

namespace {

const QString kPassword = QStringLiteral("long-password-1");
const QString kStatement = QStringLiteral("Resuelve $3x - 5 = 10$.");
// Agrees with the statement: adding 5 gives 3x = 15, dividing by 3 gives x = 5. The corrections
// and "debería ser" comments expected below quote these lines, so a change here must be carried
// into the tables.
const QString kReference = QStringLiteral("3x = 15\nx = 5\nResultado: $x = 5$");

// Builds the request the route takes. The default language "es" is what makes the expected
// comments Spanish.
json::Object body(const QString &statement, const QString &reference, const QString &work,
                  const std::optional<QString> &image = std::nullopt, const char *language = "es")
{
    json::Object b;
    b["statement"] = json::val(statement);
    b["reference"] = json::val(reference);
    b["work"] = json::val(work);
    // Without an image the key is left out altogether, not sent as null.
    if (image)
        b["pageImage"] = json::val(*image);
    b["language"] = language;
    return b;
}

// The buffer writes into the byte array, which is declared first so that it outlives the buffer.
// The prefix is the one the route names when it refuses an image.
QString pngUrl(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// An empty string means the call succeeded, so comparing with QString() asserts acceptance. Only
// core::Error is turned into text; another exception leaves this helper and fails the test.
QString failure(QCoro::Task<json::Object> task)
{
    try {
        awaitTask(std::move(task));
        return {};
    } catch (const core::Error &e) {
        return e.message();
    }
}

// Registers before signing in, since the login needs the account. Each test calls this once on its
// own server and goes straight to the study route; the load tests authorize only the accounts
// after the first.
std::unique_ptr<AccountService> person(StudyServer &server, const QString &name)
{
    auto service = accountServiceFor(server);
    awaitTask(service->registerAccount(name, name, kPassword, true));
    awaitTask(service->login(name, kPassword));
    return service;
}

// A value that isn't a string reads as empty, so it fails a comparison with a real sentence but
// equals an expected empty one.
QString text(const json::Value &v) { return v.is_string() ? json::qstr(v.get_string()) : QString(); }

} // namespace

TEST(MathCheckRoute, aTypedResolutionIsGradedStepByStep)
{
    StudyServer server;
    auto owner = person(server, QStringLiteral("owner"));
    const QString check = QStringLiteral("/study/math/check");

    // Words go with the next step; a right end is "correct".
    const json::Object right = awaitTask(owner->request(check,
        body(kStatement, kReference, QStringLiteral("Sumo 5 a los dos lados\n3x = 15\nx = 15/3\nx = 5"))));
    // This server was started without a model endpoint, so the engine is the only name in the
    // reply.
    EXPECT_EQ(right.at("model"), json::Value("velora-extractive-1"));
    const json::Object &r = right.at("result").get_object();
    EXPECT_EQ(text(r.at("verdict")), QStringLiteral("correct")) << json::write(r);
    // Four lines were typed but only three are steps: the line of words is not counted on its own.
    ASSERT_EQ(r.at("steps").get_array().size(), 3u);
    // The typed words come first, then the engine's own sentence for the move from 3x - 5 = 10 to
    // 3x = 15. The step's latex keeps only the formula.
    EXPECT_EQ(text(r.at("steps").at(0).at("comment")), QStringLiteral("Sumo 5 a los dos lados Se suma $5$ en ambos lados."));
    EXPECT_EQ(text(r.at("steps").at(0).at("latex")), QStringLiteral("3x = 15"));
    EXPECT_FALSE(r.contains("firstError"));
    EXPECT_EQ(text(r.at("correction")), QString());

    const struct {
        const char *work;
        const char *verdict;
        // Counted from 0 over the steps. The -1 exists only in this table; the reply leaves the
        // field out when there is no first error.
        int firstError; // -1: none
        const char *comment; // of the first wrong step, or of the undecided one
        // Null skips the check. Where given, it is the reference line after the last right step:
        // with 3x = 15 reached it is x = 5, with nothing right it is 3x = 15.
        const char *correction;
    } table[] = {
        // One break (a sign when moving a term), the rest carried on from it.
        {"3x = 15\n3x = 10 - 5\nx = 5/3", "partial", 1, "Este paso no se sigue del anterior: debería ser $3x = 15$.", "$x = 5$"},
        // Two breaks.
        {"3x = 5\nx = 4", "incorrect", 0, "Este paso no se sigue del anterior: debería ser $3x = 15$.", "$3x = 15$"},
        // All right, not finished.
        {"3x = 15", "partial", -1, nullptr, "$x = 5$"},
        // A step the engine cannot decide is not ok and never the first
        // error; the verdict is about what was decided: the end proven
        // right, or else the work left undecided.
        {"3x = 15\nx \\ne 3\nx = 5", "correct", -1, "No se pudo comprobar este paso; revísalo tú.", nullptr},
        {"3x = 15\nx \\ne 3", "undecided", -1, "No se pudo comprobar este paso; revísalo tú.", nullptr},
    };
    // In the first row 3x = 10 - 5 breaks at index 1, but x = 5/3 does follow from 3x = 5, so
    // there is one break and the verdict is "partial". In the second, x = 4 doesn't follow from 3x
    // = 5 either, which makes two breaks and "incorrect".
    for (const auto &row : table) {
        const json::Object reply = awaitTask(owner->request(check, body(kStatement, kReference, QString::fromUtf8(row.work))));
        const json::Object &result = reply.at("result").get_object();
        const std::string shown = row.work + std::string(" → ") + json::write(result);
        EXPECT_EQ(text(result.at("verdict")), QString::fromUtf8(row.verdict)) << shown;
        if (row.firstError < 0) {
            EXPECT_FALSE(result.contains("firstError")) << shown;
        } else {
            // Stops the test here if the field is missing, because the next lines read it and use
            // the index.
            ASSERT_TRUE(result.contains("firstError")) << shown;
            EXPECT_EQ(result.at("firstError"), json::Value(std::int64_t(row.firstError))) << shown;
            EXPECT_FALSE(result.at("steps").at(size_t(row.firstError)).at("ok").get_bool());
        }
        if (row.comment) {
            // The table doesn't say which step carries the comment, and an undecided step has no
            // firstError to find it by, so any step may match.
            bool seen = false;
            for (const json::Value &step : result.at("steps").get_array())
                seen = seen || text(step.at("comment")) == QString::fromUtf8(row.comment);
            EXPECT_TRUE(seen) << shown;
        }
        if (row.correction)
            EXPECT_EQ(text(result.at("correction")), QString::fromUtf8(row.correction)) << shown;
    }

    // English comments; no reference: the statement decides the end.
    const json::Object english = awaitTask(owner->request(check,
        body(QStringLiteral("Solve $2x + 3 = 11$."), QString(), QStringLiteral("2x = 8\nx = 4"), std::nullopt, "en")));
    // With an empty reference the equation itself must settle the end: 2x + 3 = 11 gives 2x = 8,
    // then x = 4.
    EXPECT_EQ(text(english.at("result").at("verdict")), QStringLiteral("correct"));
    EXPECT_EQ(text(english.at("result").at("steps").at(0).at("comment")), QStringLiteral("Subtract $3$ from both sides."));
}

TEST(MathCheckRoute, aPageIsRefusedOfflineAndBodiesAreBounded)
{
    StudyServer server;
    auto owner = person(server, QStringLiteral("owner"));
    const QString check = QStringLiteral("/study/math/check");
    QImage page(800, 1132, QImage::Format_RGB32);
    page.fill(Qt::white);
    // The page is a well-formed PNG and the work is empty, so the refusal is about the lack of a
    // reading service and not about the image.
    EXPECT_EQ(failure(owner->request(check, body(kStatement, kReference, QString(), pngUrl(page)))),
              QStringLiteral("Sin el servicio de lectura no se puede revisar una resolución desde una página. Elige "
                             "«Escribirla» y escribe tus pasos."));

    // One sentence covers three bounds: total length, number of lines and length of a line.
    const QString workRule = QStringLiteral(
        "Tu resolución debe ser un texto de 10.000 caracteres como máximo, en 60 líneas de 500 caracteres como máximo.");
    QString sixtyOne;
    for (int i = 0; i < 61; ++i)
        sixtyOne += QStringLiteral("x = 5\n");
    // Each row breaks the rule its sentence names and keeps the other fields acceptable. The
    // 10,001 characters form a single line and so exceed the line length too, while the 501
    // characters exceed only that. The many short lines stay far below 10,000 characters, which
    // leaves the line count as the cause.
    const struct {
        json::Object body;
        QString sentence;
    } refused[] = {
        {body(QString(4001, u'a'), QString(), QStringLiteral("x = 5")),
         QStringLiteral("El enunciado debe ser un texto de 4.000 caracteres como máximo.")},
        {body(kStatement, QString(20'001, u'a'), QStringLiteral("x = 5")),
         QStringLiteral("La solución de referencia debe ser un texto de 20.000 caracteres como máximo.")},
        {body(kStatement, QString(), QString(10'001, u'a')), workRule},
        {body(kStatement, QString(), sixtyOne.trimmed() + QStringLiteral("\nx = 5")), workRule},
        {body(kStatement, QString(), QString(501, u'a')), workRule},
        {body(kStatement, QString(), QStringLiteral("x = 5"), std::nullopt, "ru"),
         QStringLiteral("El idioma debe ser uno de estos: source, es, en, fr, pt, de, it.")},
    };
    for (const auto &r : refused)
        EXPECT_EQ(failure(owner->request(check, r.body)), r.sentence);
    // At the bounds the work is taken.
    QString sixty;
    for (int i = 0; i < 60; ++i)
        sixty += QStringLiteral("x = 5\n");
    // Trimming drops the last line end, leaving exactly 60 lines. Only acceptance is checked here,
    // not the grade.
    EXPECT_EQ(failure(owner->request(check, body(kStatement, QString(), sixty.trimmed()))), QString());
    json::Object wrongImage = body(kStatement, QString(), QString());
    // A number in place of the string: the type is refused with the same sentence as a wrong
    // format.
    wrongImage["pageImage"] = 7;
    EXPECT_EQ(failure(owner->request(check, wrongImage)),
              QStringLiteral("La imagen de la página debe ser un PNG en base64 (data:image/png;base64,…)."));
    // Without an image the body is small.
    json::Object padded = body(kStatement, QString(), QStringLiteral("x = 5"));
    // The statement and work are within their bounds, so only the size of the whole body, over 300
    // KiB, can cause the refusal.
    padded["padding"] = json::val(QString(300 * 1024, u'a'));
    EXPECT_EQ(failure(owner->request(check, padded)), QStringLiteral("La solicitud es demasiado grande."));
}

// The model's opinion counts only where the engine cannot decide; its wrong
// verdict on a step the engine decides is overruled, and "firstError" follows.
TEST(MathCheckRoute, theModelsWrongVerdictIsOverruled)
{
    // Declared before the server because the server's arguments come from it, and so destroyed
    // after it.
    scripted_model::ScriptedModel model;
    StudyServer server({{}, true, model.arguments()});
    auto owner = person(server, QStringLiteral("owner"));
    // One entry per typed step. The first two contradict the engine, which finds 3x = 15 right and
    // x = 4 wrong; the third is about x \ne 3, which the engine can't decide.
    const char *opinion = R"({"steps": [{"ok": false, "comment": "Mal."}, {"ok": true, "comment": "Bien."},
                                        {"ok": false, "comment": "Revisa la desigualdad."}], "correction": "Sigue así."})";
    // A single reply is scripted. The first request uses it up, and the request at the end of this
    // test is the one whose model call fails.
    model.script = {{200, scripted_model::completion(QString::fromUtf8(opinion)), {}, 0}};
    const json::Object reply = awaitTask(owner->request(QStringLiteral("/study/math/check"),
        body(kStatement, kReference, QStringLiteral("3x = 15\nx = 4\nx \\ne 3"))));
    EXPECT_EQ(reply.at("model"), json::Value("test-model, velora-extractive-1"));
    const json::Object &r = reply.at("result").get_object();
    ASSERT_EQ(r.at("steps").get_array().size(), 3u) << json::write(r);
    EXPECT_TRUE(r.at("steps").at(0).at("ok").get_bool());
    EXPECT_FALSE(r.at("steps").at(1).at("ok").get_bool());
    EXPECT_FALSE(r.at("steps").at(2).at("ok").get_bool());
    // The model's word stands where the engine has none.
    EXPECT_EQ(text(r.at("steps").at(2).at("comment")), QStringLiteral("Revisa la desigualdad."));
    // The model alone would have put the first error at 0. It is worked out after the overruling,
    // so it points to x = 4.
    EXPECT_EQ(r.at("firstError"), json::Value(std::int64_t(1)));
    // The engine's no on x = 4 and the model's no on the last step make two wrong steps; a single
    // break with the rest right gives "partial" elsewhere.
    EXPECT_EQ(text(r.at("verdict")), QStringLiteral("incorrect"));

    // A failed model call: the engine's check alone.
    const json::Object offline = awaitTask(owner->request(QStringLiteral("/study/math/check"),
        body(kStatement, kReference, QStringLiteral("3x = 15\nx = 5"))));
    // The model is named only when its answer was used.
    EXPECT_EQ(offline.at("model"), json::Value("velora-extractive-1"));
    EXPECT_EQ(text(offline.at("result").at("verdict")), QStringLiteral("correct"));
}

// A model that reads images: it reads the page's steps, the engine checks
// them.
TEST(MathCheckRoute, aPageIsReadByAModelThatReadsImagesAndCheckedByTheEngine)
{
    scripted_model::ScriptedModel model;
    StudyServer server({{}, true, model.arguments() + QStringList{QStringLiteral("--model-images")}});
    auto owner = person(server, QStringLiteral("owner"));
    QImage page(800, 1132, QImage::Format_RGB32);
    page.fill(Qt::white);
    // Replies are used in order: the first reads the page, the second gives an opinion on the
    // steps read. In the raw string \n stays an escape that JSON turns into a line break, so the
    // page yields two steps. The opinion calls both right, yet the engine must still reject x = 3.
    model.script = {{200, scripted_model::completion(QStringLiteral(R"({"work": "3x = 15\nx = 3"})")), {}, 0},
                    {200, scripted_model::completion(QStringLiteral(R"({"steps": [{"ok": true}, {"ok": true}]})")), {}, 0}};
    const json::Object reply = awaitTask(owner->request(QStringLiteral("/study/math/check"),
        body(kStatement, kReference, QString(), pngUrl(page))));
    EXPECT_EQ(reply.at("model"), json::Value("test-model, velora-extractive-1"));
    const json::Object &r = reply.at("result").get_object();
    EXPECT_EQ(text(r.at("verdict")), QStringLiteral("partial")) << json::write(r);
    // The typed work was empty, so this step can only come from the model's reading.
    EXPECT_EQ(text(r.at("steps").at(1).at("latex")), QStringLiteral("x = 3"));
    EXPECT_EQ(r.at("firstError"), json::Value(std::int64_t(1)));

    // A reply without the steps: the sentence, as without the model.
    model.script = {{200, scripted_model::completion(QStringLiteral(R"({"text": "no sé"})")), {}, 0}};
    // The reply is valid JSON but has no "work", so there is nothing to grade and the user gets
    // the offline sentence instead of an empty result.
    EXPECT_EQ(failure(owner->request(QStringLiteral("/study/math/check"), body(kStatement, kReference, QString(), pngUrl(page)))),
              QStringLiteral("Sin el servicio de lectura no se puede revisar una resolución desde una página. Elige "
                             "«Escribirla» y escribe tus pasos."));
}

// The client's verdict card on the server's replies: a typed right solution
// is "Correcta"; a planted slip gives "Casi: hay un error" on its step.
TEST(MathCheckRoute, theVerdictCardShowsTheServersGrade)
{
    StudyServer server;
    auto owner = person(server, QStringLiteral("owner"));
    const struct {
        const char *work;
        const char *pill;
        // Letter i stands for step i. In the third row 3x = 10 is wrong (W), and x = 10/3 follows
        // from it, so it is carried (F) and not a second mistake.
        const char *marks; // per step: right, wrong, carrying the error before it, not checked
    } table[] = {
        {"3x = 15\nx = 5", "Correcta", "RR"},
        {"3x = 15\nx = 3", "Casi: hay un error", "RW"},
        {"3x = 10\nx = \\frac{10}{3}", "Casi: hay un error", "WF"},
        {"3x = 15\nx \\ne 3", "No se pudo comprobar", "RU"},
    };
    // The values are the object names under which the card's icons are looked up, so renaming one
    // in the card breaks this test.
    const std::map<QChar, QString> icons = {{u'R', QStringLiteral("math-check-ok")},
                                            {u'W', QStringLiteral("math-check-wrong")},
                                            {u'F', QStringLiteral("math-check-carried")},
                                            {u'U', QStringLiteral("math-check-unchecked")}};
    for (const auto &row : table) {
        const json::Object reply = awaitTask(owner->request(QStringLiteral("/study/math/check"),
            body(kStatement, kReference, QString::fromUtf8(row.work))));
        // The card gets only the "result" object, so everything checked below comes from the
        // server's grade.
        _CheckResult card(reply.at("result").get_object());
        auto *pill = card.findChild<StatusPill *>(QStringLiteral("math-check-verdict"));
        ASSERT_NE(pill, nullptr);
        EXPECT_EQ(pill->shownLabel(), QString::fromUtf8(row.pill)) << row.work;
        const QString marks = QString::fromUtf8(row.marks);
        for (qsizetype i = 0; i < marks.size(); ++i) {
            QWidget *step = card.findChild<QWidget *>(QStringLiteral("math-check-step-%1").arg(i));
            ASSERT_NE(step, nullptr);
            // All four icons are looked for on each step, and only the one for its mark may be
            // there. A step showing both right and wrong would fail.
            for (const auto &[mark, icon] : icons)
                EXPECT_EQ(step->findChild<QWidget *>(icon) != nullptr, mark == marks[i]) << row.work << " step " << i;
        }
    }
}
