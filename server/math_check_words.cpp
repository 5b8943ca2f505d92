/*
 * Gives the sentences shown for each outcome of a check of mathematical steps, in Spanish or
 * English, from one fixed table. A call looks up the pair of texts for a Word, picks the language
 * and puts its argument in place of %1. Denominator, Root, Log and Fails also hold a %2, which
 * stays in the result for the caller to fill. The table is built once and then only read, so calls
 * share no changing state.
 */
#include "math_check_words.h"

#include <QHash>

#include <utility>

namespace math_check_words {

// The argument counts only for sentences with a %1 and is otherwise ignored. Leaving it out where
// one is expected leaves a gap: say(Word::ShouldBe, true) gives "The answer should be: .".
QString say(Word what, bool english, const QString &a)
{
    // Spanish comes first in each pair, English second, and both must carry the same markers,
    // since callers fill them without regard to language. A new Word needs an entry here as well
    // as in the enum; the compiler does not notice a missing one.
    static const QHash<int, std::pair<const char *, const char *>> table = {
        {int(Word::Wrong), {"Este paso no se sigue del anterior: debería ser %1.",
                            "This step does not follow from the one before: it should be %1."}},
        {int(Word::WrongNoHint), {"Este paso no se sigue del anterior.", "This step does not follow from the one before."}},
        {int(Word::Undecided), {"No se pudo comprobar este paso; revísalo tú.",
                                "This step could not be checked; check it yourself."}},
        {int(Word::NotFinished), {"Este paso es correcto, pero falta terminar.", "This step is right, but the work is not finished."}},
        {int(Word::Carries), {"Este paso se sigue del anterior, pero arrastra el error del paso %1.",
                              "This step follows from the one before, but it carries the error of step %1."}},
        {int(Word::Denominator), {"%1 no es solución: anula el denominador %2.", "%1 is no solution: it makes the denominator %2 zero."}},
        {int(Word::Root), {"%1 no es solución: deja negativo lo que está bajo la raíz, %2.",
                           "%1 is no solution: it makes %2, under the root, negative."}},
        {int(Word::Log), {"%1 no es solución: el logaritmo de %2 no está definido ahí.",
                          "%1 is no solution: the logarithm of %2 is not defined there."}},
        {int(Word::Fails), {"%1 no es solución: en la ecuación dada queda %2.",
                            "%1 is no solution: the equation as given comes to %2."}},
        {int(Word::NoSolution), {"no hay solución", "no solution"}},
        {int(Word::Flip), {"Al ser negativo, cambia el sentido de la desigualdad.",
                           "Being negative, it reverses the inequality."}},
        {int(Word::ShouldBe), {"La respuesta debería ser: %1.", "The answer should be: %1."}},
        {int(Word::TooLong), {"No se pudo comprobar este paso: sus números pasan de 40 cifras o es demasiado largo.",
                              "This step could not be checked: its numbers have more than 40 digits or it is too long."}},
        {int(Word::NoSolutionNext), {"La ecuación no tiene solución.", "The equation has no solution."}},
        {int(Word::Outside), {"%1 no es solución: está fuera del intervalo pedido.",
                              "%1 is no solution: it is outside the interval asked for."}},
        {int(Word::Identity), {"Es una igualdad que se cumple para todo valor.", "This equality holds for every value."}},
        {int(Word::Names), {"Se da nombre a una expresión (cambio de variable).", "Name an expression (a substitution)."}},
        {int(Word::Rejected), {"Se descarta con razón: no es solución.", "Rightly set aside: it is no solution."}},
        {int(Word::IsSolution), {"No se puede descartar: es solución.", "It cannot be set aside: it is a solution."}},
        {int(Word::Condition), {"Las soluciones cumplen esta condición.", "The solutions meet this condition."}},
        {int(Word::ConditionFails), {"Esta condición no la cumplen todas las soluciones.",
                                     "Not every solution meets this condition."}},
        {int(Word::Boundary), {"Se hallan los valores donde puede cambiar la desigualdad.",
                               "Find the values where the inequality may change."}},
        {int(Word::Case), {"Se resuelve uno de los casos.", "Solve one of the cases."}},
        {int(Word::CaseLeft), {"Se resuelve uno de los casos; también cumple la ecuación dada: %1.",
                               "Solve one of the cases; also satisfying the equation as given: %1."}},
        {int(Word::Coefficients), {"Se leen los coeficientes de la ecuación.", "Read the equation's coefficients."}},
    };
    // A Word without an entry yields a pair of null pointers, which becomes an empty string below
    // rather than a crash.
    const auto &[es, en] = table.value(int(what));
    const QString text = QString::fromUtf8(english ? en : es);
    // Only %1 is filled: Denominator in English with "x = 2" gives "x = 2 is no solution: it makes
    // the denominator %2 zero.", ready for a second arg(). The test for %1 keeps Qt from warning
    // about an argument that has no marker.
    return text.contains(QLatin1String("%1")) ? text.arg(a) : text;
}

} // namespace math_check_words
