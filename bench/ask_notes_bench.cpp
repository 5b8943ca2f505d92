// Questions about the notes with the semester library loaded: a question over
// all 300 pages answered by velora-server on loopback over TLS until the
// answer is on screen, and the screen opened on 30 stored exchanges.
#include "account_service.h"
#include "ask_notes.h"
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

#include <memory>

namespace {

const QString kPassword = QStringLiteral("long-password-1");

// One server, one signed-in owner and one controller on a library folder
// holding the semester library (12 notebooks of 25 pages), for the whole run.
struct Setting {
    std::unique_ptr<StudyServer> server;
    std::unique_ptr<NotesController> controller;

    Setting()
    {
        theme::install(theme::buildLightTheme(), false);
        server = std::make_unique<StudyServer>();
        AccountService &account = AccountService::instance();
        account.setBaseUrlForTests(server->baseUrl());
        account.setCaCertificatesForTests({server->certificate()});
        awaitTask(account.registerAccount(QStringLiteral("owner"), QStringLiteral("Owner"), kPassword, true));
        awaitTask(account.login(QStringLiteral("owner"), kPassword));
        const QString folder = test_env::freshDir(QStringLiteral("semester"));
        controller = std::make_unique<NotesController>(FileLibraryStore::at(folder), semester::makeLibrary());
    }
};

Setting &setting()
{
    static Setting s;
    return s;
}

// Four words of a page's text, as a question.
QString questionFrom(const Library &library, int page)
{
    const NotePagePtr &p = library.notebooks[size_t(page / 25)]->pages[size_t(page % 25)];
    const QStringList words = p->allText().split(u' ', Qt::SkipEmptyParts);
    return QStringLiteral("¿%1?").arg(words.mid(40, 4).join(u' '));
}

void BM_AskOver300PagesToTheAnswerShown(benchmark::State &state)
{
    Setting &s = setting();
    QWidget window;
    window.resize(1200, 900);
    window.show();
    auto *screen = new AskNotesScreen(*s.controller, &window);
    screen->resize(window.size());
    screen->show();
    QApplication::processEvents();
    int round = 0;
    int answered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        screen->state()->_clearHistory();
        // The autosave of the last answer runs here, not in the next timing.
        awaitTask(s.controller->flush());
        screen->input()->setText(questionFrom(s.controller->library(), (round++ * 37) % 300));
        QApplication::processEvents();
        state.ResumeTiming();
        awaitTask(screen->_ask());
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        screen->repaint();
        const AskExchange &e = *screen->state()->history.front();
        answered += e.found;
        if (e.local || e.consulted.isEmpty())
            state.SkipWithError("answered without the server");
    }
    state.counters["found"] = double(answered) / double(std::max(round, 1));
    state.SetLabel("12 notebooks of 25 pages, 1,500 characters each; retrieval, request, reply, card drawn");
    screen->state()->_clearHistory();
}
BENCHMARK(BM_AskOver300PagesToTheAnswerShown)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenWith30StoredExchanges(benchmark::State &state)
{
    Setting &s = setting();
    Library &library = s.controller->library();
    json::Array stored;
    for (int i = 0; i < ask_notes::storedLimit; ++i) {
        const NotePagePtr &page = library.notebooks[size_t(i % 12)]->pages[size_t(i % 25)];
        AskExchange e;
        e.q = questionFrom(library, i * 9);
        e.a = page->allText().left(300);
        e.found = true;
        e.pending = false;
        e.citations = {{page->id, page->allText().left(160)}, {page->id, page->allText().mid(400, 160)}};
        e.consulted = {page->id, library.notebooks[0]->pages[0]->id};
        stored.push_back(e.toJson());
    }
    library.askHistory["all"] = stored;
    QWidget window;
    window.resize(1200, 900);
    window.show();
    QApplication::processEvents();
    for (auto _ : state) {
        auto *screen = new AskNotesScreen(*s.controller, &window);
        screen->resize(window.size());
        screen->show();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        screen->repaint();
        state.PauseTiming();
        if (screen->state()->history.size() != size_t(ask_notes::storedLimit))
            state.SkipWithError("the conversation did not load");
        delete screen;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    library.askHistory.erase("all");
    state.SetLabel("30 exchanges with two citations each, built, laid out and drawn at 1200 by 900");
}
BENCHMARK(BM_OpenWith30StoredExchanges)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
