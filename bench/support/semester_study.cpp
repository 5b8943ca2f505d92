/*
 * Fills a library with study records by driving the program's own repository code, and multiplies
 * such a library. termLibrary signs in to the test server first, because addStudyTerm waits on
 * preparation requests that need the account. Within addStudyTerm each step feeds on the one
 * before: study sets give the review cards and the quizzes, and the quizzes give the attempts.
 * scaled needs no server; it rewrites a finished library through its JSON form.
 */
#include "support/semester_study.h"

#include "account_service.h"
#include "controller.h"
#include "core/date_time.h"
#include "study/ask_exchange.h"
#include "study/attempt_record.h"
#include "study/session_questions.h"
#include "study/spaced_review.h"
#include "study_repository.h"
#include "storage.h"
#include "support/semester_library.h"
#include "support/study_server.h"
#include "support/test_env.h"

#include <QHash>

using json::Array;
using json::Object;
using json::Value;

namespace semester {

namespace {

Array sourcesOf(const std::vector<NotePagePtr> &pages)
{
    Array out;
    for (const NotePagePtr &p : pages)
        out.push_back(StudyRepository::source(*p, p->allText()));
    return out;
}

// A value with ids replaced by their copies' and long texts marked as the copy's own.
Value copied(const Value &v, const QHash<QString, QString> &ids, const QString &mark)
{
    // An id is replaced only where it is the whole string; one that stands inside a longer text
    // stays as it is.
    if (const boost::json::string *s = v.if_string()) {
        const QString text = json::qstr(*s);
        if (auto it = ids.constFind(text); it != ids.constEnd())
            return json::val(*it);
        // The size is in UTF-8 bytes, so accented text reaches 1024 with fewer characters.
        if (s->size() >= 1024)
            return json::val(text + mark);
        return v;
    }
    if (const Object *o = v.if_object()) {
        Object out;
        for (const auto &e : *o) {
            // Object keys may be ids too; a key that is not in the map is kept.
            const QString key = json::qstr(std::string_view(e.key()));
            out[json::str(ids.value(key, key))] = copied(e.value(), ids, mark);
        }
        return out;
    }
    if (const Array *a = v.if_array()) {
        Array out;
        for (const Value &e : *a)
            out.push_back(copied(e, ids, mark));
        return out;
    }
    return v;
}

} // namespace

void addStudyTerm(NotesController &controller)
{
    Library &library = controller.libraryForTests();
    StudyRepository &repository = StudyRepository::of(controller);
    // The corpus holds no page pictures: its imported pages are studied by their text layer.
    for (const NotebookPtr &book : library.notebooks)
        for (const NotePagePtr &page : book->pages)
            page->visual = false;
    // A copy of the list of pointers, so the loops keep their footing even if library.notebooks
    // changes while a task is awaited. The notebooks themselves are shared.
    const std::vector<NotebookPtr> books = library.notebooks;
    for (const NotebookPtr &book : books) {
        const StudySource source(book->id, book->title, book->pages);
        // Awaited before the inner loop because the other three formats are made from this
        // finished quiz.
        const Object quiz = awaitTask(repository.prepare(QStringLiteral("Quiz"), source, sourcesOf(book->pages), {}, {}, {}, {}));
        for (const char *activity : {"Tarjetas", "Resumen", "Mapa mental"})
            (void)awaitTask(repository.otherFormat(quiz, QString::fromUtf8(activity)));
    }

    // Every card rated once, over the last days of the term.
    const core::DateTime now = core::DateTime::now();
    for (const ReviewCard &card : spaced_review::reviewCards(library.studySets, false))
        library.reviewCards[card.id.toStdString()] =
            spaced_review::schedule(std::nullopt, Rating::good, now).toJson();
    // Runs from 30 days ago to yesterday, oldest first; today is not added.
    for (int d = 30; d > 0; --d)
        library.reviewDays.append(spaced_review::dayKey(now.addDays(-d)));

    // The last 100 quizzes answered, as the quiz game records them.
    const Array quizzes = [&] {
        Array out;
        // The name must match the one given to prepare above. Without any quiz the modulo below
        // would divide by zero.
        for (const Value &v : library.studySets)
            if (const Value *activity = v.as_object().if_contains("activity"); activity && *activity == "Quiz")
                out.push_back(v);
        return out;
    }();
    for (int i = 0; i < 120; ++i) {
        // Goes round the quizzes in turn: with 12 of them, attempt 12 answers quiz 0 again.
        const Value &setId = quizzes[size_t(i) % quizzes.size()].as_object().at("id");
        study_session::ReviewOptions options;
        options.limit = 10;
        // Holds setId by reference, so these options may only be used within this pass of the
        // loop.
        options.takes = [&](const Object &set) { return set.at("id") == setId; };
        attempt_record::Finished played;
        played.id = QStringLiteral("attempt-%1").arg(i);
        played.mode = attempt_record::Mode::review;
        played.questions = study_session::reviewQuestions(library.studySets, options);
        for (size_t q = 0; q < played.questions.size(); ++q) {
            const Object &question = played.questions[q].as_object();
            // Questions 0, 3, 6 and 9 are meant to be wrong, which leaves 6 right out of 10.
            const bool right = q % 3 != 0;
            const Array &choices = question.at("options").as_array();
            const Value chosen = right ? question.at("correctOptionId") : choices.back().as_object().at("id");
            played.answers[std::to_string(q)] = chosen;
            // Compares the ids instead of trusting `right`: the last choice, taken as the wrong
            // answer, may be the correct one.
            played.correct += chosen == question.at("correctOptionId") ? 1 : 0;
        }
        // Integer division puts about four attempts on a day: attempt 0 falls 30 days back,
        // attempt 116 one day back, and 117 to 119 today.
        played.finishedAt = now.addDays(-(120 - i) / 4);
        played.seconds = 300 + i;
        // Worked back from the end, so finishedAt and seconds must be set first.
        played.startedAt = played.finishedAt.addMillis(-played.seconds * 1000);
        played.points = played.correct * 100;
        played.bestStreak = std::min<qint64>(played.correct, 3);
        library.addStudyAttempt(attempt_record::make(played));
    }

    // Questions asked about each notebook, answered from its pages, as the ask screen keeps them.
    for (const NotebookPtr &book : books) {
        Array history;
        for (int q = 0; q < 8; ++q) {
            // Wraps round in notebooks of fewer than eight pages; an empty notebook would divide
            // by zero.
            const NotePage &page = *book->pages[size_t(q) % book->pages.size()];
            AskExchange exchange;
            exchange.q = QStringLiteral("¿Qué dice la página %1?").arg(page.title);
            exchange.a = page.allText().left(600);
            exchange.found = true;
            exchange.pending = false;
            exchange.citations = {{page.id, page.allText().left(120)}};
            exchange.consulted = {page.id};
            history.push_back(exchange.toJson());
        }
        library.askHistory[json::str(QStringLiteral("b:") + book->id)] = std::move(history);
    }
    // The change is announced before the flush, and the flush is awaited so that saving is over
    // when this returns.
    controller.changed();
    awaitTask(controller.flush());
}

Library termLibrary(StudyServer &server)
{
    const QString password = QStringLiteral("long-password-1");
    AccountService &account = AccountService::instance();
    // The address and certificate have to be in place before the first request, and the account
    // must exist before the login.
    account.setBaseUrlForTests(server.baseUrl());
    account.setCaCertificatesForTests({server.certificate()});
    awaitTask(account.registerAccount(QStringLiteral("owner"), QStringLiteral("Owner"), password, true));
    awaitTask(account.login(QStringLiteral("owner"), password));
    NotesController maker(FileLibraryStore::at(test_env::freshDir(QStringLiteral("term"))), makeLibrary());
    addStudyTerm(maker);
    // The controller ends with this function, so the caller gets a clone of its library.
    return maker.library().clone();
}

// `times` counts the original: 3 gives the library plus copies "-c1" and "-c2", and 1 or less
// gives a plain clone. Folders, groups, attempts and review days are not multiplied.
Library scaled(const Library &library, int times)
{
    Library out = library.clone();
    for (int k = 1; k < times; ++k) {
        const QString suffix = QStringLiteral("-c%1").arg(k);
        // Filled completely before anything is copied, because a record may name any notebook,
        // page or set of the library.
        QHash<QString, QString> ids;
        for (const NotebookPtr &book : library.notebooks) {
            ids.insert(book->id, book->id + suffix);
            for (const NotePagePtr &page : book->pages)
                ids.insert(page->id, page->id + suffix);
        }
        for (const Value &v : library.studySets)
            if (const Value *id = v.as_object().if_contains("id"); id && id->is_string())
                ids.insert(json::qstr(id->get_string()), json::qstr(id->get_string()) + suffix);
        const QString mark = QStringLiteral(" (%1)").arg(k);
        for (const NotebookPtr &book : library.notebooks) {
            NotebookPtr copy = Notebook::fromJson(copied(book->toJson(), ids, mark).as_object());
            out.notebooks.push_back(copy);
        }
        for (const Value &v : library.studySets)
            out.studySets.push_back(copied(v, ids, mark));
        // A key that is not itself an id gets the suffix at its end. For the ask history, "b:"
        // plus a notebook id thus becomes "b:" plus the copy's id. Without new keys the copies
        // would overwrite the original records.
        const auto copyInto = [&](const Object &from, Object &into, bool renameKeys) {
            for (const auto &e : from) {
                const QString key = json::qstr(std::string_view(e.key()));
                into[json::str(renameKeys ? ids.value(key, key + suffix) : key)] = copied(e.value(), ids, mark);
            }
        };
        copyInto(library.studyPages, out.studyPages, true);
        copyInto(library.studyLinks, out.studyLinks, true);
        copyInto(library.reviewCards, out.reviewCards, true);
        copyInto(library.askHistory, out.askHistory, true);
    }
    return out;
}

} // namespace semester
