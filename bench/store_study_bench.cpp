// The library store on the semester library with a term of study records
// (bench/support/semester_study.h), 300 pages and the same ten times over:
// an autosave after one page changed, a save after one study set changed,
// a study change saving with another one pending until both are on disk (the
// save on quitting), and preparing a new notebook of 5 pages against
// velora-server on loopback. Each reports the time on the UI thread of the
// call that starts the save (what the window waits for) and the size of the
// manifest. The timed parts wait in the event loop (bench_await), not by polling.
#include "controller.h"
#include "storage.h"
#include "study_repository.h"
#include "support/await_task.h"
#include "support/process_io.h"
#include "support/semester_library.h"
#include "support/semester_study.h"
#include "support/study_server.h"
#include "support/test_env.h"

#include <benchmark/benchmark.h>

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <ctime>
#include <sys/resource.h>
#include <map>
#include <memory>

using json::Array;
using json::Object;

namespace {

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Setting {
    std::unique_ptr<StudyServer> server;
    Library term; // the 300-page library with its study records
    std::map<int, std::unique_ptr<NotesController>> controllers; // by page count

    Setting()
    {
        server = std::make_unique<StudyServer>();
        term = semester::termLibrary(*server);
    }

    // A controller on a library folder that holds the term scaled to the page
    // count (an empty library for 0), saved.
    NotesController &at(int pages)
    {
        std::unique_ptr<NotesController> &c = controllers[pages];
        if (!c) {
            const QString folder = test_env::freshDir(QStringLiteral("store-study-%1").arg(pages));
            c = std::make_unique<NotesController>(FileLibraryStore::at(folder),
                                                  pages ? semester::scaled(term, pages / 300) : Library::empty());
            c->changed();
            awaitTask(c->flush());
            // A second save frees what the first one replaced (the whole
            // library's copies, on its worker), so that the saves measured
            // are the saves of a running program.
            c->changed();
            awaitTask(c->flush());
        }
        return *c;
    }
};

Setting &setting()
{
    static Setting s;
    return s;
}

void reportFiles(benchmark::State &state, NotesController &c)
{
    const QString dir = c.store().directory;
    state.counters["manifest_kib"] =
        double(std::max(QFileInfo(dir + "/manifest-0.json").size(), QFileInfo(dir + "/manifest-1.json").size())) / 1024;
    state.counters["study_files"] = double(QDir(dir + "/study").entryList(QDir::Files).size());
    state.counters["study_sets"] = double(c.library().studySets.size());
}

// The processor time of the whole program so far in user space and in the
// system (for this program's file calls, and on this shared machine much of
// its wait for the disk's syncs).
std::pair<double, double> processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return {ms(usage.ru_utime), ms(usage.ru_stime)};
}

// Bytes this process has handed to write calls so far.
double writtenKib() { return double(processIoBytes("wchar")) / 1024; }

// What the saves of a benchmark took, per save: the UI thread's time in the
// call that starts it, the wall time until it is on disk, the processor time
// of the whole program meanwhile in user space and in the system, and the
// bytes written.
struct SaveFigures {
    double callMs = 0, wallMs = 0, userMs = 0, systemMs = 0, kib = 0;
    void report(benchmark::State &state) const
    {
        const double n = double(state.iterations());
        state.counters["ui_call_ms"] = callMs / n;
        state.counters["wall_ms"] = wallMs / n;
        state.counters["user_ms"] = userMs / n;
        state.counters["system_ms"] = systemMs / n;
        state.counters["written_kib"] = kib / n;
    }
};

void timedFlush(NotesController &c, SaveFigures &f)
{
    QElapsedTimer wall;
    wall.start();
    const std::pair<double, double> process0 = processCpuMs();
    const double kib0 = writtenKib();
    const double cpu0 = threadCpuMs();
    QCoro::Task<void> saving = c.flush();
    f.callMs += threadCpuMs() - cpu0;
    bench_await::await(std::move(saving));
    f.wallMs += double(wall.nsecsElapsed()) / 1e6;
    const auto [user, system] = processCpuMs();
    f.userMs += user - process0.first;
    f.systemMs += system - process0.second;
    f.kib += writtenKib() - kib0;
}

// One pen stroke on one page, saved as the autosave saves it.
void BM_AutosaveOnePageChanged(benchmark::State &state)
{
    NotesController &c = setting().at(int(state.range(0)));
    std::vector<NotePagePtr> pages;
    for (const NotebookPtr &book : c.library().notebooks)
        for (const NotePagePtr &page : book->pages)
            pages.push_back(page);
    SaveFigures figures;
    int i = 0;
    for (auto _ : state) {
        NotePage &page = *pages[size_t(i * 37) % pages.size()];
        StrokeList strokes = page.strokes;
        strokes.push_back(semester::penStroke(i++));
        c.replaceStrokes(page, strokes);
        timedFlush(c, figures);
    }
    figures.report(state);
    reportFiles(state, c);
}

