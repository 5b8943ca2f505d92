#pragma once

#include "core/json.h"
#include "math_practice_form.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace math_engine {
class Engine;
}

// Practice exercises like a worked one: the engine finds the base exercise's
// form from its statement and solution, makes new exercises of that form
// with values chosen so that the answers come out clean, writes their steps,
// and keeps only those whose every step and result the algebra confirms.
namespace math_practice {

struct Request {
    QString statement;
    QString solution;
    int count = 3;
    bool harder = false;
    QString language; // "en" writes in English, any other in Spanish
};

// The form of the base exercise, or none when it is not one the engine
// makes practice for. Throws math_notation::TooLarge past the reader's bounds.
std::optional<Form> formOf(const QString &statement, const QString &solution);

// {"exercises": [...]} with up to request.count exercises, each worked and
// confirmed by the engine; none when the base's form is unknown. round is
// the caller's count of such requests: the same request and round give the
// same exercises, another round others. Throws math_engine::TooLarge,
// math_engine::Failure or math_notation::TooLarge.
std::optional<json::Object> practice(const Request &request, std::uint64_t round, math_engine::Engine &engine,
                                     const std::function<bool()> &gone = {});

// The exercises of a model's reply that the engine confirms: of the base's
// form, every step following, the result satisfying the statement; at most
// request.count, rebuilt with the keys the clients read and every step's
// "origin" "ai". Throws as practice() does.
std::vector<json::Object> confirmed(const json::Object &written, const Request &request, math_engine::Engine &engine,
                                    const std::function<bool()> &gone = {});

// Whether every step and the result of an exercise object follow for the
// engine (for the tests and the model's replies). Throws as practice() does.
bool worksOut(const json::Object &exercise, Form form, math_engine::Engine &engine, const std::function<bool()> &gone = {});

// What the model endpoint is asked.
extern const char *const kPracticePrompt;

} // namespace math_practice
