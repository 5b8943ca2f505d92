/*
 * Serves the POST routes under /study/, which make study material from a user's pages, notes and
 * transcripts. A handler first turns the JSON body into a typed request inside refusal(), so a
 * broken rule becomes a 400 with a Spanish sentence before any work is queued. The slow steps run
 * on thread pools: generate() puts work on the main pool with a per-user allowance and a deadline,
 * while onLane() runs image reading and model calls on lanes of their own. When a model is set up
 * its output is rebuilt or validated first, and offline material takes the place of whatever it
 * did not deliver. The pool jobs may outlive the coroutine that started them, so their closures
 * own their data or share it through shared pointers.
 */
#include "study_routes.h"

#include "core/json_read.h"
#include "study/study_validation.h"
#include "study_ask.h"
#include "study_generator.h"
#include "study_glossary.h"
#include "study_grade.h"
#include "study_image.h"
#include "study_notes.h"

#include <QCoroFuture>
#include <QPromise>
#include <QTimer>
#include <QRegularExpression>
#include <QSet>

#include <stdexcept>

namespace server {

namespace {

// Sent with a 503 by shareFull() when a user has used up the allowance of one share. Preparations,
// tools and math have separate sentences because they are counted separately.
const QString kPreparationsBusy = QStringLiteral(
    "Ya tienes varias preparaciones en curso. Espera a que termine alguna y vuelve a intentarlo.");
const QString kToolsBusy = QStringLiteral(
    "Ya tienes varias consultas de estudio en curso. Espera a que termine alguna y vuelve a intentarlo.");
const QString kMathBusy = QStringLiteral(
    "Ya tienes varias operaciones de matemáticas en curso. Espera a que termine alguna y vuelve a intentarlo.");
// The image lane takes one image per user. This answers the user's own second image, while
// kImagesBusy covers the other ways of getting no result from that lane.
const QString kImageBusy = QStringLiteral(
    "Ya se está leyendo una imagen de página tuya. Espera a que termine y vuelve a intentarlo.");
const QString kImagesBusy = QStringLiteral(
    "El servidor está leyendo imágenes de páginas de muchas personas. Inténtalo de nuevo en unos minutos, o envía la "
    "página sin imagen.");
// Covers two cases in generate(): the pool had no place for the job, or the job was taken but
// ended without an answer.
const QString kQueueBusy = QStringLiteral(
    "El servidor está preparando material para muchas personas. Inténtalo de nuevo en unos minutos.");
// The two deadline sentences differ in their advice: a shorter page for preparations, less text
// for the other shares.
const QString kPreparationTooLong = QStringLiteral(
    "La preparación tardó demasiado y se detuvo. Inténtalo de nuevo; si vuelve a pasar, prueba con una página más corta.");
const QString kToolTooLong = QStringLiteral(
    "La consulta de estudio tardó demasiado y se detuvo. Inténtalo de nuevo; si vuelve a pasar, prueba con menos texto.");

// Codes are compared exactly, so "EN" or "es-ES" is refused. A code added here must also be added
// to the sentence in languageOf(), which spells the list out by hand.
const QStringList kLanguages = {QStringLiteral("source"), QStringLiteral("es"), QStringLiteral("en"),
                                QStringLiteral("fr"),     QStringLiteral("pt"), QStringLiteral("de"),
                                QStringLiteral("it")};

// A broken rule of a request body, with the sentence for the client.
struct Refused {
    // Goes to the client word for word as the text of the 400, so it must be a complete sentence
    // in Spanish.
    QString sentence;
};

// Refused does not derive from std::exception, so the catch in generate() would not stop it. Code
// that can call this has to run inside refusal(). Being noreturn, it also lets callers use a
// pointer right after the check that refuses null.
[[noreturn]] void refuse(const QString &sentence) { throw Refused{sentence}; }

// The sentence of the rule that read broke, or none. A coroutine answers with
// it after the handler, never inside it.
template <typename Read>
std::optional<QString> refusal(Read &&read)
{
    // Only broken rules are turned into a value here. Any other exception, such as a failed
    // allocation, passes through to the caller.
    try {
        read();
    } catch (const Refused &refused) {
        return refused.sentence;
    }
    return std::nullopt;
}

// The text under key, at most maxUnits UTF-16 units long.
QString boundedText(const json::Object &body, std::string_view key, qsizetype maxUnits, const QString &sentence,
                    bool optional = false)
{
    // The optional flag excuses only a missing key: a key that is present with a number or null is
    // refused either way. An empty string passes, so callers that need some text must test for it
    // themselves.
    const json::Value *v = json_read::find(body, key);
    if (!v && optional)
        return {};
    if (!v || !v->is_string())
        refuse(sentence);
    const QString text = json::qstr(v->get_string());
    // QString counts UTF-16 units, so a character outside the basic plane, such as most emoji,
    // counts as two. A limit of 80 therefore holds 40 of them.
    if (text.size() > maxUnits)
        refuse(sentence);
    return text;
}

// Returns the code as sent, "source" included. Handlers pass it on to the model or the generators,
// and ask() resolves it to a concrete language through materialLanguage().
QString languageOf(const json::Object &body)
{
    const json::Value *v = json_read::find(body, "language");
    if (!v || !v->is_string() || !kLanguages.contains(json::qstr(v->get_string())))
        refuse(QStringLiteral("El idioma debe ser uno de estos: source, es, en, fr, pt, de, it."));
    return json::qstr(v->get_string());
}

// A missing or non-string batch becomes an empty string, which has neither prefix and so fails the
// same check as a wrong one. The 5 is the length of "prep-" and of "link-", which makes the
// longest accepted batch 69 units.
QString batchOf(const json::Object &body)
{
    const json::Value *v = json_read::find(body, "batch");
    const QString batch = v && v->is_string() ? json::qstr(v->get_string()) : QString();
    const bool prefixed = batch.startsWith(QLatin1String("prep-")) || batch.startsWith(QLatin1String("link-"));
    if (!prefixed || batch.size() > 5 + 64)
        refuse(QStringLiteral("El lote debe empezar por «prep-» o «link-» y seguir con 64 caracteres como máximo."));
    return batch;
}

// Used both as the sentence for an id of the wrong type or length and for an empty one, which
// boundedText() alone would let through.
const QString kIdRule = QStringLiteral("El id de cada fuente debe ser un texto de 1 a 200 caracteres.");
const QString kTitleRule = QStringLiteral("El título de cada fuente debe ser un texto de 1.000 caracteres como máximo.");

// Builds the request of /study/page, refusing at the first rule broken. The image is handed back
// apart from the request because it is read on another lane first, and what is found in it is
// added to the request afterwards.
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
    // Optional: without the key the list stays empty. When present, one entry that is too long or
    // no text refuses the whole body instead of being dropped.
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
        // The bound is on the sum, tested as the texts are added so that reading stops at the text
        // that crosses it. Sixty texts of 3,333 units make 199,980 and pass; sixty of 3,334 make
        // 200,040 and are refused at the last one.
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
    // Only the JSON type is checked here. Decoding happens on the image lane, so a malformed
    // picture is reported by page() after that step, also as a 400.
    if (const json::Value *picture = json_read::find(body, "pageImage")) {
        if (!picture->is_string())
            refuse(QStringLiteral("La imagen de la página debe ser un PNG en base64 (data:image/png;base64,…)."));
        image = QByteArray(picture->get_string().data(), qsizetype(picture->get_string().size()));
    }
    return request;
}

// Builds the request of /study/connect. Both lists must be present, though either may be empty,
// and the entries in a concept's "pages" are not matched against the source ids here.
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
    // A single source may use the whole allowance, so the per-source limit equals the total. With
    // 45 sources, 800 units each make exactly 36,000 and pass, while 801 each make 36,045 and are
    // refused.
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
        // A label that is missing, not a string or over 80 units gives the same sentence as a
        // malformed list, since one rule describes the whole concept.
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
    // The subject of the sentence is filled in by the caller ("La fuente", «notes», «reference»),
    // so a gaps request with two sources tells the client which of them is wrong.
    const QString rule = QStringLiteral("%1 debe tener «id» (hasta 220 caracteres), «title» (hasta 1.000) y «text» "
                                        "(hasta 18.000).")
                             .arg(what);
    // Callers pass the result of the key lookup straight in, so null here means the key was
    // missing and is refused like a value of the wrong type.
    if (!value || !value->is_object())
        refuse(rule);
    study_notes::Source source;
    source.id = boundedText(value->get_object(), "id", 220, rule);
    source.title = boundedText(value->get_object(), "title", 1000, rule);
    source.text = boundedText(value->get_object(), "text", 18'000, rule);
    return source;
}

// "es" or "en": the languages of the class notes.
text_analysis::Language notesLanguage(const json::Object &body)
{
    // Narrower than languageOf(): "source" is refused, because the notes and gaps generators take
    // one of two concrete languages and nothing here detects one.
    const json::Value *v = json_read::find(body, "language");
    const QString language = v && v->is_string() ? json::qstr(v->get_string()) : QString();
    if (language != QLatin1String("es") && language != QLatin1String("en"))
        refuse(QStringLiteral("El idioma debe ser «es» o «en»."));
    return language == QLatin1String("en") ? text_analysis::Language::English : text_analysis::Language::Spanish;
}

// The model is sent this together with the JSON built in notes(), so the "language" it names must
// stay a key of that object. The answer's keys are what rebuildNotes() is given to work on, so a
// change of shape belongs in both places.
const char *const kNotesPrompt = R"(You turn one part of a class transcript into class notes.
Each transcript line starts with its time mark, such as [12:05]. Answer with one JSON object and nothing else:
{"sections": [{"heading": string, "points": [{"text": string, "evidence": string}]}],
 "keyTerms": [{"term": string, "definition": string}],
 "examFlags": [{"text": string, "evidence": string}], "tasks": [{"text": string, "evidence": string}]}.
"evidence" is one whole transcript line copied exactly, its time mark included. Sections follow the topics of the class;
examFlags are what the teacher marks as important for the exam; tasks are homework, deliveries and dates.
Write in the language given by "language".)";