// A value no earlier save of this program wrote: the libraries are kept from
// one run of a benchmark to the next (its repetitions, its other arguments),
// and a value written again changes nothing, so that save writes nothing.
int fresh()
{
    static int next = 0;
    return ++next;
}

// One study set changed, saved as the study code saves it: told which set
// changed (range 1), or with every record compared (range 0, what a change
// that names nothing gives).
void BM_StudySaveOneSetChanged(benchmark::State &state)
{
    NotesController &c = setting().at(int(state.range(0)));
    const bool told = state.range(1) != 0;
    SaveFigures figures;
    int i = 0;
    for (auto _ : state) {
        const Array &sets = c.library().studySets;
        const QString id = json::qstr(sets[size_t(i * 7) % sets.size()].as_object().at("id").as_string());
        const auto open = [](Object &set) {
            set["openedAt"] = fresh();
            return true;
        };
        ++i;
        if (told)
            c.changeStudySet(id, open);
        else
            c.changeAnything([&](Library &library) { open(*library.studySet(id)); });
        timedFlush(c, figures);
    }
    figures.report(state);
    reportFiles(state, c);
}

// A study change saving and another one pending, until both are on disk: what quitting waits for.
void BM_QuitWithAStudyChangeSavingAndOnePending(benchmark::State &state)
{
    NotesController &c = setting().at(int(state.range(0)));
    double wallMs = 0, written = 0;
    int i = 0;
    for (auto _ : state) {
        const double kib0 = writtenKib();
        QElapsedTimer wall;
        wall.start();
        const Array &sets = c.library().studySets;
        c.changeStudySet(json::qstr(sets[size_t(i * 11) % sets.size()].as_object().at("id").as_string()),
                         [](Object &set) {
                             set["openedAt"] = fresh();
                             return true;
                         });
        QCoro::Task<void> first = c.flush();
        // The pending one as a review rating makes it: one review state and the day.
        const Object &cards = c.library().reviewCards;
        auto card = cards.begin() + std::ptrdiff_t(size_t(i * 13) % cards.size());
        json::Value state = card->value();
        state.as_object()["reps"] = fresh();
        ++i;
        c.rateCard(QString::fromUtf8(card->key().data(), qsizetype(card->key().size())), std::move(state),
                   QDate(2027, 1, 1).addDays(fresh()).toString(QStringLiteral("yyyy-MM-dd")));
        QCoro::Task<void> last = c.flush();
        bench_await::await(std::move(first));
        bench_await::await(std::move(last));
        wallMs += double(wall.nsecsElapsed()) / 1e6;
        written += writtenKib() - kib0;
    }
    state.counters["wall_ms"] = wallMs / double(state.iterations());
    state.counters["written_kib"] = written / double(state.iterations());
}

// A new notebook of 5 pages of 2,500 characters prepared as a quiz, each
// part requested, stored and saved as it arrives.
void BM_PrepareFiveNewPages(benchmark::State &state)
{
    NotesController &c = setting().at(int(state.range(0)));
    static quint32 round = 0;
    double wallMs = 0;
    for (auto _ : state) {
        auto book = std::make_shared<Notebook>();
        book->id = QStringLiteral("five-%1").arg(++round);
        book->title = QStringLiteral("Nuevos %1").arg(round);
        for (int i = 0; i < 5; ++i) {
            NotePagePtr page = NotePage::fresh(i + 1);
            page->recognizedText = semester::spanishText(900000 + round * 10 + quint32(i), 2500);
            book->pages.push_back(page);
        }
        c.changeAnything([&book](Library &library) { library.notebooks.push_back(book); });
        awaitTask(c.flush());
        Array sources;
        for (const NotePagePtr &p : book->pages)
            sources.push_back(StudyRepository::source(*p, p->allText()));
        QElapsedTimer wall;
        wall.start();
        const Object set = bench_await::await(StudyRepository::of(c).prepare(
            QStringLiteral("Quiz"), StudySource(book->id, book->title, book->pages), sources, {}, {}, {}, {}));
        wallMs += double(wall.nsecsElapsed()) / 1e6;
        benchmark::DoNotOptimize(set);
    }
    state.counters["wall_ms"] = wallMs / double(state.iterations());
}

BENCHMARK(BM_AutosaveOnePageChanged)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StudySaveOneSetChanged)->ArgsProduct({{300, 3000}, {1, 0}})->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_QuitWithAStudyChangeSavingAndOnePending)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PrepareFiveNewPages)->Arg(0)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
