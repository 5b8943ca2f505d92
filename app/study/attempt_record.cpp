/*
 * Builds the JSON record of a finished attempt, taking the total from the list of questions so
 * that the two cannot disagree.
 */
#include "study/attempt_record.h"

namespace attempt_record {

json::Object make(const Finished &attempt)
{
    json::Object out;
    out["id"] = json::str(attempt.id);
    out["mode"] = attempt.mode == Mode::exam ? "exam" : "review";
    out["startedAt"] = json::str(attempt.startedAt.toIso());
    out["finishedAt"] = json::str(attempt.finishedAt.toIso());
    out["seconds"] = std::int64_t(attempt.seconds);
    out["answers"] = attempt.answers;
    out["questions"] = attempt.questions;
    out["total"] = std::int64_t(attempt.questions.size());
    out["correct"] = std::int64_t(attempt.correct);
    // The key is left out when there is no value, which keeps "no points" apart from 0 points.
    if (attempt.points)
        out["points"] = std::int64_t(*attempt.points);
    if (attempt.bestStreak)
        out["bestStreak"] = std::int64_t(*attempt.bestStreak);
    return out;
}

} // namespace attempt_record
