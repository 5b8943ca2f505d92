#pragma once

#include "core/date_time.h"
#include "core/json.h"

#include <QString>

#include <optional>

// The record the library keeps of a finished quiz or exam (Library::studyAttempts).
namespace attempt_record {

enum class Mode { exam, review };

struct Finished {
    QString id;
    Mode mode = Mode::review;
    core::DateTime startedAt;
    core::DateTime finishedAt;
    qint64 seconds = 0;
    json::Object answers;   // the question's index -> the id of the option chosen
    json::Array questions;  // the questions as played
    qint64 correct = 0;
    std::optional<qint64> points;     // a quiz game's points
    std::optional<qint64> bestStreak; // and its longest run of right answers
};

// {"id", "mode", "startedAt", "finishedAt", "seconds", "answers", "questions",
// "total", "correct"}, then "points" and "bestStreak" when given.
json::Object make(const Finished &attempt);

} // namespace attempt_record
