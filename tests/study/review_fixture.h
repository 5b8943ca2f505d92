#pragma once

// Study sets for the review screens' tests, made as the study client makes
// them: items checked by the client's validation against the pages they
// quote, in a set map with the notebook's pages as its sources.
#include "core/date_time.h"
#include "core/json.h"
#include "study/study_validation.h"

#include <QString>

#include <stdexcept>
#include <vector>

namespace review_fixture {

struct Page {
    QString id, title, text;
};

// A quiz question with its options (the first one right) quoting the page.
inline json::Object quizItem(const QString &question, const QStringList &options, const QString &evidence,
                             const QString &pageId, const QString &explanation = QString())
{
    json::Array opts;
    for (int i = 0; i < options.size(); ++i)
        opts.push_back(json::Object{{"id", json::str(QStringLiteral("o%1").arg(i))}, {"text", json::str(options[i])}});
    return json::Object{{"heading", ""},
                        {"body", ""},
                        {"question", json::str(question)},
                        {"answer", ""},
                        {"explanation", json::str(explanation)},
                        {"author", ""},
                        {"work", ""},
                        {"year", ""},
                        {"evidence", json::str(evidence)},
                        {"correctOptionId", "o0"},
                        {"sourceIds", json::Array{json::str(pageId)}},
                        {"keyPoints", json::Array{}},
                        {"options", std::move(opts)}};
}

// A flashcard quoting the page.
inline json::Object cardItem(const QString &question, const QString &answer, const QString &evidence,
                             const QString &pageId)
{
    json::Object o = quizItem(question, {}, evidence, pageId);
    o["answer"] = json::str(answer);
    o["correctOptionId"] = "";
    return o;
}

// A study set of one notebook (or, with group set, of a study group). Throws
// when the validation drops an item: a fixture must hold what it says.
inline json::Object studySet(const QString &activity, const QString &scopeId, const QString &scopeTitle,
                             const std::vector<Page> &pages, json::Array items, bool group = false)
{
    json::Array sources;
    for (const Page &p : pages)
        sources.push_back(json::Object{{"id", json::str(p.id)}, {"title", json::str(p.title)}, {"text", json::str(p.text)},
                                       {"inkRevision", 0}});
    json::Object result{{"title", json::str(activity)}, {"notice", ""}, {"items", items}};
    study_validation::validate(result, sources, activity);
    if (result.at("items").as_array().size() != items.size())
        throw std::logic_error("fixture item dropped by the validation");
    json::Object set{{"id", json::str(QStringLiteral("set-") + activity + QLatin1Char('-') + scopeId)}};
    set[group ? "groupId" : "bookId"] = json::str(scopeId);
    set[group ? "groupTitle" : "bookTitle"] = json::str(scopeTitle);
    set["activity"] = json::str(activity);
    set["selection"] = "all";
    set["language"] = "es";
    set["sources"] = std::move(sources);
    set["createdAt"] = json::str(core::DateTime::fromLocal(QDate(2026, 1, 10), QTime(9, 0)).toIso());
    set["result"] = std::move(result);
    return set;
}

} // namespace review_fixture
