// The quality of the offline study material, route by route, in process, on
// the hand-marked notebooks of tests/data/study_quality (see its README):
// the figures of support/study_quality_set (items from noise and labels,
// distractors, key terms, answering and declining, the glossary, gaps, exam
// cues, grading), and what a page costs alone and with a notebook of 60 texts
// sent along, as one preparation sends them.
//
// STUDY_QUALITY_DUMP=<file> also writes every item made, one per line, and
// STUDY_QUALITY_SAMPLE=<n> picks n quiz and card items at random (always the
// same draw) for rating by hand. STUDY_QUALITY_BUNDLES=<file> writes every
// page's whole answer, one per line, to tell whether a change that should
// only make the generator quicker changed what it makes. study_quality_harness measures a
// velora-server program over HTTPS the same way.
#include "study_ask.h"
#include "study_generator.h"
#include "study_glossary.h"
#include "study_grade.h"
#include "study_notes.h"
#include "support/study_quality_set.h"
#include "build_paths.h"

#include <QFile>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

#include <time.h>

namespace {

using json::Object;
using namespace study_quality_set;

text_analysis::Language languageOf(const Doc &d)
{
    return d.language == QLatin1String("es") ? text_analysis::Language::Spanish : text_analysis::Language::English;
}

// The documents that share a notebook, in file order.
std::map<QString, std::vector<const Doc *>> notebooks(const std::vector<Doc> &docs)
{
    std::map<QString, std::vector<const Doc *>> out;
    for (const Doc &d : docs)
        out[d.notebook].push_back(&d);
    return out;
}

void pageRoute(const Doc &d, const std::vector<const Doc *> &book, Figures &f, Dump &dump, QStringList *bundles)
{
    for (const Page &p : d.pages) {
        study_generator::PageRequest r;
        r.id = p.id;
        r.title = d.notebook + QStringLiteral(" › ") + p.title;
        r.text = p.text;
        r.language = d.language;
        r.batch = QStringLiteral("prep-1");
        for (const Doc *other : book)
            for (const Page &o : other->pages)
                if (o.id != p.id)
                    r.notebook << o.text;
        const Object bundle = study_generator::pageBundle(r);
        if (bundles)
            *bundles << p.id + u'\t' + QString::fromUtf8(json::writeBytes(bundle));
        scorePage(d, p, bundle, f, dump);
    }
}

void askRoute(const Doc &d, Figures &f, Dump &dump)
{
    std::vector<study_ask::Source> sources;
    for (const Page &p : d.pages)
        sources.push_back({p.id, d.notebook + QStringLiteral(" › ") + p.title, p.text});
    for (const auto &[q, passages] : d.questions) {
        const Object a = study_ask::answer(q, sources, languageOf(d));
        scoreAsk(d, q, passages, &a, f, dump);
    }
    for (const QString &q : d.unanswerable) {
        const Object a = study_ask::answer(q, sources, languageOf(d));
        scoreAsk(d, q, {}, &a, f, dump);
    }
}

void glossaryRoute(const Doc &d, Figures &f, Dump &dump)
{
    std::vector<study_glossary::Part> parts;
    for (const Page &p : d.pages)
        parts.push_back({p.id, p.title, p.text});
    scoreGlossary(d, study_glossary::terms(parts).at("terms").as_array(), f, dump);
}

void gapsRoute(const Doc &d, Figures &f, Dump &dump)
{
    if (d.notesText.isEmpty())
        return;
    const QString reference = d.notesReference < 0 ? d.all() : d.pages[size_t(d.notesReference)].text;
    const study_notes::Source notes{d.id + QStringLiteral("-notes"), QStringLiteral("Apuntes"), d.notesText};
    const study_notes::Source ref{d.id + QStringLiteral("-ref"), QStringLiteral("Clase"), reference};
    scoreGaps(d, study_notes::gaps(notes, ref, languageOf(d)), f, dump);
}

void notesRoute(const Doc &d, Figures &f, Dump &dump)
{
    const Page &p = d.pages.front();
    scoreNotes(d, study_notes::notes({p.id, p.title, p.text}, languageOf(d)), f, dump);
}

void gradeRoute(const Doc &d, Figures &f, Dump &dump)
{
    int n = 0;
    for (const Card &c : d.grading)
        for (const auto &[kind, text] : c.answers) {
            const study_grade::Answer a{QStringLiteral("q%1").arg(n++), c.question, c.reference, text};
            scoreGrade(d, kind, text, study_grade::grade(a, languageOf(d)), f, dump);
        }
}

void BM_StudyQuality(benchmark::State &state)
{
    const std::vector<Doc> docs = load(QString::fromUtf8(STUDY_QUALITY_DATA));
    const auto books = notebooks(docs);
    const QByteArray bundlesPath = qgetenv("STUDY_QUALITY_BUNDLES");
    Figures f;
    Dump dump;
    QStringList bundles;
    for (auto _ : state) {
        f = Figures();
        dump = Dump();
        bundles.clear();
        for (const Doc &d : docs) {
            if (!d.isTranscript())
                pageRoute(d, books.at(d.notebook), f, dump, bundlesPath.isEmpty() ? nullptr : &bundles);
            else
                notesRoute(d, f, dump);
            askRoute(d, f, dump);
            glossaryRoute(d, f, dump);
            gapsRoute(d, f, dump);
            gradeRoute(d, f, dump);
        }
    }
    const auto pct = [](int a, int b) { return b == 0 ? 100.0 : 100.0 * a / b; };
    state.counters["docs"] = double(docs.size());
    state.counters["page_items"] = f.items;
    state.counters["page_noise_items"] = f.noiseItems;
    state.counters["page_label_items"] = f.labelItems;
    state.counters["page_keyterm_coverage_%"] = pct(f.keyCovered, f.keyTerms);
    state.counters["quiz_items"] = f.quiz;
    state.counters["quiz_label_distractor"] = f.quizLabel;
    state.counters["quiz_other_document_distractor"] = f.quizOtherDoc;
    state.counters["ask_right_passage_%"] = pct(f.rightPassage, f.answerable);
    state.counters["ask_unanswerable_declined_%"] = pct(f.declined, f.unanswerable);
    state.counters["glossary_recall_%"] = pct(f.definedFound, f.defined);
    state.counters["glossary_precision_%"] = pct(f.glossaryRight, f.glossaryTerms);
    state.counters["gaps_single_line_%"] = pct(f.missingSingle, f.missing);
    state.counters["gaps_false_worst_set"] = f.worstFalseGaps;
    state.counters["exam_cues_found_%"] = pct(f.cuesFound, f.cues);
    state.counters["exam_flags_wrong"] = f.cueWrong;
    state.counters["grade_traps_incorrect_%"] = pct(f.trapsIncorrect, f.traps);
    state.counters["grade_paraphrases_correct_%"] = pct(f.goodsCorrect, f.goods);

    if (!bundlesPath.isEmpty()) {
        QFile out(QString::fromLocal8Bit(bundlesPath));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(bundles.join(u'\n').toUtf8() + '\n');
    }
    const QByteArray dumpPath = qgetenv("STUDY_QUALITY_DUMP");
    if (!dumpPath.isEmpty()) {
        QFile out(QString::fromLocal8Bit(dumpPath));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QTextStream ts(&out);
            for (const QString &l : dump.lines)
                ts << l << u'\n';
            const int sample = qEnvironmentVariableIntValue("STUDY_QUALITY_SAMPLE");
            if (sample > 0) {
                ts << "\n# " << sample << " quiz and card items drawn at random\n";
                for (const QString &l : dump.sample(sample, 20261216))
                    ts << l << u'\n';
            }
        }
        printTable(f, stdout);
    }
}
BENCHMARK(BM_StudyQuality)->Unit(benchmark::kMillisecond)->Iterations(1);