// Pairs with gaps(), which sends the student's text as "notes" and the class as "transcript".
// Evidence has to come from the transcript, which is the text handed to rebuildGaps() along with
// the answer.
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
    // Ids must be unique because a term names the part that defines it through "sourceId"; with
    // two parts of one id that reference would be ambiguous. The set exists only for this check,
    // and the vector keeps the order sent.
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
        // Each part alone may hold 18,000 units, so the sum is what limits a block of several.
        // Twelve parts of 1,500 units reach exactly 18,000 and pass.
        total += part.text.size();
        if (total > 18'000)
            refuse(QStringLiteral("Los textos de las partes superan 18.000 caracteres en total."));
        parts.push_back(std::move(part));
    }
    return parts;
}

// The "id", "title" and "text" it mentions are the keys glossary() writes for each part. The
// language may arrive as "source", which is why the last line tells the model what to do with it.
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
    // Static, so the pattern is compiled once and shared by later calls. It is anchored at both
    // ends: "q12" matches, while "Q12", "q" and "12" do not.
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
        // Seven units are the "q" plus six digits, so an overlong id is refused before the pattern
        // is tried.
        a.id = boundedText(o, "id", 7, rule);
        if (!idForm.match(a.id).hasMatch())
            refuse(rule);
        if (ids.contains(a.id))
            refuse(QStringLiteral("Cada respuesta debe tener un «id» distinto."));
        ids.insert(a.id);
        a.question = boundedText(o, "question", 4000, rule);
        a.reference = boundedText(o, "reference", 20'000, rule);
        // The wide first limit lets the text be trimmed before the real one is applied. An answer
        // of 9,990 units followed by 60 spaces arrives as 10,050 and is accepted, while one made
        // only of spaces trims to nothing and is refused.
        a.studentAnswer = boundedText(o, "studentAnswer", 1'000'000, rule).trimmed();
        if (a.studentAnswer.isEmpty() || a.studentAnswer.size() > 10'000)
            refuse(rule);
        answers.push_back(std::move(a));
    }
    return answers;
}

