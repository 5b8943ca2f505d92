#pragma once

#include <QStringList>

// Formulas of school and university courses (algebra, calculus, physics with
// units, matrices, systems, and the shapes the math screens write): each
// must typeset.
QStringList formulaCorpus();
// Malformed formulas: each must be refused.
QStringList malformedFormulas();
