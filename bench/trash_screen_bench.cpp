// The trash screen over a trash filled from the semester library (pages of
// its notebooks, each a whole page with its ink): opening the screen (the
// first build, every tile made and laid out) and one keystroke in its search
// field (the list filtered again), for 50 and 300 entries.
#include "controller.h"
#include "storage.h"
#include "support/semester_library.h"
#include "trash.h"
#include "screens/trash/trash_screen.h"
#include "ui/app_motion.h"
#include "ui/components/app_text_field.h"
#include "build_paths.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const bool assetsFound = [] {
    if (qEnvironmentVariableIsEmpty("VELORA_ASSET_DIR"))
        qputenv("VELORA_ASSET_DIR", VELORA_BENCH_ASSET_DIR);
    return true;
}();

// A controller whose trash holds `entries` pages of the semester library.
std::unique_ptr<NotesController> trashOf(int entries, const QString &folder)
{
    Library library = semester::makeLibrary({.notebooks = 12, .pagesPerNotebook = 30});
    auto controller = std::make_unique<NotesController>(FileLibraryStore::at(folder), std::move(library));
    for (int i = 0; i < entries; ++i) {
        Notebook &notebook = *controller->library().notebooks[std::size_t(i) % 12];
        Trash::trashPage(*controller, notebook, *notebook.pages.back());
    }
    // The autosave of the deletions is done before anything is measured.
    bool saved = false;
    [](NotesController *c, bool *done) -> QCoro::Task<void> {
        co_await c->flush();
        *done = true;
    }(controller.get(), &saved);
    while (!saved)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return controller;
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void BM_TrashScreenOpen(benchmark::State &state)
{
    AppMotion::setAnimationsDisabled(true);
    QTemporaryDir folder;
    auto controller = trashOf(int(state.range(0)), folder.path());
    QWidget window;
    window.resize(760, 1000);
    window.show();
    for (auto _ : state) {
        auto *screen = new TrashScreen(*controller, &window);
        screen->setGeometry(window.rect());
        screen->show();
        settle();
        state.PauseTiming();
        delete screen;
        settle();
        state.ResumeTiming();
    }
    state.counters["entries"] = double(controller->library().trash.size());
    controller->dispose();
}
BENCHMARK(BM_TrashScreenOpen)->Arg(50)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrashScreenKeystroke(benchmark::State &state)
{
    AppMotion::setAnimationsDisabled(true);
    QTemporaryDir folder;
    auto controller = trashOf(int(state.range(0)), folder.path());
    QWidget window;
    window.resize(760, 1000);
    TrashScreen screen(*controller, &window);
    screen.setGeometry(window.rect());
    window.show();
    settle();
    auto *field = screen.findChild<AppTextField *>(QStringLiteral("trash-search"));
    auto *editor = qobject_cast<QLineEdit *>(field->editor());
    editor->setFocus();
    // Typing "p" then "pa" and back: each keystroke filters the list again.
    for (auto _ : state) {
        QTest::keyClick(editor, Qt::Key_P);
        settle();
        QTest::keyClick(editor, Qt::Key_Backspace);
        settle();
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.counters["entries"] = double(controller->library().trash.size());
    controller->dispose();
}
BENCHMARK(BM_TrashScreenKeystroke)->Arg(50)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
