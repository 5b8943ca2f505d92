// Preparing study material with the semester library loaded, against
// velora-server on loopback over TLS: a notebook of 20 pages and one of 100
// prepared end to end (every part requested, stored and saved to the library
// folder, then the pages connected), and the cache check over all 300 pages
// of the library once they are prepared.
//
// The server runs on cores of its own, away from the bench's: a bench pinned
// to one core (taskset -c 1) would otherwise share that core with the server,
// which inherits it. VELORA_BENCH_SERVER_CPUS lists the server's cores as
// taskset does ("0", "0,2-7"); without it the server gets every core the bench
// is not pinned to, or the bench's own when it is not pinned. The first line
// of the run names them. Measured as
//   VELORA_BENCH_SERVER_CPUS=0 taskset -c 1 bench/study_prepare_bench
// and, the bench and the server sharing two cores, as
//   VELORA_BENCH_SERVER_CPUS=0,1 taskset -c 0,1 bench/study_prepare_bench
#include "account_service.h"
#include "controller.h"
#include "storage.h"
#include "study_repository.h"
#include "support/semester_library.h"
#include "support/study_server.h"
#include "support/test_env.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <sched.h>
#include <unistd.h>

using json::Array;
using json::Object;

namespace {

const QString kPassword = QStringLiteral("long-password-1");

// The cores named by a taskset-style list ("0,2-7"); an empty set when the
// list does not parse.
cpu_set_t coresOf(const QByteArray &list)
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    for (const QByteArray &piece : list.split(',')) {
        const QList<QByteArray> ends = piece.trimmed().split('-');
        bool okFirst = false, okLast = false;
        const int first = ends.value(0).toInt(&okFirst);
        const int last = ends.size() == 2 ? ends[1].toInt(&okLast) : first;
        if (!okFirst || (ends.size() == 2 && !okLast) || ends.size() > 2 || first < 0 || last < first ||
            last >= CPU_SETSIZE) {
            CPU_ZERO(&cores);
            return cores;
        }
        for (int c = first; c <= last; ++c)
            CPU_SET(c, &cores);
    }
    return cores;
}

QString coreList(const cpu_set_t &cores)
{
    QStringList out;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &cores))
            out << QString::number(c);
    return out.join(QLatin1Char(','));
}

// The server's cores: VELORA_BENCH_SERVER_CPUS, else the online cores the
// bench is not pinned to, else the bench's own.
cpu_set_t serverCores(const cpu_set_t &benchCores)
{
    if (const QByteArray named = qgetenv("VELORA_BENCH_SERVER_CPUS"); !named.isEmpty()) {
        const cpu_set_t cores = coresOf(named);
        if (CPU_COUNT(&cores) == 0) {
            std::fprintf(stderr, "VELORA_BENCH_SERVER_CPUS: not a list of cores: %s\n", named.constData());
            std::exit(2);
        }
        return cores;
    }
    cpu_set_t others;
    CPU_ZERO(&others);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    for (int c = 0; c < online && c < CPU_SETSIZE; ++c)
        if (!CPU_ISSET(c, &benchCores))
            CPU_SET(c, &others);
    return CPU_COUNT(&others) > 0 ? others : benchCores;
}

// velora-server started on its own cores: a child takes the affinity of the
// thread that starts it, so this thread moves to the server's cores for the
// start and back to the bench's after.
std::unique_ptr<StudyServer> serverOnItsOwnCores()
{
    cpu_set_t benchCores;
    if (sched_getaffinity(0, sizeof benchCores, &benchCores) != 0)
        return std::make_unique<StudyServer>();
    const cpu_set_t cores = serverCores(benchCores);
    std::fprintf(stderr, "bench on cores %s, velora-server on cores %s\n", qPrintable(coreList(benchCores)),
                 qPrintable(coreList(cores)));
    if (sched_setaffinity(0, sizeof cores, &cores) != 0) {
        std::perror("sched_setaffinity");
        std::exit(2);
    }
    std::unique_ptr<StudyServer> server;
    try {
        server = std::make_unique<StudyServer>();
    } catch (...) {
        sched_setaffinity(0, sizeof benchCores, &benchCores);
        throw;
    }
    sched_setaffinity(0, sizeof benchCores, &benchCores);
    return server;
}