// Asks for one result per id, but grade() does not rely on that: it looks results up by id and
// grades offline the answers that have none.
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
    // Counts text only; titles and ids have their own limits and do not use up the allowance. Two
    // sources of 10,000 units fit exactly, and one unit more in either is refused.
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

// A question the passages do not answer still gets a well-formed object, with "found" false and no
// citation, so it goes through rebuildAnswer() like the rest instead of counting as a failed call.
const char *const kAskPrompt = R"(You answer a student's question from passages of their own notes, and only from them.
The passages come as sources, each with an "id", a "title" and a "text" ("[…]" marks text left out).
The question may end with the earlier question and answer it follows, as context. Answer with one JSON object and nothing else:
{"found": boolean, "answer": string, "citations": [{"sourceId": string, "text": string}]}.
"found" is true only when the passages answer the question; then "answer" answers it briefly and each citation copies exactly
a sentence of the source it names that supports the answer. When they do not, "found" is false, "answer" says so in one
sentence and there is no citation. Write in the language given by "language".)";

// Wraps a result in the envelope the client receives. "model" is left out when no tag is given, as
// connect() does; the other handlers pass the name of whatever produced the material.
json::Object replyWith(json::Object result, const std::optional<QString> &model = std::nullopt)
{
    json::Object reply;
    reply["result"] = std::move(result);
    if (model)
        reply["model"] = json::val(*model);
    return reply;
}

} // namespace

// The model is built from _options and not from the parameter, which has been moved from by then.
// Members are initialised in the order the class declares them, so _options must stay declared
// before _model.
StudyRoutes::StudyRoutes(StudyOptions options, server_log::Sink log)
    : _options(std::move(options)), _log(std::move(log)), _model(_options.model)
{
    HashPool::Options pool;
    pool.threads = _options.threads;
    pool.queue = _options.queue;
    // This is the preparations' figure. generate() passes the limit of the share at hand with each
    // job, since tools and math run on the same pool with allowances of their own.
    pool.perClient = _options.preparationsPerUser;
    pool.maxWaitMs = _options.maxWaitMs;
    // Never ahead of password hashing, whose threads keep the default.
    pool.niceness = 10;
    _pool = std::make_unique<HashPool>(pool);
    // Without a model this lane is never created and _modelLane stays null. Code that dereferences
    // it must first have checked that the model is enabled, as askModel() and page() do.
    if (_model.enabled()) {
        HashPool::Options lane;
        lane.threads = _options.modelCalls;
        // As many calls may wait as may run. With modelCalls at 4, four run and four wait, and a
        // longer queue would gain little because a waiting call is given up after a second.
        lane.queue = _options.modelCalls;
        lane.perClient = _options.modelCallsPerUser;
        lane.maxWaitMs = 1000; // past it, the offline answer
        _modelLane = std::make_unique<HashPool>(lane);
    }
    HashPool::Options images;
    images.threads = _options.imageThreads;
    images.queue = _options.queue;
    // One image per user at a time, so one person sending many pages cannot fill the lane. The
    // refusal shows up in page() as ClientFull.
    images.perClient = 1;
    images.maxWaitMs = _options.maxWaitMs;
    images.niceness = 10;
    _imageLane = std::make_unique<HashPool>(images);
}

