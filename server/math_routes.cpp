/*
 * Answers math requests: a page turned into math text, and that text explained step by step. Both
 * handlers check the body first and answer 400 when a field is refused, then wait for the language
 * model if it can help, and last hand a work function to the study routes' pool. The model's reply
 * is rebuilt before it is used, and when nothing usable remains the offline reading or explanation
 * takes its place. With strokes the order turns round: they are read on the pool first, and the
 * model is asked only when a line is in doubt.
 */
#include "math_routes.h"

#include "core/json_read.h"
#include "handwriting/math_ink.h"
#include "handwriting/math_ink_json.h"
#include "math_check_route.h"
#include "math_explain.h"
#include "math_model.h"
#include "math/math_notation.h"
#include "math/math_reading.h"
#include "math_route_bounds.h"
#include "study_generator.h"
#include "study_image.h"
#include "study_routes.h"

#include <algorithm>

namespace server {

namespace {

using math_route_bounds::languageOf;
using math_route_bounds::Refused;
using math_route_bounds::replyWith;
using math_route_bounds::textField;

const QString kTypedOnly = QStringLiteral(
    "Sin el servicio de lectura de fórmulas solo se leyó el texto de la página, no la escritura a mano.");
const QString kRecognised = QStringLiteral("Leído con OCR: revisa exponentes, raíces, fracciones y símbolos.");
const QString kHandwriting = QStringLiteral(
    "Sin el servicio de lectura de fórmulas no se puede leer escritura a mano. Escribe la página en LaTeX con "
    "«Escribirla yo en LaTeX».");
// Lines recognised with less confidence are taken for handwriting the
// engine cannot read, not for text: such a reading is no reading.
constexpr float kLineConfidence = 70;

const QString kTitleRule = QStringLiteral("El título debe ser un texto de 1.000 caracteres como máximo.");

// The model's explanation (asked on the model lane) as the engine leaves it,
// or none (logged) when nothing of it is usable. Throws math_engine::Failure.
std::optional<http::Response> explainedByModel(const math_explain::Request &request, const StudyRoutes::ModelReply &asked,
                                               const study_model::Endpoint &endpoint, math_engine::Engine &engine,
                                               const std::function<bool()> &gone, const server_log::Sink &log,
                                               const QString &remote)
{
    // The reason that ends up in the log: the call's own failure when the model wrote nothing,
    // replaced below when it wrote something that cannot be used.
    QString failure = asked.failure;
    if (asked.written) {
        failure = QStringLiteral("nothing usable");
        try {
            bool engineAdded = false;
            if (std::optional<json::Object> rebuilt =
                    math_model::rebuildExplanation(*asked.written, request, engine, gone, engineAdded))
                return ok(replyWith(std::move(*rebuilt), engineAdded ? endpoint.model() + QStringLiteral(", ") + study_generator::kModelTag
                                                                     : endpoint.model()));
        } catch (const math_notation::TooLarge &) {
            // Work too large is no refusal yet: the function returns none and the caller explains
            // offline, where a second TooLarge becomes the 422.
            failure = QStringLiteral("its work is too large for the engine");
        } catch (const math_engine::TooLarge &) {
            failure = QStringLiteral("its work is too large for the engine");
        }
    }
    log(remote, QStringLiteral("math model: %1; offline explanation sent").arg(failure));
    return std::nullopt;
}

// A page read here, its unsure lines read again by the model.
struct InkAndModel {
    QString markdown;
    QStringList uncertainties;
    std::vector<std::pair<QString, bool>> lines;  // each line's LaTeX, and whether the model's
    bool anyFromModel = false;
};

// The lines read here, each unsure one replaced by the model's reading of it
// (written: the model's reply, when it gave one) when the model read the page
// into as many formula lines; a line both read alike is no longer doubted.
// The doubts say which reading came from where.
InkAndModel mergeInkAndModel(const math_ink::Reading &reading, const std::optional<json::Object> &written)
{
    QStringList modelLines;
    if (const std::optional<json::Object> rebuilt = written ? math_model::rebuildTranscript(*written) : std::nullopt)
        for (QString line : json::qstr(rebuilt->at("markdown").get_string()).split(u'\n')) {
            line = line.trimmed();
            // Strips the dollars in pairs, so "$$x$$" becomes "x" in two rounds. The size test
            // keeps a lone "$" from counting as both its own opening and closing.
            while (line.size() >= 2 && line.startsWith(u'$') && line.endsWith(u'$'))
                line = line.mid(1, line.size() - 2).trimmed();
            if (!line.isEmpty())
                modelLines << line;
        }
    // Lines are paired by index alone, so one line more or fewer makes the pairing meaningless:
    // with 4 against 3 no model line is used and the page stays as read here. Empty lines were
    // dropped above and do not count.
    const bool aligned = modelLines.size() == qsizetype(reading.lines.size());
    InkAndModel out;
    QStringList formulas;
    for (std::size_t i = 0; i < reading.lines.size(); ++i) {
        const math_ink::Line &line = reading.lines[i];
        const QString model = aligned ? modelLines[qsizetype(i)] : QString();
        // Spaces are ignored, so "x + 1" and "x+1" are the same reading.
        const bool same = !model.isEmpty() && QString(model).remove(u' ') == QString(line.latex).remove(u' ');
        // A line read here with confidence keeps its reading even when the model's differs.
        const bool fromModel = line.check && !model.isEmpty() && !same;
        out.lines.emplace_back(fromModel ? model : line.latex, fromModel);
        formulas << QStringLiteral("$") + out.lines.back().first + QStringLiteral("$");
        // Three outcomes: a replaced line gets one doubt quoting both readings, a doubtful line
        // that the model confirms gets none, and any other keeps the doubts it came with.
        if (fromModel)
            out.uncertainties << QStringLiteral("Línea %1: leída por la IA: «%2»; en este equipo: «%3».")
                                     .arg(i + 1)
                                     .arg(math_ink::plainText(model), math_ink::plainText(line.latex));
        else if (!(line.check && same))
            out.uncertainties << line.doubts;
        out.anyFromModel = out.anyFromModel || fromModel;
    }
    out.markdown = formulas.join(QStringLiteral("\n\n"));
    return out;
}

} // namespace

MathRoutes::MathRoutes(StudyRoutes &study, math_engine::Options engine, int ocrTimeLimitMs, server_log::Sink log)
    : _study(study), _ocrTimeLimitMs(ocrTimeLimitMs), _log(std::move(log)), _engine(std::make_unique<math_engine::Engine>(std::move(engine)))
{
}

MathRoutes::~MathRoutes() = default;

// The handlers capture this, so the object must live as long as the router can call them. The
// three routes draw on the same math share, and explaining and checking use the same engine.
void MathRoutes::install(Router &router)
{
    router.add("POST", QStringLiteral("/study/math/transcribe"), Access::Approved,
               [this](Context context) { return transcribe(std::move(context)); }, kTranscribeBodyLimit,
               _study.admission(StudyRoutes::Share::Math));
    router.add("POST", QStringLiteral("/study/math/explain"), Access::Approved,
               [this](Context context) { return explain(std::move(context)); }, kExplainBodyLimit,
               _study.admission(StudyRoutes::Share::Math));
    router.add("POST", QStringLiteral("/study/math/check"), Access::Approved,
               [this](Context context) { return math_check_route::check(std::move(context), _study, *_engine, _log); },
               math_check_route::kImageBodyLimit, _study.admission(StudyRoutes::Share::Math));
}

// Takes the context by value, since a coroutine's frame must own what it uses after a wait.
// Strokes lead to a reading here that the model may correct line by line; a page image leads to
// the model first, then to typed text or OCR on the pool when the model gives nothing.
QCoro::Task<http::Response> MathRoutes::transcribe(Context context)
{
    QByteArray image;
    QString typed;
    QString title;
    QString language;
    // The page's own strokes, when sent, are read here from the strokes, as
    // the app reads them; the page image is then not needed.
    std::optional<math_ink::Strokes> ink;
    try {
        if (const json::Value *strokes = json_read::find(context.body, "strokes"); strokes && !strokes->is_null()) {
            try {
                ink = math_ink::strokesFromJson(*strokes);
            } catch (const math_ink::BadInk &bad) {
                throw Refused{bad.sentence};
            }
        }
        const json::Value *picture = json_read::find(context.body, "pageImage");
        // A picture given as text is kept, still encoded. Without strokes it is required; with
        // them it may be absent or null, but a value of another type, such as a number, is refused
        // all the same.
        if (picture && picture->is_string())
            image = QByteArray(picture->get_string().data(), qsizetype(picture->get_string().size()));
        else if (!ink || (picture && !picture->is_null()))
            throw Refused{QStringLiteral("La imagen de la página debe ser un PNG en base64 (data:image/png;base64,…).")};
        title = textField(context.body, "title", 1000, kTitleRule);
        // The field must be present even when nothing was typed: an empty text passes, a missing
        // one is refused.
        typed = textField(context.body, "typed", 100'000,
                          QStringLiteral("El texto escrito de la página debe ser un texto de 100.000 caracteres como "
                                         "máximo."));
        language = languageOf(context.body);
    } catch (const Refused &refused) {
        co_return badRequest(refused.sentence);
    }
    // What the rest needs is in locals by now; dropping the body keeps up to 6 MiB from being held
    // through the waits.
    context.body = {};
    const bool english = language == QLatin1String("en");
    const int ocrTimeLimitMs = _ocrTimeLimitMs;
    const study_model::Endpoint *endpoint = &_study.model();
    const server_log::Sink log = _log;
    const QString remote = context.request.remote;
    // The model reads the typed text, and the image when it reads images; it
    // is waited for on the model lane, never on a study thread.
    const QString read = typed.left(math_reading::kTypedRead);
    // Empty strokes give way to an image when one came; without an image they are still read here,
    // as there is nothing else to read.
    if (ink && (!ink->empty() || image.isEmpty())) {
        // Read here first; the lines read without confidence go to the model
        // with the page image when it reads images.
        auto reading = std::make_shared<math_ink::Reading>();
        // The work can hand back only a response, so the lines travel through the shared reading,
        // which the work and the coroutine both keep alive.
        std::function<http::Response(const std::function<bool()> &)> work =
            [ink = std::move(*ink), reading](const std::function<bool()> &gone) -> http::Response {
            // The reading stops when the caller is gone or its deadline
            // passed, so that the thread is free for the next call.
            math_ink::Options options;
            options.stop = gone;
            try {
                *reading = math_ink::read(ink, options);
            } catch (const math_ink::Stopped &) {
                return http::errorResponse(503, QStringLiteral("La lectura de la página se detuvo."));
            }
            // An empty 200 that means the reading is filled in; it is not what the client gets.
            return ok(json::Object());
        };
        http::Response readHere = co_await _study.generate(context, StudyRoutes::Share::Math, std::move(work));
        // Any other status, such as the 503 above, goes out as it is: the reading may then be
        // empty and must not be used.
        if (readHere.status != 200)
            co_return readHere;
        const bool unsure = std::any_of(reading->lines.begin(), reading->lines.end(), [](const auto &l) { return l.check; });
        std::optional<StudyRoutes::ModelReply> asked;
        // A page read with confidence costs no model call, and neither does one without an image
        // to show. A failed call costs only a log line, since the lines read here stand.
        if (unsure && !image.isEmpty() && endpoint->enabled() && endpoint->readsImages()) {
            json::Object sent;
            sent["title"] = json::val(title);
            sent["typed"] = json::val(read);
            sent["language"] = json::val(language);
            asked = co_await _study.askModel(context, StudyRoutes::Share::Math,
                                             QString::fromUtf8(math_model::kTranscribePrompt), std::move(sent), image);
            if (!asked->written)
                log(remote, QStringLiteral("math model: %1; lines read here sent").arg(asked->failure));
        }
        const InkAndModel merged = mergeInkAndModel(
            *reading, asked && asked->written ? std::optional(*asked->written) : std::nullopt);
        json::Object result;
        result["markdown"] = json::val(math_reading::writtenThenTyped(merged.markdown, read));
        json::Array uncertainties, lines;
        for (const QString &doubt : merged.uncertainties)
            uncertainties.push_back(json::val(doubt));
        for (const auto &[latex, fromModel] : merged.lines)
            lines.push_back(json::Object{{"latex", json::val(latex)}, {"from", fromModel ? "model" : "ink"}});
        result["uncertainties"] = std::move(uncertainties);
        result["lines"] = std::move(lines);
        // The model is named only if one of its lines was used, not for merely having been asked.
        co_return ok(replyWith(std::move(result), merged.anyFromModel
                                                      ? endpoint->model() + QStringLiteral(", ") + study_generator::kModelTag
                                                      : study_generator::kModelTag));
    }
    std::optional<StudyRoutes::ModelReply> asked;
    // A model that takes no images needs typed text to work on; with blank text it is not asked
    // and the page goes to the offline reading.
    if (endpoint->enabled() && (endpoint->readsImages() || !read.trimmed().isEmpty())) {
        json::Object sent;
        sent["title"] = json::val(title);
        sent["typed"] = json::val(read);
        sent["language"] = json::val(language);
        asked = co_await _study.askModel(context, StudyRoutes::Share::Math,
                                         QString::fromUtf8(math_model::kTranscribePrompt), std::move(sent),
                                         endpoint->readsImages() ? image : QByteArray());
        // A fault in the image itself ends the request with a 400, even when there is typed text
        // that could be read offline. Other failures of the call fall through to the offline
        // reading.
        if (!asked->imageError.isEmpty())
            co_return badRequest(asked->imageError);
    }
    // The work owns what it reads, apart from the endpoint, which it reaches by pointer and which
    // must outlive it. It is mutable so that it can clear the image once decoded.
    std::function<http::Response(const std::function<bool()> &)> work =
        [image = std::move(image), read, asked = std::move(asked), english, ocrTimeLimitMs, endpoint, log,
         remote](const std::function<bool()> &gone) mutable -> http::Response {
        if (asked) {
            if (std::optional<json::Object> rebuilt = asked->written ? math_model::rebuildTranscript(*asked->written) : std::nullopt)
                return ok(replyWith(std::move(*rebuilt), endpoint->model()));
            log(remote, QStringLiteral("math model: %1; offline reading sent")
                            .arg(asked->written ? QStringLiteral("no reading in the reply") : asked->failure));
        }
        json::Object result;
        json::Array uncertainties;
        QString model = study_generator::kModelTag;
        // Typed text takes precedence: when there is any, the picture is not even decoded, and the
        // doubt added tells the user that handwriting was left out. OCR runs only for a page whose
        // typed text is blank.
        if (!read.trimmed().isEmpty()) {
            result["markdown"] = json::val(math_reading::fromTyped(read));
            uncertainties.push_back(json::val(kTypedOnly));
        } else {
            QString error;
            const std::optional<QImage> picture = study_image::decode(image, error);
            // The encoded bytes are no longer needed and would otherwise stay in memory through
            // the OCR.
            image.clear();
            if (!picture)
                return badRequest(error);
            const study_image::Reading reading = study_image::read(*picture, english, {ocrTimeLimitMs, gone, kLineConfidence});
            if (reading.blank)
                return http::errorResponse(422, kHandwriting);
            result["markdown"] = json::val(math_reading::fromRecognised(reading.text));
            uncertainties.push_back(json::val(kRecognised));
            if (!reading.model.isEmpty())
                model = reading.model;
        }
        result["uncertainties"] = std::move(uncertainties);
        return ok(replyWith(std::move(result), model));
    };
    co_return co_await _study.generate(context, StudyRoutes::Share::Math, std::move(work));
}

// The offline explanation is the last resort inside the work, so a disabled, failing or unusable
// model still leaves an answer as long as the engine works.
QCoro::Task<http::Response> MathRoutes::explain(Context context)
{
    math_explain::Request request;
    try {
        request.markdown = textField(context.body, "markdown", 20'000,
                                     QStringLiteral("La transcripción debe ser un texto de 20.000 caracteres como "
                                                    "máximo."));
        request.title = textField(context.body, "title", 1000, kTitleRule);
        const json::Value *general = json_read::find(context.body, "general");
        if (!general || !general->is_bool())
            throw Refused{QStringLiteral("«general» debe ser verdadero o falso.")};
        request.general = general->get_bool();
        request.language = languageOf(context.body);
    } catch (const Refused &refused) {
        co_return badRequest(refused.sentence);
    }
    // A plain pointer into this object, so the work must end before the routes are destroyed.
    math_engine::Engine *engine = _engine.get();
    const study_model::Endpoint *endpoint = &_study.model();
    const server_log::Sink log = _log;
    const QString remote = context.request.remote;
    // The model is waited for on the model lane; the study thread only lets
    // the engine work through what it wrote, or explains offline.
    std::optional<StudyRoutes::ModelReply> asked;
    if (endpoint->enabled()) {
        json::Object sent;
        sent["markdown"] = json::val(request.markdown);
        sent["title"] = json::val(request.title);
        sent["general"] = request.general;
        sent["language"] = json::val(request.language);
        asked = co_await _study.askModel(context, StudyRoutes::Share::Math,
                                         QString::fromUtf8(math_model::kExplainPrompt), std::move(sent));
    }
    std::function<http::Response(const std::function<bool()> &)> work =
        [request = std::move(request), asked = std::move(asked), engine, endpoint, log,
         remote](const std::function<bool()> &gone) -> http::Response {
        try {
            // None from the model's path falls through to the offline explanation. An engine
            // failure does not: it leaves by the catch, with no second try on the same engine.
            if (asked)
                if (std::optional<http::Response> answer = explainedByModel(request, *asked, *endpoint, *engine, gone, log, remote))
                    return std::move(*answer);
            return ok(replyWith(math_explain::explain(request, *engine, gone), study_generator::kModelTag));
        } catch (...) {
            // Must stay inside the catch, since engineRefusal rethrows the current exception to
            // learn its type.
            return math_route_bounds::engineRefusal(log, remote);
        }
    };
    co_return co_await _study.generate(context, StudyRoutes::Share::Math, std::move(work));
}

} // namespace server
