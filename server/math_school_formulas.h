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
    // The words (a regular expression) a statement names the figure or
    // solid by when the formula is only that one's ("cilindro|cylinder"):
    // the same letters mean another figure's quantity otherwise. None: any.
    const char *shape = nullptr;
};

const std::vector<SchoolFormula> &schoolFormulas();

// The LaTeX of the formulas that hold for what a statement is about: every
// formula of no figure, and those of the figures its words name.
QStringList schoolFormulaLatexFor(const QString &statement);

} // namespace math_school_formulas
