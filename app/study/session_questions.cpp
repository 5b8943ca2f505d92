/*
 * Builds the questions of a quiz run from stored study sets and formats the run's time.
 * reviewQuestions() first collects pointers to the accepted questions, then shuffles and cuts that
 * list, and only then copies what is left and adds the titles. The pointers lead into the caller's
 * sets, which must not change until the copies are made.
 */
#include "study/session_questions.h"

#include "core/clock.h"
#include "core/json_read.h"
#include "study/spaced_review.h"

#include <QStringList>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

namespace {

const json::Value *at(const json::Object &o, std::string_view key) { return json_read::find(o, key); }

json::Value titleOf(const json::Object &set)
{
    // The notebook title wins when both are strings, even if it is empty.
    for (std::string_view key : {std::string_view("bookTitle"), std::string_view("groupTitle")})
        if (const json::Value *v = at(set, key); v && v->is_string())
            return *v;
    return nullptr;
}

QString sourceTitlesOf(const json::Object &set, const json::Object &item)
{
    const json::Value *sources = at(set, "sources");
    const json::Value *ids = at(item, "sourceIds");
    if (!sources || !sources->is_array() || !ids || !ids->is_array())
        return QString();
    QStringList titles;
    for (const json::Value &source : sources->get_array()) {
        const json::Object *s = source.if_object();
        const json::Value *id = s ? at(*s, "id") : nullptr;
        if (!id)
            continue;
        // Titles follow the order of the set's sources, not that of the citations. Stopping at the
        // first match lists a source once even if it is cited twice.
        for (const json::Value &cited : ids->get_array()) {
            if (cited == *id) {
                titles << json_read::stringIfText(*s, "title");
                break;
            }
        }
    }
    return titles.join(QStringLiteral(", "));
}

json::Value valueOr(const json::Object &o, std::string_view key)
{
    const json::Value *v = at(o, key);
    return v ? *v : json::Value(nullptr);
}

} // namespace

namespace study_session {

json::Array reviewQuestions(const json::Array &studySets, const ReviewOptions &options)
{
    // The questions are chosen first and only those kept are copied.
    struct Found {
        const json::Object *item;
        const json::Object *set;
    };
    std::vector<Found> found;
    std::unordered_set<std::string> seen;
    for (const json::Value &setValue : studySets) {
        const json::Object *set = setValue.if_object();
        const json::Value *activity = set ? at(*set, "activity") : nullptr;
        // The caller's filter is asked only about sets already known to be quizzes.
        if (!activity || !activity->is_string() || activity->get_string() != "Quiz" || (options.takes && !options.takes(*set)))
            continue;
        const json::Value *result = at(*set, "result");
        const json::Value *items = result && result->is_object() ? at(result->get_object(), "items") : nullptr;
        if (!items || !items->is_array())
            continue;
        for (const json::Value &itemValue : items->get_array()) {
            const json::Object *item = itemValue.if_object();
            if (!item)
                continue;
            const json::Value *question = at(*item, "question");
            // An item whose question is missing or not a string skips this check and is kept.
            if (question && question->is_string() && spaced_review::isLogisticsText(question->get_string()))
                continue;
            // Written as one JSON array, the three values cannot run into each other, and a
            // missing one counts as null. Of equal questions the first found stays, so its set
            // supplies the titles.
            const json::Array key{valueOr(*item, "question"), valueOr(*item, "sourceIds"), valueOr(*item, "evidence")};
            if (seen.insert(json::write(key)).second)
                found.push_back({item, set});
        }
    }
    // Shuffling comes before the cut, so a limit of 10 on 40 questions draws from all 40 and not
    // just from the first 10.
    if (options.random)
        core::random::shuffle(found);
    // A negative limit gives no questions.
    if (options.limit && qsizetype(found.size()) > *options.limit)
        found.resize(size_t(std::max(*options.limit, 0)));
    json::Array questions;
    questions.reserve(found.size());
    for (const Found &f : found) {
        json::Object copy = *f.item;
        copy["bookTitle"] = titleOf(*f.set);
        copy["sourceTitles"] = json::str(sourceTitlesOf(*f.set, *f.item));
        // Only the copy's options are reordered; the stored item keeps its own order.
        if (options.random || options.shuffleOptions)
            if (json::Value *opts = copy.if_contains("options"); opts && opts->is_array())
                core::random::shuffle(opts->get_array());
        questions.push_back(std::move(copy));
    }
    return questions;
}

QString formatStudyTime(qint64 seconds)
{
    const qint64 s = std::max<qint64>(seconds, 0);
    // Two digits are a minimum width, so 3725 seconds give "62:05"; negative times give "00:00".
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace study_session
