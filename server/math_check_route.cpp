/*
 * Turns a student's worked solution, typed or on a page image, into a reply with each step judged.
 * The request's fields are bounded and copied first; then the model may be asked twice, once to
 * copy the steps off the page and once for its opinion on them. What it answers travels in a
 * closure to study.generate, where math_check::check runs with the engine. A missing opinion
 * leaves the engine to check alone, but a page that could not be read ends the request, since
 * there are no steps to check.
 */
#include "math_check_route.h"

#include "core/json_read.h"
#include "math_check.h"
#include "math_engine.h"
#include "math_route_bounds.h"
#include "math/math_notation.h"
#include "study_generator.h"
#include "study_image.h"
#include "study_model.h"
#include "study_routes.h"

namespace server::math_check_route {

namespace {

using math_route_bounds::languageOf;
using math_route_bounds::Refused;
using math_route_bounds::replyWith;
using math_route_bounds::textField;

// The keys named here are a contract with the code below: check() sends "statement", "reference",
// "steps" and "language", and opinionOf() looks up "steps", "ok", "comment" and "correction".
// Renaming one in the text alone would make its answers go unread.
const char *const kCheckPrompt = R"(You check a student's worked solution of a math exercise, step by step.
You get the exercise's "statement", a "reference" solution ("" when none), the student's "steps" (LaTeX, in order) and the
"language". Answer with one JSON object and nothing else:
{"steps": [{"ok": boolean, "comment": string}], "correction": string}, one item per step sent, in the same order.
"ok" is true when the step follows from the one before it (the first from the statement). "comment" names the change made,
or, for a wrong step, what it should be. "correction" says how to go on from the last right step, with LaTeX between $ signs.
Write in the language given by "language".)";

const char *const kReadPrompt = R"(You read a student's worked solution of a math exercise from the page image.
You get the exercise's "statement" and the "language". Answer with one JSON object and nothing else: {"work": string},
the student's steps in LaTeX, one step per line, in order, copied as written: never correct or add anything.)";

const QString kPageOffline = QStringLiteral(
    "Sin el servicio de lectura no se puede revisar una resolución desde una página. Elige «Escribirla» y escribe tus "
    "pasos.");
const QString kTooLong = QStringLiteral("Esta resolución es demasiado larga para revisarla aquí.");
// The figures repeat those tested in workWithinBounds(), so the two change together.
const QString kWorkRule = QStringLiteral(
    "Tu resolución debe ser un texto de 10.000 caracteres como máximo, en 60 líneas de 500 caracteres como máximo.");

// Holds typed work and work read from a page to the same limits. Line breaks count toward the
// 10,000, and a break at the end opens one more, empty line: 60 lines that end in a break split
// into 61 and are refused. Empty work passes as one empty line.
bool workWithinBounds(const QString &work)
{
    if (work.size() > 10'000)
        return false;
    const QStringList lines = work.split(u'\n');
    if (lines.size() > 60)
        return false;
    for (const QString &line : lines)
        if (line.size() > 500)
            return false;
    return true;
}

// The model's opinion on the steps, by position; none when its reply has none.
std::optional<math_check::Opinion> opinionOf(const json::Object &written, size_t steps)
{
    const json::Value *list = json_read::find(written, "steps");
    if (!list || !list->is_array())
        return std::nullopt;
    math_check::Opinion opinion;
    // Counts the steps sent, not the items received, so both lists get one entry for each step.
    // With 3 steps and 2 items, the third gets no verdict and an empty comment; a fourth item
    // would be ignored.
    for (size_t i = 0; i < steps; ++i) {
        const json::Object *item = i < list->get_array().size() ? list->get_array()[i].if_object() : nullptr;
        const json::Value *ok = item ? json_read::find(*item, "ok") : nullptr;
        const json::Value *comment = item ? json_read::find(*item, "comment") : nullptr;
        // A missing or non-boolean "ok" stays undecided instead of counting as a wrong step.
        opinion.ok.push_back(ok && ok->is_bool() ? std::optional<bool>(ok->get_bool()) : std::nullopt);
        opinion.comments << (comment && comment->is_string() ? json::qstr(comment->get_string()).left(1000) : QString());
    }
    if (const json::Value *c = json_read::find(written, "correction"); c && c->is_string())
        opinion.correction = json::qstr(c->get_string()).trimmed().left(2000);
    return opinion;
}

// The request body's length: the bytes when they are still here, else what
// the request declared (the server reads the body before the route).
qsizetype bodySize(const http::Request &request)
{
    if (!request.body.isEmpty())
        return request.body.size();
    for (const auto &[name, value] : request.headers)
        if (name == "content-length")
            return value.toLongLong();
    return 0;
}

} // namespace

QCoro::Task<http::Response> check(Context context, StudyRoutes &study, math_engine::Engine &engine, server_log::Sink log)
{
    math_check::Request request;
    QByteArray image;
    bool hasImage = false;
    try {
        request.statement = textField(context.body, "statement", 4000,
                                      QStringLiteral("El enunciado debe ser un texto de 4.000 caracteres como máximo."));
        request.reference = textField(context.body, "reference", 20'000,
                                      QStringLiteral("La solución de referencia debe ser un texto de 20.000 caracteres "
                                                     "como máximo."));
        request.work = textField(context.body, "work", 10'000, kWorkRule);
        if (!workWithinBounds(request.work))
            throw Refused{kWorkRule};
        if (const json::Value *picture = json_read::find(context.body, "pageImage")) {
            if (!picture->is_string())
                throw Refused{QStringLiteral("La imagen de la página debe ser un PNG en base64 (data:image/png;base64,…).")};
            // A copy of its own, because context.body is emptied before the image is used.
            image = QByteArray(picture->get_string().data(), qsizetype(picture->get_string().size()));
            hasImage = true;
        }
        request.language = languageOf(context.body);
    } catch (const Refused &refused) {
        co_return badRequest(refused.sentence);
    }
    // Only a page image may make the body large.
    if (!hasImage && bodySize(context.request) > kBodyLimit)
        co_return http::errorResponse(413, QStringLiteral("La solicitud es demasiado grande."));
    // What is needed has been copied out, so a body of several megabytes is not held while the
    // model is awaited. The size test has to come before this: bodySize() measures the bytes that
    // are cleared here.
    context.body = {};
    context.request.body.clear();
    math_engine::Engine *checker = &engine;
    const study_model::Endpoint *endpoint = &study.model();
    const QString remote = context.request.remote;
    // The model reads the page and gives its opinion on the steps on the
    // model lane; the study thread only lets the engine check them.
    std::optional<StudyRoutes::ModelReply> read;
    // When the endpoint reads no images, read stays empty, no opinion is asked, and the closure
    // below answers for the page.
    if (hasImage && endpoint->readsImages()) {
        json::Object sent;
        sent["statement"] = json::val(request.statement);
        sent["language"] = json::val(request.language);
        read = co_await study.askModel(context, StudyRoutes::Share::Math, QString::fromUtf8(kReadPrompt), std::move(sent),
                                      image);
        // A fault in the picture goes back to the sender as a bad request; a failure to read its
        // text gets the 422 below.
        if (!read->imageError.isEmpty())
            co_return badRequest(read->imageError);
        const json::Value *text = read->written ? json_read::find(*read->written, "work") : nullptr;
        if (!text || !text->is_string() || !workWithinBounds(json::qstr(text->get_string()))) {
            log(remote, QStringLiteral("math model: %1; page not checked")
                            .arg(read->written ? QStringLiteral("no work in the reply") : read->failure));
            co_return http::errorResponse(422, kPageOffline);
        }
        // Replaces any typed work sent along with the image, so the steps split below are those of
        // the page.
        request.work = json::qstr(text->get_string());
    }
    std::optional<StudyRoutes::ModelReply> opinionAsked;
    QStringList steps;
    // Typed work can go straight to the model, while a page must have been read first. The steps
    // are kept because their number later tells opinionOf() how many verdicts to collect.
    if (endpoint->enabled() && (!hasImage || read)) {
        steps = math_check::stepsOf(request.work);
        json::Array sentSteps;
        for (const QString &s : steps)
            sentSteps.push_back(json::val(s));
        json::Object sent;
        sent["statement"] = json::val(request.statement);
        sent["reference"] = json::val(request.reference);
        sent["steps"] = std::move(sentSteps);
        sent["language"] = json::val(request.language);
        opinionAsked =
            co_await study.askModel(context, StudyRoutes::Share::Math, QString::fromUtf8(kCheckPrompt), std::move(sent));
    }
    // request, image and opinionAsked are moved into the closure, so nothing after this may use
    // the outer ones. std::function needs a closure that can be copied, which rules out capturing
    // a move-only type.
    std::function<http::Response(const std::function<bool()> &)> work =
        [request = std::move(request), image = std::move(image), hasImage, pageRead = read.has_value(),
         opinionAsked = std::move(opinionAsked), steps, checker, endpoint, log,
         remote](const std::function<bool()> &gone) mutable -> http::Response {
        try {
            QString model = study_generator::kModelTag;
            if (hasImage) {
                if (!pageRead) {
                    // The page was not read, yet the picture is still decoded, so that a broken
                    // one gets its own error and not the message that reading is unavailable.
                    QString error;
                    if (!study_image::decode(image, error))
                        return badRequest(error);
                    return http::errorResponse(422, kPageOffline);
                }
                model = endpoint->model();
            }
            std::optional<math_check::Opinion> opinion;
            if (opinionAsked) {
                if (opinionAsked->written)
                    opinion = opinionOf(*opinionAsked->written, size_t(steps.size()));
                // Reached both when the model failed and when its reply had no list of steps; the
                // check goes on with a null opinion.
                if (!opinion)
                    log(remote, QStringLiteral("math model: %1; the engine's check sent")
                                    .arg(opinionAsked->written ? QStringLiteral("no steps in the reply")
                                                               : opinionAsked->failure));
            }
            bool overruled = false;
            json::Object result = math_check::check(request, *checker, gone, opinion ? &*opinion : nullptr, &overruled);
            // The reply names who judged: the endpoint's model when its opinion stood, that model
            // and the engine's tag when check() reports it overruled. With no opinion the earlier
            // value stays: the tag for typed work, the endpoint's model for a page it read.
            if (opinion)
                model = overruled ? endpoint->model() + QStringLiteral(", ") + study_generator::kModelTag : endpoint->model();
            return ok(replyWith(std::move(result), model));
        } catch (...) {
            // Whatever the check throws becomes a response here, so no exception leaves the
            // closure.
            return math_route_bounds::engineRefusal(log, remote, kTooLong);
        }
    };
    co_return co_await study.generate(context, StudyRoutes::Share::Math, std::move(work));
}

} // namespace server::math_check_route