// The pages of the set, each with the texts of 60 others of the set as its
// notebook (the set's pages again and again when it has fewer), as a
// preparation of 60 pages sends them: one batch, each page with the others.
struct Notebook60 {
    std::vector<study_generator::PageRequest> requests;
};

Notebook60 notebook60(bool withNotebook, int round)
{
    const std::vector<Doc> docs = load(QString::fromUtf8(STUDY_QUALITY_DATA));
    QStringList texts;
    for (const Doc &d : docs)
        if (!d.isTranscript())
            for (const Page &p : d.pages)
                texts << p.text;
    // Every text new in each round, so that nothing of an earlier round is reused.
    QStringList pages;
    for (int i = 0; pages.size() < 61; ++i)
        pages << texts[i % texts.size()] + QStringLiteral("\nCopia %1 de la ronda %2.").arg(i).arg(round);
    Notebook60 out;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        study_generator::PageRequest r;
        r.id = QStringLiteral("page-%1").arg(i);
        r.title = QStringLiteral("Cuaderno › Página %1").arg(i + 1);
        r.text = pages[i];
        r.language = QStringLiteral("source");
        r.batch = QStringLiteral("prep-bench-%1").arg(round);
        if (withNotebook)
            for (qsizetype j = 0; j < pages.size(); ++j)
                if (j != i)
                    r.notebook << pages[j];
        out.requests.push_back(std::move(r));
    }
    return out;
}

// One preparation of 61 pages per iteration; ms_per_page is the processor
// time of the quickest iteration over its pages. Arg 0: each page alone; 1: each with the 60 others.
void BM_PreparationPage(benchmark::State &state)
{
    // New texts in every round of every run, so that no run reuses another's.
    static int round = 0;
    double least = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Notebook60 book = notebook60(state.range(0) == 1, ++round);
        state.ResumeTiming();
        // Processor time of this thread: other programs on the machine
        // change the wall clock's figure far more than this one.
        const auto cpu = [] {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
        };
        const double start = cpu();
        for (const study_generator::PageRequest &r : book.requests)
            benchmark::DoNotOptimize(study_generator::pageBundle(r));
        const double ms = cpu() - start;
        least = least == 0 ? ms : std::min(least, ms);
    }
    state.counters["ms_per_page"] = least / 61.0;
    state.SetLabel(state.range(0) == 1 ? "61 pages, each with a notebook of 60 texts" : "61 pages alone");
}
BENCHMARK(BM_PreparationPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace
