#pragma once

#include "core/json.h"

#include <QString>

#include <functional>
#include <optional>

// What a quiz run draws on, free of widgets: the questions of the library's
// quizzes, and the text of a run's time.
namespace study_session {

struct ReviewOptions {
    std::optional<int> limit; // none: all
    bool random = false;         // shuffles the questions and their options
    bool shuffleOptions = false; // shuffles each question's options
    std::function<bool(const json::Object &set)> takes; // the sets drawn on; none: every set
};

// The questions of the "Quiz" sets in set and item order, each once (by its
// question, sources and evidence), without course-logistics questions, as
// copies carrying "bookTitle" (the set's notebook or group title, else null)
// and "sourceTitles" (the titles of the set's sources that the question
// cites, joined with ", "). The sets are left unchanged.
json::Array reviewQuestions(const json::Array &studySets, const ReviewOptions &options = {});

// "mm:ss" of whole seconds; minutes are not wrapped into hours.
QString formatStudyTime(qint64 seconds);

} // namespace study_session
