#pragma once

#include "core/json.h"
#include "http.h"
#include "server_log.h"

#include <QString>

#include <string_view>

// What the math routes share before their work starts: the body's fields
// typed and bounded (a refusal carries the 400's sentence), and the reply's
// shape.
namespace server::math_route_bounds {

struct Refused {
    QString sentence;
};

// The body's text at key, at most maxUnits UTF-16 units; else Refused with
// the sentence.
QString textField(const json::Object &body, std::string_view key, qsizetype maxUnits, const QString &sentence);
// The body's "language", one of the seven; else Refused.
QString languageOf(const json::Object &body);

// {"result": result, "model": model}.
json::Object replyWith(json::Object result, const QString &model);

// An exercise past the engine's bounds (the 422's sentence).
extern const QString kExerciseTooLong;

// The answer to the engine's failure being handled (call it inside a catch
// block): 422 with tooLong for work past the reader's or the algebra's
// bounds, 503 (logged without the request's text) when the helper fails.
// Any other exception is thrown on.
http::Response engineRefusal(const server_log::Sink &log, const QString &remote,
                             const QString &tooLong = kExerciseTooLong);

} // namespace server::math_route_bounds
