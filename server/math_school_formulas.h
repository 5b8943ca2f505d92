#pragma once

#include <QStringList>

#include <vector>

// The school formulas the math engine knows by name ("F = m a", Ohm's law,
// …): a page's formula that is one of them is named after it, and a step of
// a student's work may use one as known.
namespace math_school_formulas {

struct SchoolFormula {
    const char *latex;
    const char *es;
    const char *en;
    const char *meaningEs;
    const char *meaningEn;
};

const std::vector<SchoolFormula> &schoolFormulas();

// Each formula's LaTeX, in the table's order.
QStringList schoolFormulaLatex();

} // namespace math_school_formulas