// Runs one call on a lane and awaits it without blocking the calling thread. The result is empty
// both when the lane has no place and when the accepted job ends without a value; callers that
// must tell these apart pass a refusal to fill. Context and lane are held by reference across the
// await, so the caller has to keep them alive, which awaiting the task directly does.
template <typename T>
QCoro::Task<std::optional<T>> StudyRoutes::onLane(HashPool &lane, const Context &context,
                                                  std::function<T(const std::function<bool()> &)> call,
                                                  HashPool::Refusal *refusal, QString client)
{
    const HashPool::Gone ended = context.request.ended ? context.request.ended : context.request.gone;
    // The name the job is counted under: the explicit client if given, else the user's id, else
    // the remote address for a request without a user.
    const QString user = !client.isEmpty() ? client : context.user ? context.user->id : context.request.remote;
    // The call receives a function to poll, not a flag, so long work can stop once the client has
    // left. Either request flag may be null, in which case it reports that the client is still
    // there.
    std::function<T()> job = [call = std::move(call), ended] { return call([ended] { return ended && ended->load(); }); };
    std::optional<QFuture<std::optional<T>>> future = lane.run<T>(user, ended, std::move(job), {0, false, refusal, nullptr});
    if (!future)
        co_return std::nullopt;
    co_return co_await *future;
}

// Asks the model for one JSON object and reports trouble in the reply instead of throwing:
// "written" is empty and "failure" or "imageError" says why. Callers can therefore go on to their
// offline answer in every such case.
QCoro::Task<StudyRoutes::ModelReply> StudyRoutes::askModel(const Context &context, Share share, QString prompt,
                                                           json::Object sent, QByteArray imageUrl, std::function<bool()> worth)
{
    if (!_model.enabled())
        co_return ModelReply{std::nullopt, QStringLiteral("no model endpoint"), {}, false};
    // A pointer into this object, used later from a lane thread, so the routes must outlive the
    // jobs on the lane.
    const study_model::Endpoint *model = &_model;
    std::function<ModelReply(const std::function<bool()> &)> ask =
        [model, prompt = std::move(prompt), sent = std::move(sent), imageUrl = std::move(imageUrl),
         worth = std::move(worth)](const std::function<bool()> &gone) {
            ModelReply reply;
            // Evaluated on the lane thread right before the call, after any wait in the queue, so
            // a request that has lost its point in the meantime costs no model call. "unworthy"
            // sets this case apart from a real failure.
            if (worth && !worth()) {
                reply.failure = QStringLiteral("not asked");
                reply.unworthy = true;
                return reply;
            }
            if (!imageUrl.isEmpty()) {
                // Decoded only to check it: the model is sent the original data URL. When decoding
                // fails the reason is in imageError, "failure" stays empty and the model is not
                // called.
                if (!study_image::decode(imageUrl, reply.imageError))
                    return reply;
            }
            reply.written = study_model::askObject(*model, prompt, sent, gone, reply.failure, imageUrl);
            return reply;
        };
    // Math calls are counted under their prefixed name because admission() looks up that same name
    // on this lane. With an empty client the call falls back to the bare user id, the name page()
    // also uses for its model call, so tools and pages share one count here.
    const QString client =
        share == Share::Math ? clientOf(share, context.user ? context.user->id : context.request.remote) : QString();
    if (std::optional<ModelReply> answered = co_await onLane<ModelReply>(*_modelLane, context, std::move(ask), nullptr, client))
        co_return std::move(*answered);
    co_return ModelReply{std::nullopt, QStringLiteral("no place on the model lane"), {}, false};
}

StudyRoutes::~StudyRoutes() = default;

// The handlers take the context by value and move it into the coroutine, so it lives in the
// coroutine's own frame through all its awaits. They capture this, so the routes must outlive the
// router's use of them. Page and connect draw on the preparations' allowance, the other five on
// the tools'.
void StudyRoutes::install(Router &router)
{
    router.add("POST", QStringLiteral("/study/page"), Access::Approved,
               [this](Context context) { return page(std::move(context)); }, kPageBodyLimit, admission(Share::Preparation));
    router.add("POST", QStringLiteral("/study/connect"), Access::Approved,
               [this](Context context) { return connect(std::move(context)); }, kConnectBodyLimit, admission(Share::Preparation));
    router.add("POST", QStringLiteral("/study/notes"), Access::Approved,
               [this](Context context) { return notes(std::move(context)); }, kNotesBodyLimit, admission(Share::Tool));
    router.add("POST", QStringLiteral("/study/gaps"), Access::Approved,
               [this](Context context) { return gaps(std::move(context)); }, kNotesBodyLimit, admission(Share::Tool));
    router.add("POST", QStringLiteral("/study/glossary"), Access::Approved,
               [this](Context context) { return glossary(std::move(context)); }, kGlossaryBodyLimit, admission(Share::Tool));
    router.add("POST", QStringLiteral("/study/grade"), Access::Approved,
               [this](Context context) { return grade(std::move(context)); }, kGradeBodyLimit, admission(Share::Tool));
    router.add("POST", QStringLiteral("/study/ask"), Access::Approved,
               [this](Context context) { return ask(std::move(context)); }, kAskBodyLimit, admission(Share::Tool));
}

// Gives a user one counting name per share on the same pool: user 42 becomes "preparation 42" and
// "tool 42". Someone whose preparations are at the limit can still ask a question or have answers
// graded. admission() and generate() must build the name the same way or their counts would not
// meet.
QString StudyRoutes::clientOf(Share share, const QString &user)
{
    return (share == Share::Preparation ? QStringLiteral("preparation ")
            : share == Share::Math      ? QStringLiteral("math ")
                                        : QStringLiteral("tool "))
           + user;
}

