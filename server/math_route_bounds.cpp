/*
 * Turns bad fields of a math request into refusals, and engine failures into HTTP answers. The
 * field readers throw Refused with a sentence for the user; the route that called them catches it
 * and builds the 400 itself. engineRefusal comes later, in the catch block around the engine's
 * work.
 */
#include "math_route_bounds.h"

#include "core/json_read.h"
#include "math_engine.h"
#include "math/math_notation.h"

#include <QStringList>

namespace server::math_route_bounds {

const QString kExerciseTooLong = QStringLiteral("Este ejercicio es demasiado largo para resolverlo aquí.");

QString textField(const json::Object &body, std::string_view key, qsizetype maxUnits, const QString &sentence)
{
    const json::Value *v = json_read::find(body, key);
    if (!v || !v->is_string())
        throw Refused{sentence};
    QString text = json::qstr(v->get_string());
    // The length is counted in UTF-16, so a character outside the basic plane takes two units. The
    // limit itself passes: with 1000, a text of 1000 units is returned and one of 1001 refused.
    // Empty text passes too.
    if (text.size() > maxUnits)
        throw Refused{sentence};
    return text;
}

QString languageOf(const json::Object &body)
{
    static const QStringList languages = {QStringLiteral("source"), QStringLiteral("es"), QStringLiteral("en"),
                                          QStringLiteral("fr"),     QStringLiteral("pt"), QStringLiteral("de"),
                                          QStringLiteral("it")};
    const json::Value *v = json_read::find(body, "language");
    if (!v || !v->is_string() || !languages.contains(json::qstr(v->get_string())))
        throw Refused{QStringLiteral("El idioma debe ser uno de estos: source, es, en, fr, pt, de, it.")};
    return json::qstr(v->get_string());
}

json::Object replyWith(json::Object result, const QString &model)
{
    json::Object reply;
    reply["result"] = std::move(result);
    reply["model"] = json::val(model);
    return reply;
}

http::Response engineRefusal(const server_log::Sink &log, const QString &remote, const QString &tooLong)
{
    try {
        // Rethrows the exception being handled to sort it by type; with none being handled, this
        // ends the program.
        throw;
    } catch (const math_notation::TooLarge &) {
        return http::errorResponse(422, tooLong);
    } catch (const math_engine::TooLarge &) {
        return http::errorResponse(422, tooLong);
    } catch (const math_engine::Failure &failure) {
        log(remote, QStringLiteral("math engine: %1").arg(QString::fromUtf8(failure.what())));
        return http::errorResponse(503, QStringLiteral("El motor matemático no está disponible. Inténtalo de "
                                                       "nuevo en unos minutos."));
    }
}

} // namespace server::math_route_bounds
