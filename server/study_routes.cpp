#include "study_routes.h"

#include "core/json_read.h"
#include "study_ask.h"
#include "study_generator.h"
#include "study_glossary.h"
#include "study_grade.h"
#include "study_image.h"
#include "study_notes.h"
#include "study_service.h"

#include <QCoroFuture>
#include <QRegularExpression>
#include <QSet>

#include <stdexcept>

namespace server {

namespace {

const QString kPreparationsBusy = QStringLiteral(
    "Ya tienes varias preparaciones en curso. Espera a que termine alguna y vuelve a intentarlo.");
const QString kToolsBusy = QStringLiteral(
    "Ya tienes varias consultas de estudio en curso. Espera a que termine alguna y vuelve a intentarlo.");
const QString kQueueBusy = QStringLiteral(
    "El servidor está preparando material para muchas personas. Inténtalo de nuevo en unos minutos.");

const QStringList kLanguages = {QStringLiteral("source"), QStringLiteral("es"), QStringLiteral("en"),
                                QStringLiteral("fr"),     QStringLiteral("pt"), QStringLiteral("de"),
                                QStringLiteral("it")};

// A broken rule of a request body, with the sentence for the client.
struct Refused {
    QString sentence;
};

[[noreturn]] void refuse(const QString &sentence) { throw Refused{sentence}; }

// The text under key, at most maxUnits UTF-16 units long.
QString boundedText(const json::Object &body, std::string_view key, qsizetype maxUnits, const QString &sentence,
                    bool optional = false)
{
    const json::Value *v = json_read::find(body, key);
    if (!v && optional)
        return {};
    if (!v || !v->is_string())
        refuse(sentence);
    const QString text = json::qstr(v->get_string());
    if (text.size() > maxUnits)
        refuse(sentence);
    return text;
}

QString languageOf(const json::Object &body)
{
    const json::Value *v = json_read::find(body, "language");
    if (!v || !v->is_string() || !kLanguages.contains(json::qstr(v->get_string())))
        refuse(QStringLiteral("El idioma debe ser uno de estos: source, es, en, fr, pt, de, it."));
    return json::qstr(v->get_string());
}

QString batchOf(const json::Object &body)
{
    const json::Value *v = json_read::find(body, "batch");
    const QString batch = v && v->is_string() ? json::qstr(v->get_string()) : QString();
    const bool prefixed = batch.startsWith(QLatin1String("prep-")) || batch.startsWith(QLatin1String("link-"));
    if (!prefixed || batch.size() > 5 + 64)
        refuse(QStringLiteral("El lote debe empezar por «prep-» o «link-» y seguir con 64 caracteres como máximo."));
    return batch;
}

const QString kIdRule = QStringLiteral("El id de cada fuente debe ser un texto de 1 a 200 caracteres.");
const QString kTitleRule = QStringLiteral("El título de cada fuente debe ser un texto de 1.000 caracteres como máximo.");

study_generator::PageRequest pageRequest(const json::Object &body, std::optional<QByteArray> &image)
{
    const json::Value *sources = json_read::find(body, "sources");
    if (!sources || !sources->is_array() || sources->get_array().size() != 1 || !sources->get_array()[0].is_object())
        refuse(QStringLiteral("La solicitud debe traer exactamente una fuente."));
    const json::Object &source = sources->get_array()[0].get_object();
    study_generator::PageRequest request;
    request.id = boundedText(source, "id", 200, kIdRule);
    if (request.id.isEmpty())
        refuse(kIdRule);
    request.title = boundedText(source, "title", 1000, kTitleRule);
    request.text = boundedText(source, "text", 18'001,
                               QStringLiteral("El texto de la fuente debe ser un texto de 18.001 caracteres como máximo."));
    request.language = languageOf(body);
    request.batch = batchOf(body);
    if (const json::Value *known = json_read::find(body, "knownConcepts")) {
        const QString rule = QStringLiteral("Los conceptos conocidos deben ser 40 textos como máximo, de 80 caracteres cada uno.");
        if (!known->is_array() || known->get_array().size() > 40)
            refuse(rule);
        for (const json::Value &c : known->get_array()) {
            if (!c.is_string() || json::qstr(c.get_string()).size() > 80)
                refuse(rule);
            request.knownConcepts << json::qstr(c.get_string());
        }
    }
    // The notebook's other pages, for what repeats across them and which
    // terms say most about this one.
    if (const json::Value *notebook = json_read::find(body, "notebook")) {
        const QString rule = QStringLiteral(
            "El cuaderno debe ser una lista de 60 textos como máximo, con 200.000 caracteres en total como máximo.");
        if (!notebook->is_array() || notebook->get_array().size() > 60)
            refuse(rule);
        qsizetype total = 0;
        for (const json::Value &t : notebook->get_array()) {
            if (!t.is_string())
                refuse(rule);
            request.notebook << json::qstr(t.get_string());
            total += request.notebook.back().size();
            if (total > 200'000)
                refuse(rule);
        }
    }
    if (const json::Value *picture = json_read::find(body, "pageImage")) {
        if (!picture->is_string())
            refuse(QStringLiteral("La imagen de la página debe ser un PNG en base64 (data:image/png;base64,…)."));
        image = QByteArray(picture->get_string().data(), qsizetype(picture->get_string().size()));
    }
    return request;
}

study_generator::ConnectRequest connectRequest(const json::Object &body)
{
    study_generator::ConnectRequest request;
    request.title = boundedText(body, "title", 1000,
                                QStringLiteral("El título debe ser un texto de 1.000 caracteres como máximo."));
    request.language = languageOf(body);
    request.batch = batchOf(body);

    const json::Value *sources = json_read::find(body, "sources");
    if (!sources || !sources->is_array() || sources->get_array().size() > 45)
        refuse(QStringLiteral("Las fuentes deben ser una lista de 45 páginas como máximo."));
    qsizetype total = 0;
    for (const json::Value &s : sources->get_array()) {
        if (!s.is_object())
            refuse(QStringLiteral("Cada fuente debe tener «id», «title» y «text»."));
        study_generator::ConnectRequest::Source source;
        source.id = boundedText(s.get_object(), "id", 200, kIdRule);
        if (source.id.isEmpty())
            refuse(kIdRule);
        source.title = boundedText(s.get_object(), "title", 1000, kTitleRule);
        source.text = boundedText(s.get_object(), "text", 36'000,
                                  QStringLiteral("Las citas de cada fuente deben ser un texto."));
        total += source.text.size();
        if (total > 36'000)
            refuse(QStringLiteral("Las citas de todas las fuentes superan 36.000 caracteres."));
        request.sources.push_back(std::move(source));
    }

    const json::Value *concepts = json_read::find(body, "concepts");
    const QString rule = QStringLiteral(
        "Los conceptos deben ser 60 como máximo, cada uno con «label» de 80 caracteres como máximo y «pages» con 20 "
        "páginas como máximo.");
    if (!concepts || !concepts->is_array() || concepts->get_array().size() > 60)
        refuse(rule);
    for (const json::Value &c : concepts->get_array()) {
        if (!c.is_object())
            refuse(rule);
        study_generator::ConnectRequest::Concept entry;
        entry.label = boundedText(c.get_object(), "label", 80, rule);
        const json::Value *pages = json_read::find(c.get_object(), "pages");
        if (!pages || !pages->is_array() || pages->get_array().size() > 20)
            refuse(rule);
        for (const json::Value &p : pages->get_array()) {
            if (!p.is_string() || json::qstr(p.get_string()).size() > 200)
                refuse(rule);
            entry.pages << json::qstr(p.get_string());
        }
        request.concepts.push_back(std::move(entry));
    }
    return request;
}

// A source of a notes or gaps body: {"id" ≤ 220 units, "title" ≤ 1,000,
// "text" ≤ 18,000}.
study_notes::Source noteSource(const json::Value *value, const QString &what)
{
    const QString rule = QStringLiteral("%1 debe tener «id» (hasta 220 caracteres), «title» (hasta 1.000) y «text» "
                                        "(hasta 18.000).")
                             .arg(what);
    if (!value || !value->is_object())
        refuse(rule);
    study_notes::Source source;
    source.id = boundedText(value->get_object(), "id", 220, rule);
    source.title = boundedText(value->get_object(), "title", 1000, rule);
    source.text = boundedText(value->get_object(), "text", 18'000, rule);
    return source;
}

// "es" or "en": the languages of the class notes.
study_text::Language notesLanguage(const json::Object &body)
{
    const json::Value *v = json_read::find(body, "language");
    const QString language = v && v->is_string() ? json::qstr(v->get_string()) : QString();
    if (language != QLatin1String("es") && language != QLatin1String("en"))
        refuse(QStringLiteral("El idioma debe ser «es» o «en»."));
    return language == QLatin1String("en") ? study_text::Language::English : study_text::Language::Spanish;
}

const char *const kNotesPrompt = R"(You turn one part of a class transcript into class notes.
Each transcript line starts with its time mark, such as [12:05]. Answer with one JSON object and nothing else:
{"sections": [{"heading": string, "points": [{"text": string, "evidence": string}]}],
 "keyTerms": [{"term": string, "definition": string}],
 "examFlags": [{"text": string, "evidence": string}], "tasks": [{"text": string, "evidence": string}]}.
"evidence" is one whole transcript line copied exactly, its time mark included. Sections follow the topics of the class;
examFlags are what the teacher marks as important for the exam; tasks are homework, deliveries and dates.
Write in the language given by "language".)";

const char *const kGapsPrompt = R"(You compare a student's notes with the transcript of the class they were taken in.
Each transcript line starts with its time mark, such as [12:05]. Answer with one JSON object and nothing else:
{"gaps": [{"point": string, "why": string, "evidence": string}], "notice": string}.
A gap is an important idea of the class that the notes miss: "point" says it, "why" says in one sentence why it matters,
"evidence" is the transcript line that says it, copied exactly with its time mark. At most 8 gaps, in transcript order.
Write in the language given by "language".)";

// A glossary block: 1 to 12 parts {"id" of 1 to 220 units, unique, "title"
// of at most 2,000, "text"}, 18,000 units of text together.
std::vector<study_glossary::Part> glossaryParts(const json::Object &body)
{
    const json::Value *sources = json_read::find(body, "sources");
    if (!sources || !sources->is_array() || sources->get_array().empty() || sources->get_array().size() > 12)
        refuse(QStringLiteral("Las fuentes deben ser una lista de 1 a 12 partes de página."));
    const QString rule = QStringLiteral("Cada parte debe tener «id» (de 1 a 220 caracteres), «title» (hasta 2.000) y "
                                        "«text».");
    std::vector<study_glossary::Part> parts;
    QSet<QString> ids;
    qsizetype total = 0;
    for (const json::Value &s : sources->get_array()) {
        if (!s.is_object())
            refuse(rule);
        study_glossary::Part part;
        part.id = boundedText(s.get_object(), "id", 220, rule);
        part.title = boundedText(s.get_object(), "title", 2000, rule);
        part.text = boundedText(s.get_object(), "text", 18'000, rule);
        if (part.id.isEmpty())
            refuse(rule);
        if (ids.contains(part.id))
            refuse(QStringLiteral("Cada parte debe tener un «id» distinto."));
        ids.insert(part.id);
        total += part.text.size();
        if (total > 18'000)
            refuse(QStringLiteral("Los textos de las partes superan 18.000 caracteres en total."));
        parts.push_back(std::move(part));
    }
    return parts;
}

const char *const kGlossaryPrompt = R"(You find the terms that a student's notes define, for a glossary.
The notes come as parts, each with an "id", a "title" and a "text". Answer with one JSON object and nothing else:
{"terms": [{"term": string, "definition": string, "sourceId": string, "evidence": string}]}.
"term" is the defined phrase (1 to 6 words), "definition" what the notes say it is, "sourceId" the id of the part that
defines it and "evidence" the defining sentence copied exactly from that part's text. Only terms of the subject the
notes define: never course logistics (teachers, rooms, schedules, exams, deadlines, grading). Each term once, in text
order. Write definitions in the language given by "language" ("source" or an unknown one: the language of the text).)";

// Written answers to grade: 1 to 10 {"id" as "q" and up to six digits,
// unique, "question" ≤ 4,000 units, "reference" ≤ 20,000, "studentAnswer" of
// 1 to 10,000 units after trimming}.
std::vector<study_grade::Answer> gradeAnswers(const json::Object &body)
{
    const json::Value *list = json_read::find(body, "answers");
    if (!list || !list->is_array() || list->get_array().empty() || list->get_array().size() > 10)
        refuse(QStringLiteral("Las respuestas deben ser una lista de 1 a 10."));
    static const QRegularExpression idForm(QStringLiteral("^q[0-9]{1,6}$"));
    const QString rule = QStringLiteral("Cada respuesta debe tener «id» (q y hasta seis cifras), «question» (hasta 4.000 "
                                        "caracteres), «reference» (hasta 20.000) y «studentAnswer» (de 1 a 10.000).");
    std::vector<study_grade::Answer> answers;
    QSet<QString> ids;
    for (const json::Value &v : list->get_array()) {
        if (!v.is_object())
            refuse(rule);
        const json::Object &o = v.get_object();
        study_grade::Answer a;
        a.id = boundedText(o, "id", 7, rule);
        if (!idForm.match(a.id).hasMatch())
            refuse(rule);
        if (ids.contains(a.id))
            refuse(QStringLiteral("Cada respuesta debe tener un «id» distinto."));
        ids.insert(a.id);
        a.question = boundedText(o, "question", 4000, rule);
        a.reference = boundedText(o, "reference", 20'000, rule);
        a.studentAnswer = boundedText(o, "studentAnswer", 1'000'000, rule).trimmed();
        if (a.studentAnswer.isEmpty() || a.studentAnswer.size() > 10'000)
            refuse(rule);
        answers.push_back(std::move(a));
    }
    return answers;
}

const char *const kGradePrompt = R"(You grade a student's written answers to study cards by meaning, not by wording.
Each answer comes with its "id", the card's "question", the card's "reference" answer and the "studentAnswer".
Answer with one JSON object and nothing else:
{"results": [{"id": string, "verdict": "correct" | "partial" | "incorrect", "feedback": string, "missing": [string]}]}.
One result per id sent, in the same order. "correct": the answer says what the reference says; "partial": part of it;
"incorrect": not, or it contradicts it (a negation, another subject, number or date, roles the other way round).
"feedback" is one short sentence to the student; "missing" lists up to 3 points of the reference the answer lacks,
copied from the reference. Write in the language given by "language".)";

// The passages of the notes a question is asked of: 1 to 12 {"id" of 1 to 200
// units, "title" ≤ 2,000, "text"}, 20,000 units of text together.
std::vector<study_ask::Source> askSources(const json::Object &body)
{
    const json::Value *sources = json_read::find(body, "sources");
    if (!sources || !sources->is_array() || sources->get_array().empty() || sources->get_array().size() > 12)
        refuse(QStringLiteral("Las fuentes deben ser una lista de 1 a 12 páginas."));
    const QString rule = QStringLiteral("Cada fuente debe tener «id» (de 1 a 200 caracteres), «title» (hasta 2.000) y "
                                        "«text».");
    std::vector<study_ask::Source> out;
    qsizetype total = 0;
    for (const json::Value &s : sources->get_array()) {
        if (!s.is_object())
            refuse(rule);
        study_ask::Source source;
        source.id = boundedText(s.get_object(), "id", 200, rule);
        source.title = boundedText(s.get_object(), "title", 2000, rule);
        source.text = boundedText(s.get_object(), "text", 20'000, rule);
        if (source.id.isEmpty())
            refuse(rule);
        total += source.text.size();
        if (total > 20'000)
            refuse(QStringLiteral("Los textos de las fuentes superan 20.000 caracteres en total."));
        out.push_back(std::move(source));
    }
    return out;
}

const char *const kAskPrompt = R"(You answer a student's question from passages of their own notes, and only from them.
The passages come as sources, each with an "id", a "title" and a "text" ("[…]" marks text left out).
The question may end with the earlier question and answer it follows, as context. Answer with one JSON object and nothing else:
{"found": boolean, "answer": string, "citations": [{"sourceId": string, "text": string}]}.
"found" is true only when the passages answer the question; then "answer" answers it briefly and each citation copies exactly
a sentence of the source it names that supports the answer. When they do not, "found" is false, "answer" says so in one
sentence and there is no citation. Write in the language given by "language".)";

json::Object replyWith(json::Object result, const std::optional<QString> &model = std::nullopt)
{
    json::Object reply;
    reply["result"] = std::move(result);
    if (model)
        reply["model"] = json::val(*model);
    return reply;
}

} // namespace

StudyRoutes::StudyRoutes(StudyOptions options, server_log::Sink log)
    : _options(std::move(options)), _log(std::move(log)), _model(_options.model)
{
    HashPool::Options pool;
    pool.threads = _options.threads;
    pool.queue = _options.queue;
    pool.perClient = _options.preparationsPerUser;
    pool.maxWaitMs = _options.maxWaitMs;
    // Never ahead of password hashing, whose threads keep the default.
    pool.niceness = 10;
    _pool = std::make_unique<HashPool>(pool);
}

StudyRoutes::~StudyRoutes() = default;

void StudyRoutes::install(Router &router)
{
    router.add("POST", QStringLiteral("/study/page"), Access::Approved,
               [this](Context context) { return page(std::move(context)); }, kPageBodyLimit);
    router.add("POST", QStringLiteral("/study/connect"), Access::Approved,
               [this](Context context) { return connect(std::move(context)); }, kConnectBodyLimit);
    router.add("POST", QStringLiteral("/study/notes"), Access::Approved,
               [this](Context context) { return notes(std::move(context)); }, kNotesBodyLimit);
    router.add("POST", QStringLiteral("/study/gaps"), Access::Approved,
               [this](Context context) { return gaps(std::move(context)); }, kNotesBodyLimit);
    router.add("POST", QStringLiteral("/study/glossary"), Access::Approved,
               [this](Context context) { return glossary(std::move(context)); }, kGlossaryBodyLimit);
    router.add("POST", QStringLiteral("/study/grade"), Access::Approved,
               [this](Context context) { return grade(std::move(context)); }, kGradeBodyLimit);
    router.add("POST", QStringLiteral("/study/ask"), Access::Approved,
               [this](Context context) { return ask(std::move(context)); }, kAskBodyLimit);
}

QCoro::Task<http::Response> StudyRoutes::generate(const Context &context, Share share,
                                                  std::function<http::Response(const std::function<bool()> &)> work)
{
    const bool preparation = share == Share::Preparation;
    const QString user = context.user ? context.user->id : context.request.remote;
    const QString client = (preparation ? QStringLiteral("preparation ") : QStringLiteral("tool ")) + user;
    const HashPool::Gone gone = context.request.gone;
    const server_log::Sink log = _log;
    const QString remote = context.request.remote;
    std::function<http::Response()> job = [work = std::move(work), gone, log, remote]() {
        try {
            return work([gone] { return gone && gone->load(); });
        } catch (const std::exception &e) {
            log(remote, QStringLiteral("study work failed: %1").arg(QString::fromUtf8(e.what())));
            return http::errorResponse(500, QStringLiteral("Error interno del servidor."));
        }
    };
    HashPool::Refusal refusal = HashPool::Refusal::QueueFull;
    std::optional<QFuture<std::optional<http::Response>>> future = _pool->run<http::Response>(
        client, gone, std::move(job),
        {preparation ? _options.preparationsPerUser : _options.toolCallsPerUser, false, &refusal});
    if (!future) {
        if (refusal == HashPool::Refusal::ClientFull)
            co_return http::errorResponse(503, preparation ? kPreparationsBusy : kToolsBusy);
        co_return http::errorResponse(503, kQueueBusy);
    }
    const std::optional<http::Response> answer = co_await *future;
    // None: the caller hung up, or the work waited past the longest wait.
    co_return answer ? *answer : http::errorResponse(503, kQueueBusy);
}

QCoro::Task<http::Response> StudyRoutes::page(Context context)
{
    study_generator::PageRequest request;
    std::optional<QByteArray> image;
    try {
        request = pageRequest(context.body, image);
    } catch (const Refused &refused) {
        co_return badRequest(refused.sentence);
    }
    context.body = {}; // the image's text is copied out

    const study_model::Endpoint *model = &_model;
    const int ocrTimeLimitMs = _options.ocrTimeLimitMs;
    const server_log::Sink log = _log;
    const QString remote = context.request.remote;
    std::function<http::Response(const std::function<bool()> &)> work =
        [request = std::move(request), image = std::move(image), model, ocrTimeLimitMs, log,
         remote](const std::function<bool()> &gone) mutable -> http::Response {
            QString visualModel;
            if (image) {
                QString error;
                const std::optional<QImage> picture = study_image::decode(*image, error);
                image.reset();
                if (!picture)
                    return badRequest(error);
                const study_image::Reading reading =
                    study_image::read(*picture, request.language == QLatin1String("en"), {ocrTimeLimitMs, gone});
                request.visualText = reading.text;
                request.blankVisual = reading.blank;
                visualModel = reading.model;
            }

            json::Object bundle = study_generator::pageBundle(request);
            QString tag = study_generator::kModelTag;
            if (model->enabled()) {
                const study_model::ModelBundle asked = study_model::ask(*model, request, gone);
                int fromModel = 0;
                if (asked.activities) {
                    for (const StudyService::Activity &a : StudyService::activities) {
                        const json::Array &items = asked.activities->at(a.key).get_array();
                        if (items.empty())
                            continue;
                        bundle[a.key].as_object()["items"] = items;
                        ++fromModel;
                    }
                    json::Object source;
                    source["id"] = json::val(request.id);
                    source["text"] = json::val(request.text);
                    StudyService::validateBundle(bundle, source, study_generator::kMaxItems);
                } else {
                    log(remote, QStringLiteral("study model: %1; offline material sent").arg(asked.failure));
                }
                if (fromModel == 4)
                    tag = model->model();
                else if (fromModel > 0)
                    tag = model->model() + QStringLiteral(", ") + study_generator::kModelTag;
            }
            if (image || !visualModel.isEmpty())
                bundle["_visualModel"] = json::val(visualModel);
            return ok(replyWith(std::move(bundle), tag));
        };
    co_return co_await generate(context, Share::Preparation, std::move(work));
}

QCoro::Task<http::Response> StudyRoutes::connect(Context context)
{
    study_generator::ConnectRequest request;
    try {
        request = connectRequest(context.body);
    } catch (const Refused &refused) {
        co_return badRequest(refused.sentence);
    }
    std::function<http::Response(const std::function<bool()> &)> work =
                                [request = std::move(request)](const std::function<bool()> &) -> http::Response {
                                    json::Object result = study_generator::connections(request);
                                    // The client's check against the quotes sent: every item quotes one.
                                    json::Array sources;
                                    for (const auto &s : request.sources) {
                                        json::Object source;
                                        source["id"] = json::val(s.id);
                                        source["text"] = json::val(s.text);
                                        sources.push_back(std::move(source));
                                    }
                                    for (const auto &[key, label] : {std::pair{"quiz", "Quiz"}, std::pair{"cards", "Tarjetas"}}) {
                                        json::Object activity;
                                        activity["title"] = "";
                                        activity["notice"] = "";
                                        activity["items"] = result[key];
                                        StudyService::validate(activity, sources, QString::fromLatin1(label));
                                        result[key] = activity["items"];
                                    }
                                    return ok(replyWith(std::move(result)));
                                };
    co_return co_await generate(context, Share::Preparation, std::move(work));
}

struct StudyRoutes::ToolCall {
    const char *prompt;   // what the model is asked for
    json::Object request; // what it is sent
    // What the model wrote, made safe, or none; tag starts as the model's
    // name and names the offline generator too when it filled a part.
    std::function<std::optional<json::Object>(const json::Object &written, QString &tag)> rebuild;
    std::function<json::Object()> offline;
    const char *what; // for the log
};

QCoro::Task<http::Response> StudyRoutes::toolCall(const Context &context, ToolCall &&call)
{
    const study_model::Endpoint *model = &_model;
    const server_log::Sink log = _log;
    const QString remote = context.request.remote;
    std::function<http::Response(const std::function<bool()> &)> work =
        [call = std::move(call), model, log, remote](const std::function<bool()> &gone) -> http::Response {
        if (model->enabled()) {
            QString failure;
            const auto written = study_model::askObject(*model, QString::fromUtf8(call.prompt), call.request, gone, failure);
            QString tag = model->model();
            if (auto rebuilt = written ? call.rebuild(*written, tag) : std::nullopt)
                return ok(replyWith(std::move(*rebuilt), tag));
            log(remote, QStringLiteral("study model: %1; offline %2 sent")
                            .arg(written ? QStringLiteral("nothing usable") : failure, QString::fromLatin1(call.what)));
        }
        return ok(replyWith(call.offline(), study_generator::kModelTag));
    };
    return generate(context, Share::Tool, std::move(work));
}

QCoro::Task<http::Response> StudyRoutes::notes(Context context)
{
    study_notes::Source part;
    study_text::Language language{};
    try {
        const json::Value *sources = json_read::find(context.body, "sources");
        if (!sources || !sources->is_array() || sources->get_array().size() != 1)
            refuse(QStringLiteral("La solicitud debe traer exactamente una fuente."));
        part = noteSource(&sources->get_array()[0], QStringLiteral("La fuente"));
        language = notesLanguage(context.body);
    } catch (const Refused &refused) {
        co_return badRequest(refused.sentence);
    }
    json::Object request;
    request["language"] = language == study_text::Language::English ? "en" : "es";
    request["title"] = json::val(part.title);
    request["transcript"] = json::val(part.text);
    // Named before the await: g++ 12 destroys temporaries made inside one twice.
    ToolCall call{kNotesPrompt, std::move(request),
                  [part](const json::Object &written, QString &) { return study_model::rebuildNotes(written, part.text); },
                  [part, language] { return study_notes::notes(part, language); }, "notes"};
    co_return co_await toolCall(context, std::move(call));
}

QCoro::Task<http::Response> StudyRoutes::gaps(Context context)
{
    study_notes::Source notesSource;
    study_notes::Source reference;
    study_text::Language language{};
    try {
        notesSource = noteSource(json_read::find(context.body, "notes"), QStringLiteral("«notes»"));
        reference = noteSource(json_read::find(context.body, "reference"), QStringLiteral("«reference»"));
        language = notesLanguage(context.body);
    } catch (const Refused &refused) {
        co_return badRequest(refused.sentence);
    }
    json::Object request;
    request["language"] = language == study_text::Language::English ? "en" : "es";
    request["notes"] = json::val(notesSource.text);
    request["transcript"] = json::val(reference.text);
    ToolCall call{kGapsPrompt, std::move(request),
                  [reference](const json::Object &written, QString &) {
                      return study_model::rebuildGaps(written, reference.text);
                  },
                  [notesSource, reference, language] { return study_notes::gaps(notesSource, reference, language); },
                  "gaps"};
    co_return co_await toolCall(context, std::move(call));
}

QCoro::Task<http::Response> StudyRoutes::glossary(Context context)
{
    std::vector<study_glossary::Part> parts;
    QString language;
    try {
        parts = glossaryParts(context.body);
        language = languageOf(context.body);
    } catch (const Refused &refused) {
        co_return badRequest(refused.sentence);
    }
    json::Object request;
    request["language"] = json::val(language);
    json::Array sources;
    for (const study_glossary::Part &p : parts) {
        json::Object source;
        source["id"] = json::val(p.id);
        source["title"] = json::val(p.title);
        source["text"] = json::val(p.text);
        sources.push_back(std::move(source));
    }
    request["sources"] = std::move(sources);
    ToolCall call{kGlossaryPrompt, std::move(request),
                  [parts](const json::Object &written, QString &) { return study_model::rebuildGlossary(written, parts); },
                  [parts] { return study_glossary::terms(parts); }, "glossary"};
    co_return co_await toolCall(context, std::move(call));
}

QCoro::Task<http::Response> StudyRoutes::grade(Context context)
{
    std::vector<study_grade::Answer> answers;
    QString language;
    try {
        answers = gradeAnswers(context.body);
        language = languageOf(context.body);
    } catch (const Refused &refused) {
        co_return badRequest(refused.sentence);
    }
    json::Object request;
    request["language"] = json::val(language);
    json::Array sent;
    for (const study_grade::Answer &a : answers) {
        json::Object answer;
        answer["id"] = json::val(a.id);
        answer["question"] = json::val(a.question);
        answer["reference"] = json::val(a.reference);
        answer["studentAnswer"] = json::val(a.studentAnswer);
        sent.push_back(std::move(answer));
    }
    request["answers"] = std::move(sent);
    ToolCall call{kGradePrompt, std::move(request),
                  [answers, language](const json::Object &written, QString &tag) -> std::optional<json::Object> {
                      const QHash<QString, json::Object> graded = study_model::rebuildGrades(written, answers);
                      if (graded.isEmpty())
                          return std::nullopt;
                      // Answers the model left without a usable grade get the offline one.
                      json::Array results;
                      bool offline = false;
                      for (const study_grade::Answer &a : answers) {
                          if (graded.contains(a.id)) {
                              results.push_back(graded.value(a.id));
                          } else {
                              offline = true;
                              results.push_back(study_grade::grade({a}, language).at("results").get_array()[0]);
                          }
                      }
                      if (offline)
                          tag += QStringLiteral(", ") + study_generator::kModelTag;
                      json::Object out;
                      out["results"] = std::move(results);
                      return out;
                  },
                  [answers, language] { return study_grade::grade(answers, language); }, "grades"};
    co_return co_await toolCall(context, std::move(call));
}

QCoro::Task<http::Response> StudyRoutes::ask(Context context)
{
    std::vector<study_ask::Source> sources;
    QString question;
    QString language;
    try {
        question = boundedText(context.body, "question", 1000,
                               QStringLiteral("La pregunta debe ser un texto de 1 a 1.000 caracteres."));
        if (question.trimmed().isEmpty())
            refuse(QStringLiteral("La pregunta debe ser un texto de 1 a 1.000 caracteres."));
        sources = askSources(context.body);
        language = languageOf(context.body);
    } catch (const Refused &refused) {
        co_return badRequest(refused.sentence);
    }
    json::Object request;
    request["question"] = json::val(question);
    json::Array sent;
    QString sample = question;
    for (const study_ask::Source &s : sources) {
        json::Object source;
        source["id"] = json::val(s.id);
        source["title"] = json::val(s.title);
        source["text"] = json::val(s.text);
        sent.push_back(std::move(source));
        sample += u'\n' + s.text.left(2000);
    }
    request["sources"] = std::move(sent);
    request["language"] = json::val(language);
    const study_text::Language answerLanguage = study_generator::materialLanguage(language, sample);
    ToolCall call{kAskPrompt, std::move(request),
                  [sources](const json::Object &written, QString &) { return study_model::rebuildAnswer(written, sources); },
                  [question, sources, answerLanguage] { return study_ask::answer(question, sources, answerLanguage); },
                  "answer"};
    co_return co_await toolCall(context, std::move(call));
}

} // namespace server