// The limit that belongs to the name clientOf() builds. admission() compares against it early, and
// generate() hands it to the pool with the job.
int StudyRoutes::perUserOf(Share share) const
{
    return share == Share::Preparation ? _options.preparationsPerUser
           : share == Share::Math      ? _options.mathCallsPerUser
                                       : _options.toolCallsPerUser;
}

// The one place that words a full allowance, so the early refusal of admission() and the later one
// of generate() read the same to the client.
http::Response StudyRoutes::shareFull(Share share)
{
    return http::errorResponse(503, share == Share::Preparation ? kPreparationsBusy
                                    : share == Share::Math      ? kMathBusy
                                                                : kToolsBusy);
}

// An early check that spares a request its parsing and queueing. It reserves nothing: another
// request may take the place between this check and the pool, so generate() still handles
// ClientFull itself.
RouteAdmission StudyRoutes::admission(Share share)
{
    return [this, share](const StoredUser &user) -> std::optional<http::Response> {
        const QString client = clientOf(share, user.id);
        // A math request may be held on the model lane as well as on the pool, and both count.
        // With a limit of 2, one job on the pool and one on the model lane make 2, so the next
        // request is refused.
        const int waitingOnModel = share == Share::Math && _modelLane ? _modelLane->held(client) : 0;
        if (_pool->held(client) + waitingOnModel >= perUserOf(share))
            return shareFull(share);
        return std::nullopt;
    };
}

// Runs work on the main pool under the share's allowance and answers with whichever comes first,
// its response or the deadline's 503. The work gets a function that turns true when the client
// leaves or time runs out; work that does not poll it keeps its thread until it finishes, though
// the caller has long been answered.
QCoro::Task<http::Response> StudyRoutes::generate(const Context &context, Share share,
                                                  std::function<http::Response(const std::function<bool()> &)> work)
{
    const QString client = clientOf(share, context.user ? context.user->id : context.request.remote);
    const int perUser = perUserOf(share);
    const bool preparation = share == Share::Preparation;
    // The work stops when its client closes the connection (not only when
    // it resets it) and when its deadline passes.
    const HashPool::Gone ended = context.request.ended ? context.request.ended : context.request.gone;
    // Shared with the job because the job can still be running, and reading the flag, after this
    // coroutine has answered and its frame is gone. The log sink and the address are copied for
    // the same reason.
    const auto overdue = std::make_shared<std::atomic<bool>>(false);
    const server_log::Sink log = _log;
    const QString remote = context.request.remote;
    std::function<http::Response()> job = [work = std::move(work), ended, overdue, log, remote]() {
        // Exceptions are turned into a response on the pool thread. The detail goes to the log,
        // and the client gets a general sentence that reveals nothing of the cause.
        try {
            return work([ended, overdue] { return (ended && ended->load()) || overdue->load(); });
        } catch (const std::exception &e) {
            log(remote, QStringLiteral("study work failed: %1").arg(QString::fromUtf8(e.what())));
            return http::errorResponse(500, QStringLiteral("Error interno del servidor."));
        }
    };
    // Starts as QueueFull, so a missing place reads as a busy server unless the pool reports that
    // this client's own limit was reached.
    HashPool::Refusal refusal = HashPool::Refusal::QueueFull;
    const HashPool::Placement placement{perUser, false, &refusal, overdue};
    std::optional<QFuture<std::optional<http::Response>>> future =
        _pool->run<http::Response>(client, ended, std::move(job), placement);
    if (!future) {
        if (refusal == HashPool::Refusal::ClientFull)
            co_return shareFull(share);
        co_return http::errorResponse(503, kQueueBusy);
    }

    // The answer is the work's, or the deadline's when the work is not done
    // by then: the caller is answered at once and the work, told to stop,
    // gives its thread back at its next check.
    struct Race {
        std::atomic<bool> settled{false};
        QPromise<http::Response> promise;
        void settle(http::Response response)
        {
            // The exchange lets exactly one caller through. The work's continuation and the timer
            // may run on different threads, and without it both could add a result to a promise
            // meant for one.
            if (settled.exchange(true))
                return;
            promise.addResult(std::move(response));
            promise.finish();
        }
    };
    const auto race = std::make_shared<Race>();
    race->promise.start();
    const QFuture<http::Response> answered = race->promise.future();
    // None: the caller hung up, or the work waited past the longest wait.
    future->then(QtFuture::Launch::Sync, [race](const std::optional<http::Response> &answer) {
        race->settle(answer ? *answer : http::errorResponse(503, kQueueBusy));
    });
    // Lives in the coroutine frame: once the answer is awaited and the coroutine ends, the timer
    // is destroyed and cannot fire for a finished request. It needs a running event loop on this
    // thread.
    QTimer deadline;
    deadline.setSingleShot(true);
    // The caller has its refusal before the work is told to stop: what the
    // work returns once stopped never reaches it.
    QObject::connect(&deadline, &QTimer::timeout, [race, overdue, log, remote, preparation] {
        // Read before settling, because settle() sets the flag itself and the test would then
        // never find the deadline ahead. The log line is written only when the work had not
        // answered yet.
        const bool late = !race->settled.load();
        race->settle(http::errorResponse(503, preparation ? kPreparationTooLong : kToolTooLong));
        overdue->store(true);
        if (late)
            log(remote, QStringLiteral("study work stopped at its deadline"));
    });
    // Started once the job is placed, not when it begins to run, so time spent waiting in the
    // queue counts towards the deadline.
    deadline.start(_options.deadlineMs);
    co_return co_await answered;
}

