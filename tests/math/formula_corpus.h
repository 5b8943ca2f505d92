#pragma once

#include <QStringList>

// Formulas of school and university courses (algebra, calculus, physics with
// units, matrices, systems, and the shapes the math screens write): each
// must typeset.
QStringList formulaCorpus();
// Malformed formulas: each must be refused.
QStringList malformedFormulas();
// Formulas with braces over and under, arrays with rules, frames, struck
// and crossed-out atoms, labelled arrows, lines broken at the top and
// accented text: each must typeset.
QStringList structureFormulas();
