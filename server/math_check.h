#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace math_engine {
class Engine;
}

// A student's own resolution checked step by step by the math engine: every
// line of the work that holds a formula is a step (lines of words alone go
// into the comment of the step after them); each step is checked against the
// one before it (the first against the statement) as equations with the same
// solutions, as expressions that are equal, or as a derivative, limit or
// integral worked out; the last step is checked against the reference's
// result, or against the statement when there is no reference.
namespace math_check {

struct Request {
    QString statement; // text with formulas, LaTeX between "$" or typed
    QString reference; // the reference's step lines, perhaps "Resultado: …" last; "" for none
    QString work;      // the student's lines
    QString language;  // "en" words the comments in English, any other in Spanish
    bool finishNote = true; // the last step's comment says when right work is not finished
};

// What another checker (the model endpoint) said about the steps, by
// position; used only where the engine cannot decide.
struct Opinion {
    std::vector<std::optional<bool>> ok;
    QStringList comments;
    QString correction;
};

// The result object {"verdict", "steps", "firstError" (when a step is proven
// wrong), "correction"}. With an opinion, overruled tells whether the engine
// decided a step otherwise than the opinion did. Throws
// math_engine::TooLarge past the engine's limits, math_engine::Failure when
// the helper fails.
json::Object check(const Request &request, math_engine::Engine &engine, const std::function<bool()> &gone = {},
                   const Opinion *opinion = nullptr, bool *overruled = nullptr);

// The work's steps as the checker reads them: each step's LaTeX, in order.
QStringList stepsOf(const QString &work);

} // namespace math_check
