#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace math_worked {

// A statement worked out by the engine: its steps and its result, each
// checked by the algebra before it is given.
struct Worked {
    std::vector<std::pair<QString, QString>> steps; // LaTeX, explanation
    QString result;                                 // LaTeX
};

} // namespace math_worked
