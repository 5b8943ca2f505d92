/*
 * Turns stored study sets into one list of review questions and formats study time.
 * reviewQuestions walks the "Quiz" sets, passes over malformed entries, logistics questions and
 * repeats, and tags a copy of what remains with book and source titles. Shuffling and the limit
 * come after the whole list is gathered, and the sets passed in are not changed.
 */
#include "study_session.h"

#include "core/clock.h"
#include "core/json_read.h"
#include "study/study_quality.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

namespace {

const json::Value *at(const json::Object &o, std::string_view key) { return json_read::find(o, key); }

// Fisher-Yates over the random seam.
template <class T>
void shuffle(T &list)
{
    // Stops at 2 because a single remaining element has nothing to swap with, so empty and
    // one-element lists draw no random number.
    for (size_t i = list.size(); i > 1; --i)
        std::swap(list[i - 1], list[core::random::nextInt(std::uint32_t(i))]);
}

json::Value titleOf(const json::Object &set)
{
    // "bookTitle" wins over "groupTitle"; a value that is not a string is passed over, and null is
    // given when neither key holds text.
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
    // Walks the set's sources, not the cited ids, so titles come in source order, and the break
    // names a source once even when its id is cited twice.
    for (const json::Value &source : sources->get_array()) {
        const json::Object *s = source.if_object();
        const json::Value *id = s ? at(*s, "id") : nullptr;
        if (!id)
            continue;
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
    json::Array questions;
    std::unordered_set<std::string> seen;
    for (const json::Value &setValue : studySets) {
        const json::Object *set = setValue.if_object();
        const json::Value *activity = set ? at(*set, "activity") : nullptr;
        if (!activity || !activity->is_string() || activity->get_string() != "Quiz")
            continue;
        const json::Value *result = at(*set, "result");
        const json::Value *items = result && result->is_object() ? at(result->get_object(), "items") : nullptr;
        if (!items || !items->is_array())
            continue;
        const json::Value bookTitle = titleOf(*set);
        for (const json::Value &itemValue : items->get_array()) {
            const json::Object *item = itemValue.if_object();
            if (!item)
                continue;
            const json::Value *question = at(*item, "question");
            if (question && question->is_string()
                && study_quality::isLogisticsQuestion(json::qstr(question->get_string())))
                continue;
            // The serialised triple identifies a question across all sets, with null for a missing
            // field. The same wording with other evidence is therefore kept, while of exact
            // repeats the first one stays.
            const json::Array key{valueOr(*item, "question"), valueOr(*item, "sourceIds"), valueOr(*item, "evidence")};
            if (!seen.insert(json::write(key)).second)
                continue;
            json::Object copy = *item;
            copy["bookTitle"] = bookTitle;
            copy["sourceTitles"] = json::str(sourceTitlesOf(*set, *item));
            questions.push_back(std::move(copy));
        }
    }
    if (options.random)
        shuffle(questions);
    // Random order implies shuffled options too; shuffleOptions alone leaves the questions in set
    // order.
    if (options.random || options.shuffleOptions) {
        for (json::Value &q : questions)
            if (json::Value *opts = q.get_object().if_contains("options"); opts && opts->is_array())
                shuffle(opts->get_array());
    }
    // Cutting after the shuffle makes a limit of 10 on 50 questions a random sample, not the first
    // ten. A negative limit counts as 0 and empties the list.
    if (options.limit && qsizetype(questions.size()) > *options.limit)
        questions.resize(size_t(std::max(*options.limit, 0)));
    return questions;
}

QString formatStudyTime(qint64 seconds)
{
    // Minutes are not folded into hours: 3725 gives "62:05" and 6000 gives "100:00". Negative
    // input gives "00:00".
    const qint64 s = std::max<qint64>(seconds, 0);
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace study_session