// Makes the material of one page in up to three stages, each on its own pool: image, offline
// bundle, model. A failed image or offline stage ends the request with an error, while a failed
// model stage only leaves the offline bundle as it was.
QCoro::Task<http::Response> StudyRoutes::page(Context context)
{
    study_generator::PageRequest request;
    std::optional<QByteArray> image;
    if (const std::optional<QString> refused = refusal([&] {
            request = pageRequest(context.body, image);
        }))
        co_return badRequest(*refused);
    // Drops the parsed body now, since it may hold a large base64 picture and would otherwise stay
    // in memory through all the awaits below.
    context.body = {}; // the image's text is copied out

    const study_model::Endpoint *model = &_model;
    const int ocrTimeLimitMs = _options.ocrTimeLimitMs;
    const server_log::Sink log = _log;
    const QString remote = context.request.remote;
    // First a page image is read on the images' lane, then the offline
    // material is made on a generation thread; then, with a model set up,
    // the model is waited for on its own lane and what it wrote replaces
    // activities of that material.
    struct Prepared {
        study_generator::PageRequest request;
        json::Object bundle;
        QString visualModel;
    };
    QString visualModel;
    if (image) {
        struct Read {
            QString error;
            study_image::Reading reading;
        };
        // Only an explicit "en" selects English for reading the picture; "source" and the other
        // codes count as not English.
        const bool english = request.language == QLatin1String("en");
        std::function<Read(const std::function<bool()> &)> readImage =
            [image = std::move(*image), english, ocrTimeLimitMs](const std::function<bool()> &gone) {
                Read out;
                const std::optional<QImage> picture = study_image::decode(image, out.error);
                if (picture)
                    out.reading = study_image::read(*picture, english, {ocrTimeLimitMs, gone});
                return out;
            };
        // The bytes were moved into the job, but the optional still counts as filled; resetting it
        // leaves no emptied picture behind.
        image.reset();
        HashPool::Refusal refused = HashPool::Refusal::QueueFull;
        const std::optional<Read> read = co_await onLane<Read>(*_imageLane, context, std::move(readImage), &refused);
        if (!read)
            co_return http::errorResponse(503, refused == HashPool::Refusal::ClientFull ? kImageBusy : kImagesBusy);
        // A picture that cannot be decoded is the client's error and gets a 400, unlike the 503
        // for a lane without room. Nothing has been generated at this point.
        if (!read->error.isEmpty())
            co_return badRequest(read->error);
        request.visualText = read->reading.text;
        request.blankVisual = read->reading.blank;
        visualModel = read->reading.model;
    }

    // The work hands its bundle back through this shared slot, since generate() only carries a
    // response. It is shared because work that overruns the deadline may still fill it after the
    // handler has returned.
    const auto prepared = std::make_shared<std::optional<Prepared>>();
    std::function<http::Response(const std::function<bool()> &)> work =
        [request = std::move(request), visualModel, prepared](const std::function<bool()> &) mutable -> http::Response {
            json::Object bundle = study_generator::pageBundle(request);
            *prepared = Prepared{std::move(request), std::move(bundle), visualModel};
            return ok();
        };
    // The 200 with no content that the work returns is only a sign that the slot is filled; the
    // client never receives it.
    const http::Response offline = co_await generate(context, Share::Preparation, std::move(work));
    // The status is tested first for a reason: after a deadline the work may still be writing the
    // slot on its thread, and the short circuit returns the 503 without touching it. With a 200
    // the work has finished and the slot can be read.
    if (offline.status != 200 || !*prepared)
        co_return offline;

    struct Merged {
        json::Object bundle;
        QString tag;
    };
    // Starts out as the complete offline answer, so any way the model stage falls through still
    // leaves something to send.
    Merged merged{std::move((*prepared)->bundle), study_generator::kModelTag};
    if (model->enabled()) {
        // Captures copies of the request and the bundle, so the offline version in "merged" stays
        // intact if the lane never runs the job or gives up on it.
        std::function<Merged(const std::function<bool()> &)> ask =
            [model, log, remote, request = (*prepared)->request, bundle = merged.bundle](const std::function<bool()> &gone) {
                Merged out{bundle, study_generator::kModelTag};
                const study_model::ModelBundle asked = study_model::ask(*model, request, gone);
                int fromModel = 0;
                if (asked.activities) {
                    for (const study_validation::Activity &a : study_validation::activities) {
                        const json::Array &items = asked.activities->at(a.key).get_array();
                        // An activity the model left empty keeps its offline items, so a partly
                        // useful model answer improves the material and never empties it.
                        if (items.empty())
                            continue;
                        out.bundle[a.key].as_object()["items"] = items;
                        ++fromModel;
                    }
                    json::Object source;
                    source["id"] = json::val(request.id);
                    source["text"] = json::val(request.text);
                    // Runs over the merged bundle and not just the model's part, checking it
                    // against the page's own text and the item limit, so mixed material meets the
                    // same rules as a whole.
                    study_validation::validateBundle(out.bundle, source, study_generator::kMaxItems);
                } else {
                    log(remote, QStringLiteral("study model: %1; offline material sent").arg(asked.failure));
                }
                // The tag tells the client who wrote the material. Four activities from the model
                // give its name alone, one to three give its name followed by the offline tag, and
                // none keeps the offline tag set at the start.
                if (fromModel == 4)
                    out.tag = model->model();
                else if (fromModel > 0)
                    out.tag = model->model() + QStringLiteral(", ") + study_generator::kModelTag;
                return out;
            };
        if (std::optional<Merged> asked = co_await onLane<Merged>(*_modelLane, context, std::move(ask)))
            merged = std::move(*asked);
        else
            log(remote, QStringLiteral("study model: no place on the model lane; offline material sent"));
    }
    // Added after the merge, so neither validation nor a replaced bundle can affect it. The key is
    // present only when reading an image reported a model name.
    if (!(*prepared)->visualModel.isEmpty())
        merged.bundle["_visualModel"] = json::val((*prepared)->visualModel);
    co_return ok(replyWith(std::move(merged.bundle), merged.tag));
}

