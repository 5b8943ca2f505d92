/*
 * Computes an answer's points by arithmetic alone, keeping no state.
 */
#include "study/quiz_scoring.h"

#include <algorithm>
#include <cmath>

namespace quiz_scoring {

int quizPoints(bool right, int secondsLeft, int streak, bool timed)
{
    if (!right)
        return 0;
    const double base = timed ? 500 + 500.0 * std::clamp(secondsLeft, 0, 20) / 20 : 1000;
    const int bonus = 100 * std::clamp(streak - 1, 0, 5);
    // Timed with 7 seconds left, the base of 675 rounds to 680.
    return bonus + 10 * int(std::round(base / 10));
}

} // namespace quiz_scoring