// One server, one signed-in owner and one controller on a library folder
// holding the semester library, for the whole run.
struct Setting {
    std::unique_ptr<StudyServer> server;
    std::unique_ptr<NotesController> controller;
    bool prepared = false; // every page of the semester library has material

    Setting()
    {
        server = serverOnItsOwnCores();
        AccountService &account = AccountService::instance();
        account.setBaseUrlForTests(server->baseUrl());
        account.setCaCertificatesForTests({server->certificate()});
        awaitTask(account.registerAccount(QStringLiteral("owner"), QStringLiteral("Owner"), kPassword, true));
        awaitTask(account.login(QStringLiteral("owner"), kPassword));
        const QString folder = test_env::freshDir(QStringLiteral("semester"));
        controller = std::make_unique<NotesController>(FileLibraryStore::at(folder), semester::makeLibrary());
        controller->changed();
        awaitTask(controller->flush());
    }
    StudyRepository &repository() { return StudyRepository::of(*controller); }
};

Setting &setting()
{
    static Setting s;
    return s;
}

Array sourcesOf(const std::vector<NotePagePtr> &pages)
{
    Array out;
    for (const NotePagePtr &p : pages)
        out.push_back(StudyRepository::source(*p, p->allText()));
    return out;
}

// A new notebook of 20 or 100 pages of about 2,500 characters each, its
// texts new on every call, prepared as a quiz end to end: one page request
// after the other over the study client, each part saved as it comes.
void BM_PreparePages(benchmark::State &state)
{
    Setting &s = setting();
    static quint32 round = 0;
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto book = std::make_shared<Notebook>();
        book->id = QStringLiteral("bench-%1").arg(++round);
        book->title = QStringLiteral("Apuntes %1").arg(round);
        for (int i = 0; i < count; ++i) {
            NotePagePtr page = NotePage::fresh(i + 1);
            page->recognizedText = semester::spanishText(round * 1000 + quint32(i), 2500);
            book->pages.push_back(page);
        }
        s.controller->changeAnything([&book](Library &library) { library.notebooks.push_back(book); });
        awaitTask(s.controller->flush());
        const StudySource source(book->id, book->title, book->pages);
        const Array pages = sourcesOf(book->pages);
        state.ResumeTiming();
        const Object set = awaitTask(s.repository().prepare(QStringLiteral("Quiz"), source, pages, {}, {}, {}, {}));
        benchmark::DoNotOptimize(set);
        state.counters["items"] = double(set.at("result").as_object().at("items").as_array().size());
        state.counters["links"] = set.contains("links") ? double(set.at("links").as_array().size()) : 0.0;
    }
    state.SetLabel(QStringLiteral("%1 pages of 2,500 characters, %1 page requests and 1 connection request, saved after each")
                       .arg(count)
                       .toStdString());
}
BENCHMARK(BM_PreparePages)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// StudyRepository::cached for each of the 300 pages of the semester library,
// every page prepared before (outside the measure; the imported pages by
// their text layer, since the corpus has no page pictures).
void BM_CachedOverTheLibrary(benchmark::State &state)
{
    Setting &s = setting();
    std::vector<NotePagePtr> all;
    for (int n = 0; n < 12; ++n)
        for (const NotePagePtr &p : s.controller->library().notebooks[size_t(n)]->pages)
            all.push_back(p);
    if (!s.prepared) {
        // The corpus holds no page pictures: its imported pages are studied by
        // their text layer.
        for (const NotePagePtr &p : all)
            p->visual = false;
        for (int n = 0; n < 12; ++n) {
            const NotebookPtr &book = s.controller->library().notebooks[size_t(n)];
            awaitTask(s.repository().prepare(QStringLiteral("Resumen"), StudySource(book->id, book->title, book->pages),
                                             sourcesOf(book->pages), {}, {}, {}, {}));
        }
        s.prepared = true;
    }
    const Array pages = sourcesOf(all);
    int cached = 0;
    for (auto _ : state) {
        cached = 0;
        for (const json::Value &p : pages)
            cached += s.repository().cached(p.as_object()) ? 1 : 0;
        benchmark::DoNotOptimize(cached);
    }
    state.counters["cached"] = cached;
    state.SetLabel("300 pages");
    if (cached != int(all.size()))
        state.SkipWithError("not every page is cached");
}
BENCHMARK(BM_CachedOverTheLibrary)->Unit(benchmark::kMillisecond);

} // namespace