// Makes quiz and cards that link several pages. It works offline without asking a model, so the
// reply carries no "model" entry, and it counts as a preparation like page().
QCoro::Task<http::Response> StudyRoutes::connect(Context context)
{
    study_generator::ConnectRequest request;
    if (const std::optional<QString> refused = refusal([&] {
            request = connectRequest(context.body);
        }))
        co_return badRequest(*refused);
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
                                    // validate() works on an activity object with title, notice
                                    // and items, so the bare list is dressed up as one, checked,
                                    // and its items taken back out. Both lists are checked against
                                    // the same sources.
                                    for (const auto &[key, label] : {std::pair{"quiz", "Quiz"}, std::pair{"cards", "Tarjetas"}}) {
                                        json::Object activity;
                                        activity["title"] = "";
                                        activity["notice"] = "";
                                        activity["items"] = result[key];
                                        study_validation::validate(activity, sources, QString::fromLatin1(label));
                                        result[key] = activity["items"];
                                    }
                                    return ok(replyWith(std::move(result)));
                                };
    co_return co_await generate(context, Share::Preparation, std::move(work));
}

// What sets one tool apart from another; toolCall() does the rest. Both functions run on a pool
// thread that may go on after the handler has answered at its deadline, so they must capture their
// data by value.
struct StudyRoutes::ToolCall {
    const char *prompt;   // what the model is asked for
    json::Object request; // what it is sent
    // What the model wrote, made safe, or none; tag starts as the model's
    // name and names the offline generator too when it filled a part.
    std::function<std::optional<json::Object>(const json::Object &written, QString &tag)> rebuild;
    std::function<json::Object()> offline;
    const char *what; // for the log
};

// The common path of the tools: ask the model if there is one, then on the main pool rebuild its
// answer or make the offline one. The call is taken by reference in a coroutine, so it must be a
// named object in the caller that lives until the await ends, as it does in the handlers below.
QCoro::Task<http::Response> StudyRoutes::toolCall(const Context &context, ToolCall &&call)
{
    const study_model::Endpoint *model = &_model;
    const server_log::Sink log = _log;
    const QString remote = context.request.remote;
    // The model is waited for on its own lane; the generation thread only
    // rebuilds what it wrote, or makes the offline answer.
    ModelReply asked;
    // The request is copied here, as the call itself is moved into the work afterwards. With no
    // model the reply stays empty and the work below goes straight to the offline answer. The
    // deadline in generate() starts only after this wait.
    if (model->enabled())
        asked = co_await askModel(context, Share::Tool, QString::fromUtf8(call.prompt), call.request);
    std::function<http::Response(const std::function<bool()> &)> work =
        [call = std::move(call), asked = std::move(asked), model, log, remote](const std::function<bool()> &) -> http::Response {
        if (model->enabled()) {
            QString tag = model->model();
            // Two different failures end in the offline answer: the model wrote nothing, or
            // rebuild found nothing usable in what it wrote. The log line below tells them apart,
            // giving the call's failure for the first and "nothing usable" for the second.
            if (auto rebuilt = asked.written ? call.rebuild(*asked.written, tag) : std::nullopt)
                return ok(replyWith(std::move(*rebuilt), tag));
            log(remote, QStringLiteral("study model: %1; offline %2 sent")
                            .arg(asked.written ? QStringLiteral("nothing usable") : asked.failure, QString::fromLatin1(call.what)));
        }
        return ok(replyWith(call.offline(), study_generator::kModelTag));
    };
    co_return co_await generate(context, Share::Tool, std::move(work));
}

