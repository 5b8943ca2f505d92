#pragma once

#include <QString>

// The check's own sentences (the change from step to step is worded by
// math_tree::say): wrong and undecided steps, values that are no
// solution, and how to go on.
namespace math_check_words {

enum class Word {
    Wrong, WrongNoHint, Undecided, NotFinished, Carries, Denominator, Root, Log, Fails, NoSolution, NoSolutionNext,
    ShouldBe, TooLong, Flip, Outside, Identity, Names, Rejected, IsSolution, Condition, ConditionFails, Boundary, Case, CaseLeft,
    Coefficients
};

QString say(Word what, bool english, const QString &a = {});

} // namespace math_check_words
