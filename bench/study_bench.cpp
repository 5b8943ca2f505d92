// The study engine's work that grows with the notes: validating a page's
// material (5 parts), the course-logistics filter over many questions, one
// question's retrieval over 30, 300 and 3,000 pages of the semester library
// (with every page new to the fold cache, the same question repeated, and
// another question over pages folded before), and the known concepts of the
// 10th, 40th and 160th page of a notebook.
#include "models.h"
#include "study/connections.h"
#include "study/knowledge.h"
#include "study/study_quality.h"
#include "study/study_validation.h"
#include "support/semester_library.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

using json::Array;
using json::Object;

namespace {

Object itemQuoting(const QString &quote, const QString &heading)
{
    Object o;
    for (const char *key : {"heading", "body", "question", "answer", "explanation", "author", "work", "year"})
        o[key] = "";
    o["heading"] = json::val(heading);
    o["question"] = json::val(QStringLiteral("¿Qué explica %1?").arg(heading));
    o["evidence"] = json::val(quote);
    o["correctOptionId"] = "a";
    o["sourceIds"] = Array{"p1"};
    o["keyPoints"] = Array{json::val(heading + QStringLiteral(" clave"))};
    o["options"] = Array{Object{{"id", "a"}, {"text", "Uno"}}, Object{{"id", "b"}, {"text", "Dos"}}};
    return o;
}

// A page bundle of 5 parts: 5 items per part in each activity, each quoting
// the text, the quotes spread over the whole page.
Object bundleFor(const QString &text, const QString &headingPrefix, int items)
{
    Object bundle;
    for (const study_validation::Activity &a : study_validation::activities) {
        Array list;
        for (int i = 0; i < items; ++i) {
            const qsizetype at = text.size() * i / items;
            list.push_back(itemQuoting(text.mid(at, 120).trimmed(), headingPrefix + QString::number(i)));
        }
        bundle[a.key] = Object{{"title", "Página"}, {"notice", ""}, {"items", list}};
    }
    return bundle;
}

void BM_ValidateBundle(benchmark::State &state)
{
    const QString text = semester::spanishText(7, 90000);
    const Object source{{"id", "p1"}, {"title", "Página"}, {"text", json::val(text)}};
    const Object stored = bundleFor(text, QStringLiteral("Concepto "), 25);
    for (auto _ : state) {
        Object copy = stored;
        study_validation::validateBundle(copy, source, 25);
        benchmark::DoNotOptimize(copy);
    }
    state.SetLabel("5 parts, 90,000 units, 100 items");
}
BENCHMARK(BM_ValidateBundle)->Unit(benchmark::kMillisecond);

void BM_LogisticsQuestions(benchmark::State &state)
{
    QStringList questions;
    for (int i = 0; i < 10000; ++i)
        questions.append(i % 10 == 0 ? QStringLiteral("¿Cuál es el código del curso %1?").arg(i)
                                     : QStringLiteral("¿Qué papel cumple %1 en la célula?").arg(semester::spanishText(quint32(i), 40)));
    int logistics = 0;
    for (auto _ : state) {
        logistics = 0;
        for (const QString &q : questions)
            logistics += study_quality::isLogisticsQuestion(q) ? 1 : 0;
        benchmark::DoNotOptimize(logistics);
    }
    state.counters["logistics"] = logistics;
    state.SetLabel("10,000 questions");
}
BENCHMARK(BM_LogisticsQuestions)->Unit(benchmark::kMillisecond);

const Library &libraryOf(int pages)
{
    static std::map<int, Library> corpora;
    if (!corpora.count(pages))
        corpora.emplace(pages, semester::makeLibrary({.notebooks = std::max(pages / 25, 1),
                                                      .pagesPerNotebook = pages / std::max(pages / 25, 1),
                                                      .strokesPerPage = 5}));
    return corpora.at(pages);
}

// range(0) pages; range(1), the mode: 0: every page new to the fold cache (a copy of
// the library, its pages under new ids, made before each round), 1: the same
// question repeated, 2: another question each time (four words of a page)
// over pages folded before.
void BM_Retrieve(benchmark::State &state)
{
    const Library &base = libraryOf(int(state.range(0)));
    const bool cold = state.range(1) == 0;
    const QString question = QStringLiteral("¿Cómo se relaciona la fotosíntesis con la respiración celular?");
    Library library = base.clone();
    int round = 0;
    size_t passages = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            library = base.clone();
            ++round;
            for (const NotebookPtr &book : library.notebooks)
                for (const NotePagePtr &page : book->pages)
                    page->id += QLatin1Char('~') + QString::number(round);
            state.ResumeTiming();
        }
        QString asked = question;
        if (state.range(1) == 2) {
            state.PauseTiming();
            const auto &book = library.notebooks[size_t(round) % library.notebooks.size()];
            const QStringList words = book->pages[size_t(round * 7) % book->pages.size()]->allText().split(u' ');
            asked = words.mid((round * 13) % 120, 4).join(u' ');
            ++round;
            state.ResumeTiming();
        }
        const Retrieval r = knowledge::retrieve(library, library.notebooks, asked);
        passages = r.passages.size();
        benchmark::DoNotOptimize(passages);
    }
    state.counters["passages"] = double(passages);
    state.SetLabel(cold ? "fold cache empty for these pages" : state.range(1) == 1 ? "repeated" : "another question");
}
BENCHMARK(BM_Retrieve)->ArgNames({"pages", "mode"})->ArgsProduct({{30, 300, 3000}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

void BM_KnownConcepts(benchmark::State &state)
{
    const int position = int(state.range(0));
    Library library = libraryOf(1000).clone();
    const NotebookPtr book = library.notebooks[0];
    std::vector<NotePagePtr> pages;
    for (int i = 0; i < position; ++i) {
        const NotePagePtr page = i < int(book->pages.size()) ? book->pages[size_t(i)] : NotePage::fresh(i + 1);
        if (i >= int(book->pages.size()))
            book->pages.push_back(page);
        pages.push_back(page);
        library.studyPages[page->id.toStdString()] =
            Object{{"bundle", bundleFor(page->allText() + semester::spanishText(quint32(i), 2000),
                                        QStringLiteral("Tema %1 ").arg(i), 5)},
                   {"language", "es"}};
    }
    const std::vector<NotePagePtr> earlier(pages.begin(), pages.begin() + position - 1);
    QStringList known;
    for (auto _ : state) {
        known = connections::knownConcepts(library, earlier, QStringLiteral("es"));
        benchmark::DoNotOptimize(known);
    }
    state.counters["concepts"] = double(known.size());
    state.SetLabel("the last page of a notebook");
}
// range(0): the page's position in its notebook.
BENCHMARK(BM_KnownConcepts)->ArgName("pages")->Arg(10)->Arg(40)->Arg(160)->Unit(benchmark::kMillisecond);

} // namespace
