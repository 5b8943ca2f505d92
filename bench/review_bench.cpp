// Spaced review over 1,000, 10,000 and 100,000 study items in sets of 50
// (half quizzes, half flashcards, over 20 notebooks), with a stored state for
// every other card: building the cards and today's queue, as the daily review
// does when it opens (the queued cards then get their items) and the study
// tab's panel on every display (without items); the same for the first time
// in a thread, with nothing of these texts known yet; and building the daily
// review panel with the exam plans section holding five exam cards; and
// today's queue asked again of an unchanged library, and after one rating.
#include "controller.h"
#include "storage.h"
#include "screens/study/daily_review.h"
#include "screens/study/exam_plans.h"
#include "study/spaced_review.h"
#include "ui/app_motion.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <map>
#include <thread>

namespace {

using core::DateTime;
using json::Array;
using json::Object;

const DateTime now = DateTime::fromLocal(QDate(2026, 5, 13), QTime(10, 0));

QString filler(int i, int words)
{
    static const char *vocabulary[] = {"célula", "energía", "proteína", "membrana", "núcleo", "síntesis",
                                       "división", "enzima", "tejido", "órgano", "molécula", "función"};
    QString out;
    for (int w = 0; w < words; ++w)
        out += QString::fromUtf8(vocabulary[(i * 7 + w * 3) % 12]) + QLatin1Char(' ');
    return out + QString::number(i);
}

Library largeLibrary(int items)
{
    Library library;
    int item = 0;
    for (int s = 0; s < items / 50; ++s) {
        const bool quiz = s % 2 == 0;
        Array items;
        for (int k = 0; k < 50; ++k, ++item) {
            Object o{{"question", json::str(QStringLiteral("¿Qué relación hay entre ") + filler(item, 6) + QLatin1Char('?'))},
                     {"answer", json::str(quiz ? QString() : filler(item + 1, 7))},
                     {"explanation", json::str(filler(item + 2, 16))},
                     {"evidence", json::str(filler(item + 3, 12))},
                     {"sourceIds", Array{json::str(QStringLiteral("p%1").arg(item % 40))}},
                     {"correctOptionId", quiz ? "b" : ""}};
            Array options;
            for (const char *id : {"a", "b", "c", "d"})
                options.push_back(Object{{"id", id}, {"text", json::str(filler(item + id[0], 4))}});
            o["options"] = quiz ? options : Array();
            items.push_back(std::move(o));
        }
        library.studySets.push_back(Object{{"id", json::str(QStringLiteral("set-%1").arg(s))},
                                           {"bookId", json::str(QStringLiteral("nb-%1").arg(s % 20))},
                                           {"bookTitle", json::str(QStringLiteral("Cuaderno %1").arg(s % 20))},
                                           {"activity", quiz ? "Quiz" : "Tarjetas"},
                                           {"result", Object{{"title", "t"}, {"notice", ""}, {"items", std::move(items)}}}});
    }
    const std::vector<ReviewCard> cards = spaced_review::reviewCards(library.studySets);
    for (size_t i = 0; i < cards.size(); i += 2) {
        const DateTime rated = now.addDays(-int(i % 30) - 1);
        library.reviewCards[cards[i].id.toStdString()] =
            spaced_review::schedule(std::nullopt, Rating(i % 4), rated).toJson();
    }
    for (int d = 300; d >= 1; --d)
        library.reviewDays << spaced_review::dayKey(now.addDays(-d));
    for (int e = 0; e < 5; ++e) {
        ExamPlan plan;
        plan.title = QStringLiteral("Examen %1").arg(e + 1);
        plan.date = DateTime::fromLocal(now.date().addDays(3 + 4 * e));
        plan.notebookIds = {QStringLiteral("nb-%1").arg(e * 4), QStringLiteral("nb-%1").arg(e * 4 + 1)};
        library.examPlans.push_back(plan);
    }
    return library;
}

const Library &library(int cards)
{
    static std::map<int, Library> made;
    auto it = made.find(cards);
    if (it == made.end())
        it = made.emplace(cards, largeLibrary(cards)).first;
    return it->second;
}

// range(0): study items.
void BM_ReviewCardsAndDueToday(benchmark::State &state)
{
    const Library &lib = library(int(state.range(0)));
    size_t queued = 0, cards = 0;
    for (auto _ : state) {
        const ReviewIndex index = ReviewIndex::of(lib.studySets, lib.reviewCards);
        std::vector<ReviewCard> queue = spaced_review::dueToday(index, now);
        spaced_review::attachItems(queue, lib.studySets);
        cards = index.cards.size();
        queued = queue.size();
        benchmark::DoNotOptimize(queue.data());
    }
    state.counters["cards"] = double(cards);
    state.counters["queue"] = double(queued);
}
BENCHMARK(BM_ReviewCardsAndDueToday)->ArgName("cards")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same as the first build of a process: each round on a thread of its
// own, so no text is known yet (the library is made before). The time is
// the thread's from its start to its queue; cpu_ms is the processor time it
// took (on a loaded machine the two differ).
void BM_FirstQueueBuild(benchmark::State &state)
{
    const Library &lib = library(int(state.range(0)));
    size_t queued = 0;
    double cpu = 0;
    for (auto _ : state) {
        double seconds = 0;
        std::thread first([&] {
            const auto start = std::chrono::steady_clock::now();
            timespec before{}, after{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
            const ReviewIndex index = ReviewIndex::of(lib.studySets, lib.reviewCards);
            std::vector<ReviewCard> queue = spaced_review::dueToday(index, now);
            spaced_review::attachItems(queue, lib.studySets);
            queued = queue.size();
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            cpu += double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9;
        });
        first.join();
        state.SetIterationTime(seconds);
    }
    state.counters["queue"] = double(queued);
    state.counters["cpu_ms"] = cpu * 1000 / double(state.iterations());
}
BENCHMARK(BM_FirstQueueBuild)->ArgName("cards")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime();

// The same, as the panel and the exam cards count: the cards without their items.
void BM_ReviewCardsAndDueTodayCounted(benchmark::State &state)
{
    const Library &lib = library(int(state.range(0)));
    for (auto _ : state) {
        const ReviewIndex index = ReviewIndex::of(lib.studySets, lib.reviewCards);
        benchmark::DoNotOptimize(spaced_review::dueToday(index, now).size());
    }
}
BENCHMARK(BM_ReviewCardsAndDueTodayCounted)->ArgName("cards")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Today's queue as the panel asks for it again with the library unchanged
// since the last display: from the index kept with the controller.
void BM_DueTodayAgain(benchmark::State &state)
{
    QTemporaryDir folder;
    NotesController controller(FileLibraryStore::at(folder.path()), library(int(state.range(0))).clone());
    (void)daily_review::reviewIndex(controller);
    size_t queued = 0;
    for (auto _ : state) {
        const std::vector<ReviewCard> queue = spaced_review::dueToday(daily_review::reviewIndex(controller), now);
        queued = queue.size();
        benchmark::DoNotOptimize(queue.data());
    }
    state.counters["queue"] = double(queued);
}
BENCHMARK(BM_DueTodayAgain)->ArgName("cards")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Today's queue after one card was rated (as the panel asks for it when the
// daily review returns): the kept index reads that card's state again.
void BM_DueTodayAfterRating(benchmark::State &state)
{
    QTemporaryDir folder;
    NotesController controller(FileLibraryStore::at(folder.path()), library(int(state.range(0))).clone());
    const ReviewIndex::Cards cards = daily_review::reviewIndex(controller).cards;
    size_t queued = 0, next = 0;
    for (auto _ : state) {
        const ReviewCard card = cards[next++ % cards.size()];
        const int before = controller.libraryChangeCount();
        controller.changeAnything([&](Library &library) {
            library.reviewCards[card.id.toStdString()] = spaced_review::schedule(std::nullopt, Rating::good, now).toJson();
        });
        daily_review::_rated(controller, card.id, before);
        const std::vector<ReviewCard> queue = spaced_review::dueToday(daily_review::reviewIndex(controller), now);
        queued = queue.size();
        benchmark::DoNotOptimize(queue.data());
    }
    state.counters["queue"] = double(queued);
}
BENCHMARK(BM_DueTodayAfterRating)->ArgName("cards")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PanelAndFiveExamCards(benchmark::State &state)
{
    AppMotion::setAnimationsDisabled(true);
    QTemporaryDir folder;
    NotesController controller(FileLibraryStore::at(folder.path()), library(int(state.range(0))).clone());
    for (auto _ : state) {
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        column->addWidget(new DailyReviewPanel(controller));
        column->addWidget(new ExamPlansSection(controller));
        page.resize(760, 1600);
        column->activate();
        benchmark::DoNotOptimize(page.sizeHint());
    }
}
BENCHMARK(BM_PanelAndFiveExamCards)->ArgName("cards")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
