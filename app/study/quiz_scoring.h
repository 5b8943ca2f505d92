#pragma once

// The points of one answer in the quiz game.
namespace quiz_scoring {

// 0 for a wrong answer; else a base of 1000 (untimed) or 500 to 1000 by the
// seconds left of 20 (timed), to the nearest ten, plus 100 for each right
// answer in a row beyond the first, at most 500. The streak counts this answer.
int quizPoints(bool right, int secondsLeft, int streak, bool timed);

} // namespace quiz_scoring
