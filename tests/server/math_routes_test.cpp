// The math routes of the real velora-server over TLS: a page read from its
// typed text or with text recognition, explained, and who may call them; and
// the application's math page data against it on a real library folder; and
// the model endpoint's answers (a scripted peer on loopback) made safe.
#include "account_service.h"
#include "build_paths.h"
#include "controller.h"
#include "handwriting/math_ink.h"
#include "handwriting/math_ink_json.h"
#include "hash/stable_hash.h"
#include "screens/home/home_hooks.h"
#include "math/math_data.h"
#include "models.h"
#include "storage.h"
#include "study/knowledge.h"

#include "core/errors.h"
#include "support/scripted_model.h"
#include "support/study_server.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QRegularExpression>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace {

const QString kPassword = QStringLiteral("long-password-1");
const QString kHandwriting = QStringLiteral(
    "Sin el servicio de lectura de fórmulas no se puede leer escritura a mano. Escribe la página en LaTeX con "
    "«Escribirla yo en LaTeX».");

QString pngUrl(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

QImage whitePage()
{
    QImage image(1520, 2151, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// A printed page in the bundled DejaVu face, as a scan would be.
QImage printedPage(const QStringList &lines)
{
    QImage image = whitePage();
    QPainter painter(&image);
    const int id = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
    font.setPixelSize(56);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(120, 220 + i * 110, lines[i]);
    return image;
}

json::Object transcribeBody(const QString &image, const QString &typed, const QString &language = QStringLiteral("es"))
{
    json::Object body;
    body["pageImage"] = json::val(image);
    body["title"] = "Página 1";
    body["typed"] = json::val(typed);
    body["language"] = json::val(language);
    return body;
}

json::Object explainBody(const QString &markdown, bool general)
{
    json::Object body;
    body["markdown"] = json::val(markdown);
    body["title"] = "Página 1";
    body["general"] = general;
    body["language"] = "es";
    return body;
}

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

QStringList strings(const json::Value &list)
{
    QStringList out;
    for (const json::Value &v : list.get_array())
        out << json::qstr(v.get_string());
    return out;
}

} // namespace

TEST(MathRoutes, aPageIsReadFromItsTypedTextOrByRecognitionAndHandwritingIsRefused)
{
    StudyServer server;
    auto owner = person(server, QStringLiteral("owner"));
    const QString blank = pngUrl(whitePage());

    const json::Object typed = awaitTask(owner->request(QStringLiteral("/study/math/transcribe"),
        transcribeBody(blank, QStringLiteral("Resuelve 2x + 3 = 11.\n2x = 8\nx = 4"))));
    EXPECT_EQ(json::qstr(typed.at("result").at("markdown").get_string()),
              QStringLiteral("Resuelve $2x + 3 = 11$.\n$2x = 8$\n$x = 4$"));
    EXPECT_EQ(strings(typed.at("result").at("uncertainties")),
              QStringList{QStringLiteral("Sin el servicio de lectura de fórmulas solo se leyó el texto de la página, no "
                                         "la escritura a mano.")});
    EXPECT_EQ(typed.at("model"), json::Value("velora-extractive-1"));

    // Without typed text the image is read; its lines come back as text.
    QElapsedTimer timer;
    timer.start();
    const json::Object read = awaitTask(owner->request(QStringLiteral("/study/math/transcribe"),
        transcribeBody(pngUrl(printedPage({QStringLiteral("Problema de prueba"), QStringLiteral("Precio total 45 euros")})),
                       QStringLiteral("  "))));
    std::cout << "OCR path on 1520x2151: " << timer.elapsed() << " ms\n";
    const QString markdown = json::qstr(read.at("result").at("markdown").get_string());
    EXPECT_EQ(markdown.split(u'\n').size(), 2) << markdown.toStdString();
    EXPECT_TRUE(markdown.contains(QStringLiteral("Problema de prueba"))) << markdown.toStdString();
    EXPECT_FALSE(markdown.contains(u'$'));
    EXPECT_EQ(strings(read.at("result").at("uncertainties")),
              QStringList{QStringLiteral("Leído con OCR: revisa exponentes, raíces, fracciones y símbolos.")});

    // Nothing readable: the sentence, never an empty reading.
    EXPECT_EQ(failure(owner->request(QStringLiteral("/study/math/transcribe"), transcribeBody(blank, QString()))),
              kHandwriting);

    // Bodies are typed and bounded first.
    const struct {
        json::Object body;
        const char *sentence;
    } refused[] = {
        {transcribeBody(blank, QString(100'001, u'a')),
         "El texto escrito de la página debe ser un texto de 100.000 caracteres como máximo."},
        {transcribeBody(blank, QString(), QStringLiteral("ru")), "El idioma debe ser uno de estos: source, es, en, fr, pt, de, it."},
        {transcribeBody(QStringLiteral("data:image/jpeg;base64,AA=="), QString()), nullptr},
    };
    for (const auto &r : refused) {
        const QString sentence = failure(owner->request(QStringLiteral("/study/math/transcribe"), r.body));
        if (r.sentence)
            EXPECT_EQ(sentence, QString::fromUtf8(r.sentence));
        else
            EXPECT_FALSE(sentence.isEmpty());
    }
    json::Object noTitle = transcribeBody(blank, QStringLiteral("x"));
    noTitle["title"] = 3;
    EXPECT_EQ(failure(owner->request(QStringLiteral("/study/math/transcribe"), noTitle)),
              QStringLiteral("El título debe ser un texto de 1.000 caracteres como máximo."));
}

namespace {

// The marked set's page of lines number `index`, as the page's own strokes
// in the form the app keeps and sends them, with times since the epoch.
json::Array penPage(std::size_t index)
{
    QFile file(QString::fromUtf8(MATH_TEST_DATA) + QStringLiteral("/ink_lines.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const json::Value doc = json::parse(file.readAll().toStdString());
    json::Array strokes;
    for (const json::Value &s : doc.at("pages").at(index).at("strokes").as_array()) {
        InkStroke stroke;
        const auto &n = s.as_array();
        for (std::size_t i = 0; i + 2 < n.size(); i += 3) {
            stroke.points.push_back(QPointF(n[i].to_number<double>(), n[i + 1].to_number<double>()));
            stroke.times.push_back(1'700'000'000'000 + n[i + 2].to_number<qint64>());
        }
        strokes.push_back(stroke.toJson());
    }
    return strokes;
}

json::Object strokesBody(json::Value strokes, const QString &typed = QString())
{
    json::Object body;
    body["strokes"] = std::move(strokes);
    body["title"] = "Página 1";
    body["typed"] = json::val(typed);
    body["language"] = "es";
    return body;
}

// The strokes the app reads, as its reader takes them.
math_ink::Strokes inkOf(const json::Array &strokes)
{
    math_ink::Strokes ink;
    for (const json::Value &s : strokes) {
        const InkStrokePtr stroke = InkStroke::fromJson(s.as_object());
        math_ink::Stroke points;
        for (std::size_t i = 0; i < stroke->points.size(); ++i)
            points.push_back({stroke->points[i].x(), stroke->points[i].y(), double(stroke->times[i])});
        ink.push_back(points);
    }
    return ink;
}

} // namespace

TEST(MathRoutes, aPenPageSentAsStrokesIsReadLikeTheAppReadsIt)
{
    StudyServer server;
    auto owner = person(server, QStringLiteral("owner"));
    const json::Array written = penPage(0);
    ASSERT_FALSE(written.empty());

    // No page image is needed: the strokes are read, line by line, as the app reads them.
    const json::Object read =
        awaitTask(owner->request(QStringLiteral("/study/math/transcribe"), strokesBody(written)));
    const QString markdown = json::qstr(read.at("result").at("markdown").get_string());
    EXPECT_EQ(markdown, QStringLiteral("$2x+3=11$\n\n$2x=8$\n\n$x=4$"));
    EXPECT_EQ(markdown, math_ink::read(inkOf(written)).markdown());
    EXPECT_TRUE(read.at("result").at("uncertainties").as_array().empty());
    EXPECT_EQ(read.at("model"), json::Value("velora-extractive-1"));

    // Highlighter, ruler lines and shapes are not writing; typed text follows the written lines.
    json::Array marked = written;
    for (const char *kind : {"marker", "straight", "shape"}) {
        InkStroke over;
        for (const QPointF p : {QPointF(0, 0), QPointF(400, 300), QPointF(800, 10)})
            over.points.push_back(p);
        json::Object o = over.toJson();
        o[kind] = true;
        marked.push_back(o);
    }
    const json::Object withTyped = awaitTask(owner->request(QStringLiteral("/study/math/transcribe"),
                                                            strokesBody(marked, QStringLiteral("Comprueba: 2·4 + 3 = 11"))));
    const QString both = json::qstr(withTyped.at("result").at("markdown").get_string());
    EXPECT_TRUE(both.startsWith(markdown + QStringLiteral("\n\n"))) << both.toStdString();
    EXPECT_TRUE(both.contains(QStringLiteral("Comprueba"))) << both.toStdString();

    // Strokes kept without times are read in their order, as the app reads them.
    json::Array untimed = written;
    for (json::Value &stroke : untimed)
        stroke.as_object()["times"] = json::Array();
    const json::Object inOrder = awaitTask(owner->request(QStringLiteral("/study/math/transcribe"), strokesBody(untimed)));
    EXPECT_EQ(json::qstr(inOrder.at("result").at("markdown").get_string()), markdown);

    // A blank page of strokes is an empty reading, not an error.
    const json::Object blank = awaitTask(owner->request(QStringLiteral("/study/math/transcribe"), strokesBody(json::Array())));
    EXPECT_EQ(blank.at("result").at("markdown"), json::Value(""));

    // What was read passes check-my-work as the student's resolution.
    json::Object check;
    check["statement"] = "Resuelve $2x + 3 = 11$.";
    check["reference"] = "";
    check["work"] = json::val(markdown);
    check["language"] = "es";
    const json::Object checked = awaitTask(owner->request(QStringLiteral("/study/math/check"), check));
    EXPECT_EQ(checked.at("result").at("verdict"), json::Value("correct")) << json::write(checked);

    // Strokes are typed and bounded before anything is read.
    // A list of one point (a braced list of one list would be that list).
    const auto pointList = [](json::Array point) {
        json::Array list;
        list.push_back(std::move(point));
        return list;
    };
    const auto strokeWith = [&](const char *key, json::Value value) {
        json::Object o = written.at(0).as_object();
        o[key] = std::move(value);
        return json::Array{o};
    };
    json::Array tooMany;
    for (std::size_t i = 0; i <= math_ink::kMaxStrokes; ++i)
        tooMany.push_back(json::Object{{"points", pointList(json::Array{i, 1})}, {"width", 2.0}});
    json::Object noStrokesNoImage = strokesBody(json::Array());
    noStrokesNoImage.erase("strokes");
    const struct {
        json::Object body;
        const char *sentence;
    } refused[] = {
        {strokesBody(json::Object()), "Los trazos deben ser una lista."},
        {strokesBody(json::Array{1}), "Cada trazo debe tener una lista de puntos [x, y]."},
        {strokesBody(strokeWith("points", pointList(json::Array{1, "a"}))), "Cada trazo debe tener una lista de puntos [x, y]."},
        {strokesBody(strokeWith("times", json::Array{1, 2})), "Un trazo debe tener un tiempo por punto, o ninguno."},
        {strokesBody(strokeWith("marker", "sí")),
         "Cada trazo debe decir con verdadero o falso si es marcador, recta o forma."},
        {strokesBody(tooMany), "La página tiene demasiados trazos para leerla."},
        {noStrokesNoImage, "La imagen de la página debe ser un PNG en base64 (data:image/png;base64,…)."},
    };
    for (const auto &r : refused)
        EXPECT_EQ(failure(owner->request(QStringLiteral("/study/math/transcribe"), r.body)), QString::fromUtf8(r.sentence))
            << json::write(r.body).substr(0, 200);
    // Times that go back within a stroke.
    json::Object back = written.at(0).as_object();
    json::Array &times = back.at("times").as_array();
    ASSERT_GE(times.size(), 2u);
    std::swap(times[0], times[times.size() - 1]);
    EXPECT_EQ(failure(owner->request(QStringLiteral("/study/math/transcribe"), strokesBody(json::Array{back}))),
              QStringLiteral("Los tiempos de un trazo deben ser milisegundos que no retroceden."));
}

// With a model that reads images, the lines read here without confidence
// are read by the model from the page image; each line says whose reading
// it is, and a page read here with confidence is not sent.
TEST(MathRoutes, linesReadWithoutConfidenceAreReadByTheModelFromThePageImage)
{
    scripted_model::ScriptedModel model;
    StudyServer server({{}, true, model.arguments() + QStringList{QStringLiteral("--model-images")}});
    auto owner = person(server, QStringLiteral("owner"));
    const QString blank = pngUrl(whitePage());
    // "2x+3=11", "2x=8", "x=4", then a scribble under them that cannot be read.
    json::Array written = penPage(0);
    ASSERT_FALSE(written.empty());
    json::Array scribbled = written;
    for (int k = 0; k < 3; ++k) {
        InkStroke scribble;
        for (int i = 0; i < 12; ++i) {
            scribble.points.push_back(QPointF(85 + 15 * std::sin(i * 2.9 + k), 385 + 15 * std::cos(i * 4.1 + 2 * k)));
            scribble.times.push_back(1'700'001'000'000 + k * 400 + i * 10);
        }
        scribbled.push_back(scribble.toJson());
    }
    json::Object body = strokesBody(scribbled);
    body["pageImage"] = json::val(blank);
    const struct {
        const char *name;
        QString written;  // the model's reply
        QStringList lines, from;
        bool doubtOnLine4;
    } cases[] = {
        {"the model reads the unsure line",
         QStringLiteral(R"({"markdown": "$2x+3=11$\n$2x=8$\n$x=4$\n$y \\neq 2$", "uncertainties": []})"),
         {"2x+3=11", "2x=8", "x=4", "y \\neq 2"}, {"ink", "ink", "ink", "model"}, true},
        {"a reading of other lines than the page's is not used",
         QStringLiteral(R"({"markdown": "$y \\neq 2$", "uncertainties": []})"), {}, {"ink", "ink", "ink", "ink"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        model.script = {{200, scripted_model::completion(c.written), {}, 0}};
        const json::Object read = awaitTask(owner->request(QStringLiteral("/study/math/transcribe"), body));
        const json::Array &lines = read.at("result").at("lines").as_array();
        ASSERT_EQ(lines.size(), 4u);
        QStringList from;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            from << json::qstr(lines[i].at("from").get_string());
            if (!c.lines.isEmpty())
                EXPECT_EQ(json::qstr(lines[i].at("latex").get_string()), c.lines[qsizetype(i)]);
        }
        EXPECT_EQ(from, c.from);
        const QStringList doubts = strings(read.at("result").at("uncertainties"));
        ASSERT_EQ(doubts.size(), 1) << doubts.join(" | ").toStdString();
        EXPECT_TRUE(doubts[0].startsWith(QStringLiteral("Línea 4: "))) << doubts[0].toStdString();
        EXPECT_EQ(doubts[0].contains(QStringLiteral("leída por la IA: «y≠2»")), c.from.last() == "model")
            << doubts[0].toStdString();
        const json::Value content = json::parse(model.endpoint.requests().back().body).at("messages").at(1).at("content");
        EXPECT_EQ(content.at(1).at("image_url").at("url"), json::val(blank));
    }
    // Read here with confidence: the model is not asked.
    const int asked = int(model.endpoint.requests().size());
    json::Object sure = strokesBody(written);
    sure["pageImage"] = json::val(blank);
    const json::Object read = awaitTask(owner->request(QStringLiteral("/study/math/transcribe"), sure));
    EXPECT_EQ(json::qstr(read.at("result").at("markdown").get_string()), QStringLiteral("$2x+3=11$\n\n$2x=8$\n\n$x=4$"));
    EXPECT_EQ(int(model.endpoint.requests().size()), asked);
}

TEST(MathRoutes, explainingAnswersTheResultAndRefusesWhatIsTooLarge)
{
    StudyServer server;
    auto owner = person(server, QStringLiteral("owner"));
    const json::Object reply = awaitTask(owner->request(QStringLiteral("/study/math/explain"),
        explainBody(QStringLiteral("Resuelve $2x + 3 = 11$.\n$2x = 8$\n$x = 4$"), true)));
    EXPECT_EQ(reply.at("model"), json::Value("velora-extractive-1"));
    const json::Object &result = reply.at("result").get_object();
    ASSERT_EQ(result.at("exercises").get_array().size(), 1u);
    EXPECT_EQ(result.at("exercises").at(0).at("steps").get_array().size(), 2u);
    EXPECT_EQ(result.at("exercises").at(0).at("result"), json::Value("$x = 4$"));
    EXPECT_TRUE(result.at("formulas").get_array().empty());

    QString longFormula = QStringLiteral("Resuelve.\n$x = 1");
    while (longFormula.size() < 1500)
        longFormula += QStringLiteral(" + 1");
    EXPECT_EQ(failure(owner->request(QStringLiteral("/study/math/explain"), explainBody(longFormula + u'$', true))),
              QStringLiteral("Este ejercicio es demasiado largo para resolverlo aquí."));
    EXPECT_EQ(failure(owner->request(QStringLiteral("/study/math/explain"), explainBody(QString(20'001, u'a'), true))),
              QStringLiteral("La transcripción debe ser un texto de 20.000 caracteres como máximo."));
    json::Object badGeneral = explainBody(QStringLiteral("$x$"), true);
    badGeneral["general"] = "sí";
    EXPECT_EQ(failure(owner->request(QStringLiteral("/study/math/explain"), badGeneral)),
              QStringLiteral("«general» debe ser verdadero o falso."));

    // A user waiting for approval is refused, like every study call.
    auto pending = person(server, QStringLiteral("ana"));
    EXPECT_FALSE(failure(pending->request(QStringLiteral("/study/math/explain"), explainBody(QStringLiteral("$x$"), true)))
                     .isEmpty());
    EXPECT_FALSE(failure(pending->request(QStringLiteral("/study/math/transcribe"),
                                          transcribeBody(pngUrl(whitePage()), QStringLiteral("x = 1"))))
                     .isEmpty());
    // No log line carries the page's text.
    for (const QString &line : server.log())
        EXPECT_FALSE(line.contains(QStringLiteral("Resuelve"))) << line.toStdString();
}

namespace {

using scripted_model::completion;

QStringList stepLatex(const json::Value &exercise)
{
    QStringList out;
    for (const json::Value &s : exercise.at("steps").get_array())
        out << json::qstr(s.at("latex").get_string()) + u'|' + json::qstr(s.at("origin").get_string());
    return out;
}

// A model's explanation with a wrong step of its own, an issue on a right
// step, a wrong step of the notes it did not see, a wrong result and items
// that are not well formed.
const char *const kModelExplanation = R"({"exercises": [
    {"title": "Ecuación", "statement": "Resuelve $2x + 3 = 11$.", "givens": ["$a = 2$", 4], "unknown": "$x$",
     "steps": [{"latex": "2x = 8", "explanation": "Restamos 3 a los dos lados.", "origin": "notes"},
               {"latex": "x = 5", "explanation": "Dividimos entre 2.", "origin": "ai"},
               {"latex": 7, "explanation": "Un número."},
               {"latex": "\\frac{1}{", "origin": "ai"},
               "x = 4"],
     "result": "$x = 5$",
     "issues": [{"step": 0, "problem": "Se restó mal."}, {"step": "1", "problem": "x"}]},
    {"title": "Sin pasos", "statement": "Nada que hacer."},
    "un texto",
    {"statement": "Resuelve $3x - 5 = 10$.", "steps": [{"latex": "3x = 15"}, {"latex": "$x = 6$", "origin": "notes"}],
     "result": "$x = 6$"},
    {"title": "Derivada", "statement": "Deriva $x^3$.",
     "steps": [{"latex": "\\frac{\\mathrm d}{\\mathrm dx}\\left(x^3\\right) = 3x^2", "explanation": "Regla de la potencia."}],
     "result": "$3x^2$", "issues": [{"step": 0, "problem": "Falta el exponente."}]}],
  "formulas": [{"name": "Velocidad", "latex": "v = \\frac{d}{t}", "meaning": "Distancia entre tiempo."},
               {"name": "Sin fórmula"}, {"name": "Rota", "latex": "\\frac{"},
               {"name": "Propia", "latex": "E = m c^2", "origin": "ai"}],
  "notice": "Revisa la segunda línea."})";

} // namespace

// The model endpoint on loopback: what it writes is rebuilt item by item and
// the engine's verdict wins where it can decide; an empty or failed reply
// gets the offline answer; secrets and page text stay out of the log.
TEST(MathRoutes, theModelsExplanationIsRebuiltAndTheEngineHasTheLastWord)
{
    scripted_model::ScriptedModel model;
    const QString keyFile = test_env::freshDir(QStringLiteral("math-model-key")) + QStringLiteral("/key");
    {
        QFile file(keyFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("sk-math-secret\n");
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    StudyServer server({{}, true, model.arguments() + QStringList{QStringLiteral("--model-key-file"), keyFile}});
    auto owner = person(server, QStringLiteral("owner"));
    const QString page = QStringLiteral("Resuelve $2x + 3 = 11$.\n$2x = 8$");

    model.script = {{200, completion(QString::fromUtf8(kModelExplanation)), {}, 0}};
    const json::Object on = awaitTask(owner->request(QStringLiteral("/study/math/explain"), explainBody(page, true)));
    EXPECT_EQ(on.at("model"), json::Value("test-model, velora-extractive-1"));
    const json::Object &result = on.at("result").get_object();
    const json::Array &exercises = result.at("exercises").get_array();
    ASSERT_EQ(exercises.size(), 3u) << json::write(result);
    // The model's wrong step goes with those after it; the engine finishes
    // the work and gives the result. The issue on a right step goes.
    const json::Value &first = exercises[0];
    EXPECT_EQ(stepLatex(first), (QStringList{QStringLiteral("2x = 8|notes"), QStringLiteral("x = 4|ai")}));
    EXPECT_EQ(first.at("steps").at(0).at("explanation"), json::Value("Restamos 3 a los dos lados."));
    EXPECT_EQ(first.at("result"), json::Value("$x = 4$"));
    EXPECT_EQ(first.at("givens"), json::parse(R"(["$a = 2$"])"));
    EXPECT_TRUE(first.at("issues").get_array().empty()) << json::write(first.at("issues"));
    // A wrong step of the notes gets the engine's issue, and its wrong result
    // the engine's; a step without an explanation gets the engine's.
    const json::Value &second = exercises[1];
    EXPECT_EQ(stepLatex(second), (QStringList{QStringLiteral("3x = 15|notes"), QStringLiteral("$x = 6$|notes")}));
    EXPECT_EQ(second.at("steps").at(0).at("explanation"), json::Value("Se suma $5$ en ambos lados."));
    EXPECT_EQ(second.at("issues"),
              json::parse(R"([{"step": 1, "problem": "Este paso no se sigue del anterior: debería ser $x = 5$."}])"));
    EXPECT_EQ(second.at("result"), json::Value("$x = 6$"));
    EXPECT_EQ(second.at("title"), json::Value("Página 1"));
    // A right derivative keeps the model's result and loses its issue.
    EXPECT_EQ(exercises[2].at("result"), json::Value("$3x^2$"));
    EXPECT_TRUE(exercises[2].at("issues").get_array().empty());
    QStringList formulas;
    for (const json::Value &f : result.at("formulas").get_array())
        formulas << json::qstr(f.at("name").get_string()) + u'|' + json::qstr(f.at("origin").get_string());
    EXPECT_EQ(formulas, (QStringList{QStringLiteral("Velocidad|notes"), QStringLiteral("Propia|ai")}));
    EXPECT_EQ(result.at("notice"), json::Value("Revisa la segunda línea."));

    // What was sent: the markdown and the setting, with the key.
    const tls_peer::Request &sent = model.endpoint.requests().back();
    EXPECT_EQ(sent.header("authorization"), QByteArray("Bearer sk-math-secret"));
    const json::Object request =
        json::parse(json::qstr(json::parse(sent.body).at("messages").at(1).at("content").get_string()).toUtf8()).as_object();
    EXPECT_EQ(request.at("markdown"), json::val(page));
    EXPECT_EQ(request.at("general"), json::Value(true));

    // General knowledge off: none of the model's own steps, formulas or issues.
    model.script = {{200, completion(QString::fromUtf8(kModelExplanation)), {}, 0}};
    const json::Object off = awaitTask(owner->request(QStringLiteral("/study/math/explain"), explainBody(page, false)));
    const json::Array &plain = off.at("result").at("exercises").get_array();
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(stepLatex(plain[0]), QStringList{QStringLiteral("2x = 8|notes")});
    EXPECT_EQ(plain[0].at("result"), json::Value("$2x = 8$")) << "the model's result does not follow from the notes";
    for (const json::Value &e : plain)
        EXPECT_TRUE(e.at("issues").get_array().empty());
    EXPECT_EQ(off.at("result").at("formulas").get_array().size(), 1u);

    // Nothing usable, not JSON, a failure: the offline explanation.
    const json::Object offline = awaitTask(owner->request(QStringLiteral("/study/math/explain"), explainBody(page, true)));
    const struct {
        const char *name;
        tls_peer::Reply reply;
    } fallbacks[] = {
        {"empty lists", {200, completion(QStringLiteral(R"({"exercises": [], "formulas": []})")), {}, 0}},
        {"only malformed items", {200, completion(QStringLiteral(R"({"exercises": [{"statement": "x", "steps": [{"latex": "\\frac{"}]}], "formulas": [{"latex": 3}]})")), {}, 0}},
        {"not JSON", {200, completion(QStringLiteral("No puedo.")), {}, 0}},
        {"a server error", {500, "{}", {}, 0}},
    };
    EXPECT_EQ(offline.at("model"), json::Value("velora-extractive-1")) << "the script had run out";
    for (const auto &c : fallbacks) {
        model.script = {c.reply};
        const json::Object reply = awaitTask(owner->request(QStringLiteral("/study/math/explain"), explainBody(page, true)));
        EXPECT_EQ(reply.at("model"), json::Value("velora-extractive-1")) << c.name;
        EXPECT_EQ(reply.at("result"), offline.at("result")) << c.name;
    }
    for (const QString &line : server.log()) {
        EXPECT_FALSE(line.contains(QStringLiteral("sk-math"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("Resuelve"))) << line.toStdString();
    }
}

// Reading with the model: the image goes only where the model reads images;
// formulas it writes that do not parse are named; no reading falls back.
TEST(MathRoutes, theModelsReadingNamesUnparsableFormulasAndFallsBackWhenEmpty)
{
    scripted_model::ScriptedModel model;
    StudyServer server({{}, true, model.arguments() + QStringList{QStringLiteral("--model-images")}});
    auto owner = person(server, QStringLiteral("owner"));
    const QString blank = pngUrl(whitePage());

    model.script = {{200, completion(QStringLiteral(R"({"markdown": "Resuelve $2x + 3 = 11$.\n$\\frac{1}{$\n$$x = 4$$",
        "uncertainties": ["El exponente de la línea 2.", 5, ""]})")), {}, 0}};
    const json::Object read = awaitTask(owner->request(QStringLiteral("/study/math/transcribe"), transcribeBody(blank, QString())));
    EXPECT_EQ(read.at("model"), json::Value("test-model"));
    EXPECT_EQ(read.at("result").at("markdown"), json::Value("Resuelve $2x + 3 = 11$.\n$\\frac{1}{$\n$$x = 4$$"));
    EXPECT_EQ(strings(read.at("result").at("uncertainties")),
              (QStringList{QStringLiteral("El exponente de la línea 2."),
                           QStringLiteral("Esta fórmula no se pudo leer: «\\frac{1}{».")}));
    const json::Value content = json::parse(model.endpoint.requests().back().body).at("messages").at(1).at("content");
    ASSERT_TRUE(content.is_array());
    EXPECT_EQ(content.at(1).at("image_url").at("url"), json::val(blank));
    EXPECT_EQ(json::parse(json::qstr(content.at(0).at("text").get_string()).toUtf8()).at("typed"), json::Value(""));

    // A reply without a reading: the offline one.
    model.script = {{200, completion(QStringLiteral(R"({"markdown": "  ", "uncertainties": []})")), {}, 0}};
    const json::Object typed = awaitTask(owner->request(QStringLiteral("/study/math/transcribe"),
                                                        transcribeBody(blank, QStringLiteral("2x = 8"))));
    EXPECT_EQ(typed.at("model"), json::Value("velora-extractive-1"));
    EXPECT_EQ(typed.at("result").at("markdown"), json::Value("$2x = 8$"));

    // A model that does not read images gets the typed text alone, and a
    // page without it is not sent.
    scripted_model::ScriptedModel textOnly;
    StudyServer second({{}, true, textOnly.arguments()});
    auto reader = person(second, QStringLiteral("owner"));
    textOnly.script = {{200, completion(QStringLiteral(R"({"markdown": "$2x = 8$", "uncertainties": []})")), {}, 0}};
    EXPECT_EQ(awaitTask(reader->request(QStringLiteral("/study/math/transcribe"), transcribeBody(blank, QStringLiteral("2x = 8"))))
                  .at("model"),
              json::Value("test-model"));
    EXPECT_TRUE(json::parse(textOnly.endpoint.requests().back().body).at("messages").at(1).at("content").is_string());
    EXPECT_EQ(failure(reader->request(QStringLiteral("/study/math/transcribe"), transcribeBody(blank, QString()))), kHandwriting);
    EXPECT_EQ(textOnly.endpoint.requests().size(), 1);
}

namespace {

// The process-wide account service on the real server, and a real store in
// a fresh folder with one math notebook.
struct MathPageOnServer : ::testing::Test {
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
        folder = test_env::freshDir(QStringLiteral("math-on-server")) + QStringLiteral("/library");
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

    void addBoxes(const QStringList &texts)
    {
        for (const QString &t : texts) {
            auto box = std::make_shared<InkTextBox>();
            box->text = t;
            box->y = 80 + 60 * double(page()->textBoxes.size());
            page()->textBoxes.push_back(box);
        }
    }

    // The page's file on disk, as the autosave wrote it: the one the newest
    // manifest names for the page.
    QString pageFileText()
    {
        awaitTask(controller->flush());
        QString named;
        qint64 newest = -1;
        const QRegularExpression sequence(QStringLiteral("\"sequence\":(\\d+)"));
        const QRegularExpression entry(QStringLiteral("\"id\":\"%1\",\"file\":\"([^\"]+)\"").arg(page()->id));
        for (const QFileInfo &manifest : QDir(folder).entryInfoList({QStringLiteral("manifest-*.json")}, QDir::Files)) {
            QFile f(manifest.filePath());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(f.readAll());
            const qint64 n = sequence.match(text).captured(1).toLongLong();
            const QRegularExpressionMatch m = entry.match(text);
            if (m.hasMatch() && n > newest) {
                newest = n;
                named = m.captured(1);
            }
        }
        QFile page(folder + QStringLiteral("/pages/") + named);
        return !named.isEmpty() && page.open(QIODevice::ReadOnly) ? QString::fromUtf8(page.readAll()) : QString();
    }
};

QString failureOf(QCoro::Task<void> task)
{
    try {
        awaitTask(std::move(task));
        return QStringLiteral("ok");
    } catch (const core::Error &e) {
        return e.message();
    }
}

} // namespace

TEST_F(MathPageOnServer, aTypedPageIsReadExplainedAndStored)
{
    NotePagePtr p = page();
    addBoxes({QStringLiteral("Resuelve 2x + 3 = 11."), QStringLiteral("2x = 8"), QStringLiteral("x = 4")});
    p->inkRevision = 5;
    awaitTask(math_data::transcribeMathPage(*controller, p));
    const QString markdown = QStringLiteral("Resuelve $2x + 3 = 11$.\n$2x = 8$\n$x = 4$");
    EXPECT_EQ(math_data::mathMarkdownOf(*p), markdown);
    EXPECT_FALSE(math_data::transcriptStale(*p));
    const QString onDisk = pageFileText();
    EXPECT_TRUE(onDisk.contains(QStringLiteral("\"markdown\":\"Resuelve $2x + 3 = 11$.\\n$2x = 8$\\n$x = 4$\"")))
        << onDisk.left(400).toStdString();
    EXPECT_TRUE(onDisk.contains(QStringLiteral("\"inkRevision\":5,\"edited\":false")));
    // The study engine reads the transcript into the page's study text.
    EXPECT_TRUE(knowledge::studyTextOf(controller->library(), *p).contains(markdown));

    awaitTask(math_data::explainMathPage(*controller, p));
    EXPECT_EQ(json::qstr(p->math.at("explanation").at("source").get_string()), stable_hash::fingerprint(markdown));
    const std::vector<MathExercise> exercises = math_data::exercisesOf(*p);
    ASSERT_EQ(exercises.size(), 1u);
    EXPECT_EQ(exercises[0].steps.size(), 2u);
    EXPECT_EQ(exercises[0].result, QStringLiteral("$x = 4$"));
    const QString explainedOnDisk = pageFileText();
    EXPECT_TRUE(explainedOnDisk.contains(QStringLiteral("\"explanation\":{\"source\":\"") + stable_hash::fingerprint(markdown)))
        << explainedOnDisk.toStdString();

    // Strokes drawn during a reading leave it stale; the same markdown keeps
    // the explanation; a changed correction leaves it not current.
    const math_data::PageImage saved = math_data::mathPageImage();
    math_data::mathPageImage() = [saved](NotePagePtr page) -> QCoro::Task<QString> {
        page->inkRevision += 1;
        co_return co_await saved(page);
    };
    awaitTask(math_data::transcribeMathPage(*controller, p));
    math_data::mathPageImage() = saved;
    EXPECT_TRUE(math_data::transcriptStale(*p));
    EXPECT_TRUE(math_data::explanationOf(*p).has_value());
    math_data::saveMathTranscript(*controller, *p, markdown + QStringLiteral("\n$x + 1 = 5$"));
    EXPECT_FALSE(math_data::explanationOf(*p).has_value());
    EXPECT_FALSE(math_data::transcriptStale(*p));
}

TEST_F(MathPageOnServer, aHandwritingOnlyPageIsReadHereAndMarkedForChecking)
{
    NotePagePtr p = page();
    // Loops of a pen, no letters.
    for (int k = 0; k < 6; ++k) {
        auto stroke = std::make_shared<InkStroke>();
        for (int i = 0; i < 60; ++i) {
            const double a = i * 0.35;
            stroke->points.push_back(QPointF(120 + k * 90 + 30 * std::cos(a) + i, 300 + 30 * std::sin(a)));
            stroke->times.push_back(1'700'000'000'000 + i * 8);
        }
        stroke->width = 3;
        stroke->color = 0xFF223D43;
        p->strokes.push_back(stroke);
    }
    // Signed out: the strokes are read on this computer, without the server
    // and without asking to sign in; what it cannot make out comes back
    // marked for checking, never as an empty reading.
    awaitTask(AccountService::instance().logout());
    int asked = 0;
    home_hooks::requestSignInHook = [&asked]() -> QCoro::Task<bool> {
        ++asked;
        co_return false;
    };
    EXPECT_EQ(failureOf(math_data::transcribeMathPage(*controller, p)), QStringLiteral("ok"));
    EXPECT_EQ(asked, 0);
    home_hooks::requestSignInHook = nullptr;
    const auto transcript = math_data::transcriptOf(*p);
    ASSERT_TRUE(transcript.has_value());
    EXPECT_TRUE(math_data::mathMarkdownOf(*p).has_value());
    EXPECT_FALSE(transcript->at("uncertainties").as_array().empty());
}
