// Questions about the notes with the semester library loaded: a question over
// all its pages (30, 300 or 1,000) answered by velora-server on loopback over
// TLS until the answer is on screen, and the screen opened on 30 stored
// exchanges.
#include "account_service.h"
#include "screens/study/ask_notes.h"
#include "controller.h"
#include "storage.h"
#include "support/semester_library.h"
#include "support/study_server.h"
#include "support/test_env.h"
#include "ui/components/app_text_field.h"
#include "ui/theme.h"

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {

const QString kPassword = QStringLiteral("long-password-1");

// One server and one signed-in owner for the whole run, and per size a
// controller on a library folder holding the semester library in notebooks
// of 25 pages (one notebook of 30 for 30 pages).
struct Setting {
    // Declared before the controllers and so destroyed after them.
    std::unique_ptr<StudyServer> server;
    std::map<int, std::unique_ptr<NotesController>> controllers;

    Setting()
    {
        theme::install(theme::buildLightTheme(), false);
        server = std::make_unique<StudyServer>();
        AccountService &account = AccountService::instance();
        // The address and the certificate must be in place before registerAccount() makes the
        // first request, and the account must exist before the login.
        account.setBaseUrlForTests(server->baseUrl());
        account.setCaCertificatesForTests({server->certificate()});
        awaitTask(account.registerAccount(QStringLiteral("owner"), QStringLiteral("Owner"), kPassword, true));
        awaitTask(account.login(QStringLiteral("owner"), kPassword));
    }

    NotesController &controller(int pages)
    {
        // A new map slot starts null and is filled through this reference, so each size is built
        // once; later runs share the controller and whatever state it was left in.
        std::unique_ptr<NotesController> &made = controllers[pages];
        if (!made) {
            // Whole division: 300 pages give 12 notebooks of 25, and 30 give one of 30. The
            // minimum of 1 keeps sizes under 25 from dividing by zero below. An uneven size loses
            // its remainder: 80 gives 3 notebooks of 26, or 78 pages.
            const int notebooks = std::max(pages / 25, 1);
            const QString folder = test_env::freshDir(QStringLiteral("semester-%1").arg(pages));
            made = std::make_unique<NotesController>(
                FileLibraryStore::at(folder),
                semester::makeLibrary({.notebooks = notebooks, .pagesPerNotebook = pages / notebooks}));
        }
        return *made;
    }
};

Setting &setting()
{
    // Built at the first call, so the server and the account are made only when a benchmark asks
    // for them.
    static Setting s;
    return s;
}

int pageCount(const Library &library)
{
    int n = 0;
    for (const NotebookPtr &book : library.notebooks)
        n += int(book->pages.size());
    return n;
}

const NotePagePtr &pageAt(const Library &library, int page)
{
    // Each notebook passed takes its page count off the index: with 25 pages each, page 60 becomes
    // 35, then 10, and is the third notebook's page at index 10. An index past the end gives the
    // last page, which needs a library that is not empty.
    for (const NotebookPtr &book : library.notebooks) {
        if (page < int(book->pages.size()))
            return book->pages[size_t(page)];
        page -= int(book->pages.size());
    }
    return library.notebooks.back()->pages.back();
}

// Four words of a page's text, as a question.
QString questionFrom(const Library &library, int page)
{
    const NotePagePtr &p = pageAt(library, page);
    const QStringList words = p->allText().split(u' ', Qt::SkipEmptyParts);
    // Takes the words at 40 to 43. A shorter page gives fewer, down to a bare "¿?" with 40 words
    // or less.
    return QStringLiteral("¿%1?").arg(words.mid(40, 4).join(u' '));
}

// range(0): pages.
void BM_AskToTheAnswerShown(benchmark::State &state)
{
    NotesController &controller = setting().controller(int(state.range(0)));
    const int pages = pageCount(controller.library());
    QWidget window;
    window.resize(1200, 900);
    window.show();
    auto *screen = new AskNotesScreen(controller, &window);
    screen->resize(window.size());
    screen->show();
    QApplication::processEvents();
    int round = 0;
    int answered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        screen->state()->_clearHistory();
        // The autosave of the last answer runs here, not in the next timing.
        awaitTask(controller.flush());
        // Steps of 37 spread the questions over the notebooks: with 30 pages the order is 0, 7,
        // 14, 21, 28, 5. As 37 shares no factor with 30, 300 or 1,000, each page has its turn
        // before one repeats.
        screen->input()->setText(questionFrom(controller.library(), (round++ * 37) % pages));
        QApplication::processEvents();
        state.ResumeTiming();
        awaitTask(screen->_ask());
        // Pending layout requests are delivered and the screen painted at once, so laying out and
        // drawing the answer fall inside the timing.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        screen->repaint();
        const AskExchange &e = *screen->state()->history.front();
        answered += e.found;
        // An exchange answered locally, or without consulted pages, did not take the path being
        // timed, so the run is marked as failed.
        if (e.local || e.consulted.isEmpty())
            state.SkipWithError("answered without the server");
    }
    // The share of questions with an answer found: 9 of 10 gives 0.9. The minimum of 1 avoids
    // dividing by zero when no round ran.
    state.counters["found"] = double(answered) / double(std::max(round, 1));
    state.SetLabel("pages of 1,500 characters; retrieval, request, reply, card drawn");
    screen->state()->_clearHistory();
}
// Real time counts the wait for the server's reply, which processor time would leave out.
BENCHMARK(BM_AskToTheAnswerShown)->ArgName("pages")->Arg(30)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Stores a full conversation in the controller, then times building, laying out and drawing a new
// screen that loads it.
void BM_OpenWith30StoredExchanges(benchmark::State &state)
{
    NotesController &controller = setting().controller(300);
    const Library &library = controller.library();
    json::Array stored;
    for (int i = 0; i < ask_notes::storedLimit; ++i) {
        // The 300-page library has 12 notebooks of 25 pages, so both remainders stay in range:
        // exchange 29 uses notebook 5, page 4.
        const NotePagePtr &page = library.notebooks[size_t(i % 12)]->pages[size_t(i % 25)];
        AskExchange e;
        e.q = questionFrom(library, i * 9);
        e.a = page->allText().left(300);
        e.found = true;
        e.pending = false;
        // Both citations name the same page but quote different stretches of it, from characters 0
        // and 400.
        e.citations = {{page->id, page->allText().left(160)}, {page->id, page->allText().mid(400, 160)}};
        e.consulted = {page->id, library.notebooks[0]->pages[0]->id};
        stored.push_back(e.toJson());
    }
    controller.setAskHistory(QStringLiteral("all"), stored);
    QWidget window;
    window.resize(1200, 900);
    window.show();
    QApplication::processEvents();
    for (auto _ : state) {
        auto *screen = new AskNotesScreen(controller, &window);
        screen->resize(window.size());
        screen->show();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        screen->repaint();
        // The check and the screen's destruction stay outside the timing, and each round starts
        // without the previous screen.
        state.PauseTiming();
        if (screen->state()->history.size() != size_t(ask_notes::storedLimit))
            state.SkipWithError("the conversation did not load");
        delete screen;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    // The 300-page controller is shared with the other benchmark, so the stored conversation is
    // taken out again.
    controller.setAskHistory(QStringLiteral("all"), std::nullopt);
    state.SetLabel("30 exchanges with two citations each, built, laid out and drawn at 1200 by 900");
}
BENCHMARK(BM_OpenWith30StoredExchanges)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