// Turns one part of a class transcript into class notes. Exactly one source is accepted, so a long
// class has to be sent part by part.
QCoro::Task<http::Response> StudyRoutes::notes(Context context)
{
    study_notes::Source part;
    text_analysis::Language language{};
    if (const std::optional<QString> refused = refusal([&] {
            const json::Value *sources = json_read::find(context.body, "sources");
            if (!sources || !sources->is_array() || sources->get_array().size() != 1)
                refuse(QStringLiteral("La solicitud debe traer exactamente una fuente."));
            part = noteSource(&sources->get_array()[0], QStringLiteral("La fuente"));
            language = notesLanguage(context.body);
        }))
        co_return badRequest(*refused);
    json::Object request;
    // Sent as a short code rather than the enum, matching the "language" the prompt refers to.
    request["language"] = language == text_analysis::Language::English ? "en" : "es";
    request["title"] = json::val(part.title);
    request["transcript"] = json::val(part.text);
    // Named before the await: g++ 12 destroys temporaries made inside one twice.
    ToolCall call{kNotesPrompt, std::move(request),
                  [part](const json::Object &written, QString &) { return study_model::rebuildNotes(written, part.text); },
                  [part, language] { return study_notes::notes(part, language); }, "notes"};
    co_return co_await toolCall(context, std::move(call));
}

// Finds what a student's notes miss of a class. The two texts have separate keys in the body,
// since their roles cannot be swapped: the reference is what the notes are measured against.
QCoro::Task<http::Response> StudyRoutes::gaps(Context context)
{
    study_notes::Source notesSource;
    study_notes::Source reference;
    text_analysis::Language language{};
    if (const std::optional<QString> refused = refusal([&] {
            notesSource = noteSource(json_read::find(context.body, "notes"), QStringLiteral("«notes»"));
            reference = noteSource(json_read::find(context.body, "reference"), QStringLiteral("«reference»"));
            language = notesLanguage(context.body);
        }))
        co_return badRequest(*refused);
    json::Object request;
    request["language"] = language == text_analysis::Language::English ? "en" : "es";
    request["notes"] = json::val(notesSource.text);
    request["transcript"] = json::val(reference.text);
    // rebuild gets only the reference, the text evidence must be quoted from, while the offline
    // function compares both sources itself.
    ToolCall call{kGapsPrompt, std::move(request),
                  [reference](const json::Object &written, QString &) {
                      return study_model::rebuildGaps(written, reference.text);
                  },
                  [notesSource, reference, language] { return study_notes::gaps(notesSource, reference, language); },
                  "gaps"};
    co_return co_await toolCall(context, std::move(call));
}

// Lists the terms that a block of page parts defines. The language code reaches the model
// unchanged, but the offline function takes the parts alone.
QCoro::Task<http::Response> StudyRoutes::glossary(Context context)
{
    std::vector<study_glossary::Part> parts;
    QString language;
    if (const std::optional<QString> refused = refusal([&] {
            parts = glossaryParts(context.body);
            language = languageOf(context.body);
        }))
        co_return badRequest(*refused);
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

// Grades written answers, mixing sources when needed: the model's grade where it gave a usable
// one, the offline grade for the others.
QCoro::Task<http::Response> StudyRoutes::grade(Context context)
{
    std::vector<study_grade::Answer> answers;
    QString language;
    if (const std::optional<QString> refused = refusal([&] {
            answers = gradeAnswers(context.body);
            language = languageOf(context.body);
        }))
        co_return badRequest(*refused);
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
                      // With no usable grade at all this returns none, so toolCall() logs it and
                      // grades the whole set offline under the offline tag.
                      if (graded.isEmpty())
                          return std::nullopt;
                      // Answers the model left without a usable grade get the offline one.
                      json::Array results;
                      bool offline = false;
                      // Walks the answers as sent, not the hash, so the results keep the client's
                      // order. If the model graded q1 and q3 of three answers, the list is q1, an
                      // offline q2, then q3, and the tag names both the model and the offline
                      // generator.
                      for (const study_grade::Answer &a : answers) {
                          if (graded.contains(a.id)) {
                              results.push_back(graded.value(a.id));
                          } else {
                              offline = true;
                              // Grades a list of one and takes its single result, so a filled gap
                              // has the same form as an answer graded entirely offline.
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

// Answers a question from passages of the user's notes. The model gets the language code as sent,
// while the offline answer needs a concrete language, which is worked out here before the call.
QCoro::Task<http::Response> StudyRoutes::ask(Context context)
{
    std::vector<study_ask::Source> sources;
    QString question;
    QString language;
    if (const std::optional<QString> refused = refusal([&] {
            question = boundedText(context.body, "question", 1000,
                                   QStringLiteral("La pregunta debe ser un texto de 1 a 1.000 caracteres."));
            // Trimming is only for this test: a question of spaces is refused, but an accepted one
            // is passed on with its outer spaces intact.
            if (question.trimmed().isEmpty())
                refuse(QStringLiteral("La pregunta debe ser un texto de 1 a 1.000 caracteres."));
            sources = askSources(context.body);
            language = languageOf(context.body);
        }))
        co_return badRequest(*refused);
    json::Object request;
    request["question"] = json::val(question);
    json::Array sent;
    // A sample for finding the language: the question and the first 2,000 units of each source.
    // With twelve sources and 20,000 units of text at most, it stays within 1,000 + 12 line breaks
    // + 20,000 = 21,012 units.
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
    const text_analysis::Language answerLanguage = study_generator::materialLanguage(language, sample);
    ToolCall call{kAskPrompt, std::move(request),
                  [sources](const json::Object &written, QString &) { return study_model::rebuildAnswer(written, sources); },
                  [question, sources, answerLanguage] { return study_ask::answer(question, sources, answerLanguage); },
                  "answer"};
    co_return co_await toolCall(context, std::move(call));
}

} // namespace server
