/*
 * Serves requests for exercises similar to a given one. The handler checks the body, waits for the
 * model if one is enabled, and then hands a function to StudyRoutes::generate(). That function
 * keeps the model's exercises that the engine confirms, fills any shortfall with exercises the
 * engine makes itself, and turns exceptions into responses. The engine's choice of values depends
 * on a round number counted in the accounts database for each user, statement and difficulty.
 */
#include "practice_routes.h"

#include "core/clock.h"
#include "core/json_read.h"
#include "math_engine.h"
#include "math/math_notation.h"
#include "math_practice.h"
#include "math_route_bounds.h"
#include "study_generator.h"
#include "study_routes.h"

#include <QCryptographicHash>
#include <QSet>

namespace server {

namespace {

using math_route_bounds::languageOf;
using math_route_bounds::Refused;
using math_route_bounds::textField;

const QString kUnknownForm = QStringLiteral(
    "Sin el servicio de IA no se pueden crear ejercicios parecidos a este. Prueba con otro ejercicio.");
// Reads the fields in turn and throws Refused at the first bad one, with the sentence that
// practice() returns to the user as a bad request.
math_practice::Request requestOf(const json::Object &body)
{
    math_practice::Request r;
    r.statement = textField(body, "statement", 4000,
                              QStringLiteral("El enunciado debe ser un texto de 4.000 caracteres como máximo."));
    // Trimming serves only this test: a statement of nothing but spaces is refused, while an
    // accepted one keeps its spaces, which also count in the key hashed from it.
    if (r.statement.trimmed().isEmpty())
        throw Refused{QStringLiteral("Falta el enunciado del ejercicio.")};
    r.solution = textField(body, "solution", 20'000,
                             QStringLiteral("La solución debe ser un texto de 20.000 caracteres como máximo."));
    const json::Value *count = json_read::find(body, "count");
    // A missing count and one that is not an integer both end up empty here, so they get the same
    // refusal as 0 or 6.
    const std::optional<std::int64_t> n = count ? json_read::asInt(*count) : std::nullopt;
    if (!n || *n < 1 || *n > 5)
        throw Refused{QStringLiteral("«count» debe ser un número entero del 1 al 5.")};
    r.count = int(*n);
    const json::Value *harder = json_read::find(body, "harder");
    if (!harder || !harder->is_bool())
        throw Refused{QStringLiteral("«harder» debe ser verdadero o falso.")};
    r.harder = harder->get_bool();
    r.language = languageOf(body);
    return r;
}

json::Object exercisesReply(json::Array exercises, const QString &model)
{
    json::Object result;
    result["exercises"] = std::move(exercises);
    return math_route_bounds::replyWith(std::move(result), model);
}

} // namespace

PracticeRoutes::PracticeRoutes(StoreWorkers &store, StudyRoutes &study, math_engine::Engine &engine, server_log::Sink log)
    : _store(store), _study(study), _engine(engine), _log(std::move(log))
{
}

void PracticeRoutes::install(Router &router)
{
    // Registered with its own body limit and with the admission check of the Math share, the same
    // share that the model call and the generation use below.
    router.add("POST", QStringLiteral("/study/math/practice"), Access::Approved,
               [this](Context context) { return practice(std::move(context)); }, kPracticeBodyLimit,
               _study.admission(StudyRoutes::Share::Math));
}

QCoro::Task<http::Response> PracticeRoutes::practice(Context context)
{
    math_practice::Request request;
    QString refused;
    try {
        request = requestOf(context.body);
    } catch (const Refused &refusal) {
        refused = refusal.sentence;
    }
    // Null, not empty, is the mark of an accepted request.
    if (!refused.isNull())
        co_return badRequest(refused);
    // Everything needed has been copied into the request, so the body need not stay in memory
    // during the wait for the model.
    context.body = {};
    // The user's count of requests for this exercise and difficulty: the
    // round that picks the values.
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash((request.statement + (request.harder ? QStringLiteral("|true") : QStringLiteral("|false"))).toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex());
    const QString userId = context.user->id;

    // The work below captures these pointers and copies instead of this object or the context. The
    // store, the engine and the model endpoint must outlive it.
    StoreWorkers *store = &_store;
    math_engine::Engine *engine = &_engine;
    const study_model::Endpoint *endpoint = &_study.model();
    const server_log::Sink log = _log;
    const QString remote = context.request.remote;
    // The model is waited for on the model lane; the study thread only lets
    // the engine confirm what it wrote.
    std::optional<StudyRoutes::ModelReply> asked;
    // With the model disabled, the reply stays unset and the engine makes all the exercises.
    if (endpoint->enabled()) {
        json::Object sent;
        sent["statement"] = json::val(request.statement);
        sent["solution"] = json::val(request.solution);
        sent["count"] = request.count;
        sent["harder"] = request.harder;
        sent["language"] = json::val(request.language);
        // Only for an exercise of a form the engine can confirm.
        asked = co_await _study.askModel(context, StudyRoutes::Share::Math,
                                         QString::fromUtf8(math_practice::kPracticePrompt), std::move(sent), {},
                                         [statement = request.statement, solution = request.solution] {
                                             return math_practice::formOf(statement, solution).has_value();
                                         });
    }
    // The request and the model's reply are moved into the function, so neither may be used after
    // this statement.
    std::function<http::Response(const std::function<bool()> &)> work =
        [request = std::move(request), asked = std::move(asked), userId, key, store, engine, endpoint, log, remote](
            const std::function<bool()> &gone) -> http::Response {
        try {
            json::Array exercises;
            QSet<QString> statements;
            // Names who made the exercises. It starts as the engine's own tag and changes only if
            // a model exercise is confirmed.
            QString model = study_generator::kModelTag;
            if (asked && !asked->unworthy) {
                const std::optional<json::Object> &written = asked->written;
                const QString &failure = asked->failure;
                // A reply with nothing written counts as no exercises confirmed, so the log line
                // below can still give the failure as its reason.
                const std::vector<json::Object> kept =
                    written ? math_practice::confirmed(*written, request, *engine, gone) : std::vector<json::Object>{};
                for (const json::Object &e : kept) {
                    statements.insert(json::qstr(e.at("statement").get_string()));
                    exercises.push_back(e);
                }
                if (!kept.empty())
                    model = endpoint->model();
                if (int(kept.size()) < request.count)
                    log(remote, QStringLiteral("math model: %1 of %2 practice exercises confirmed%3; the engine made the rest")
                                    .arg(kept.size())
                                    .arg(request.count)
                                    .arg(written ? QString() : QStringLiteral(" (%1)").arg(failure)));
            }
            // With a count of 5 and 3 confirmed, the engine receives the whole request, but at
            // most 2 of its exercises are taken. Any spare ones can stand in for duplicates.
            if (int(exercises.size()) < request.count) {
                // Counted only once the call holds its place in the user's
                // share: a refused call writes nothing.
                QFuture<qint64> counted = store->write([userId, key](AccountStore &s) {
                    // The key covers the statement and the difficulty only. Requests that differ
                    // just in solution, language or count advance the same sequence of rounds,
                    // while the harder variant has its own.
                    return s.nextPracticeRound(userId, key, core::clock::nowMicros());
                });
                // Blocks this thread until the write is done, because the round is needed to make
                // the exercises. A failure carried by the future is thrown here and reaches the
                // catch below.
                const qint64 round = counted.result();
                const std::optional<json::Object> made = math_practice::practice(request, std::uint64_t(round), *engine, gone);
                if (!made)
                    return http::errorResponse(422, kUnknownForm);
                bool added = false;
                for (const json::Value &e : made->at("exercises").get_array()) {
                    if (int(exercises.size()) >= request.count)
                        break;
                    const QString statement = json::qstr(e.at("statement").get_string());
                    // Compares the exact text with the model's exercises and with those already
                    // taken from the engine. Skipping a duplicate can leave the reply with fewer
                    // exercises than asked.
                    if (statements.contains(statement))
                        continue;
                    statements.insert(statement);
                    exercises.push_back(e);
                    added = true;
                }
                // Both names are given only when both contributed. If no model exercise was kept,
                // the tag is already the engine's and is not repeated.
                if (added && model != study_generator::kModelTag)
                    model += QStringLiteral(", ") + study_generator::kModelTag;
            }
            // Nothing made: none of the values tried came out clean.
            if (exercises.empty())
                return http::errorResponse(422, kUnknownForm);
            return ok(exercisesReply(std::move(exercises), model));
        } catch (...) {
            QString cause;
            // Failures of the store are recognised first, and logged only when they come with a
            // cause. Everything else goes to engineRefusal(), called while the exception is still
            // being handled.
            if (std::optional<http::Response> refusal = storeFailure(std::current_exception(), &cause)) {
                if (!cause.isEmpty())
                    log(remote, QStringLiteral("accounts database: %1").arg(cause));
                return *refusal;
            }
            return math_route_bounds::engineRefusal(log, remote);
        }
    };
    // The work runs under the Math share, and its response becomes the reply to this request.
    co_return co_await _study.generate(context, StudyRoutes::Share::Math, std::move(work));
}

} // namespace server
