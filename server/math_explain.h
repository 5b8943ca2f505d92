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

// A page's math text explained without the model endpoint: exercises split
// at headings, exercise words and numbering; their formula lines become
// steps, each explained by its change from the one before; the algebra
// checks that each step follows, finishes the work and gives the result;
// units are checked by dimension; equations written in letters become the
// page's formulas.
namespace math_explain {

struct Request {
    QString markdown;
    QString title;
    bool general = false; // the engine may point out errors and add steps
    QString language;     // "en" explains in English, any other in Spanish
};

// The result object {"exercises", "formulas", "notice"}. Throws
// math_notation::TooLarge or math_engine::TooLarge past the engine's bounds,
// math_engine::Failure when the helper fails.
json::Object explain(const Request &request, math_engine::Engine &engine, const std::function<bool()> &gone = {});

// Exercises written elsewhere (by the model endpoint), worked by the engine
// as a page's exercises are: their objects as explain() gives them, and
// whether each written step follows from what is before it.
struct Written {
    QString title;
    QString statement;   // text with inline formulas
    QStringList steps;   // each step's LaTeX (perhaps between dollars)
};
struct Worked {
    json::Object exercise;
    std::vector<std::optional<bool>> follows; // per written step; none: the engine cannot tell
};
// Throws as explain() does.
std::vector<Worked> work(const std::vector<Written> &written, const Request &request, math_engine::Engine &engine,
                         const std::function<bool()> &gone = {});

} // namespace math_explain
