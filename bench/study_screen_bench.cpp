// The study screen and the study tab over the semester library: the screen on
// a group of all 12 notebooks (300 pages, all selected) until its first frame
// is painted; a page tile toggled and a keystroke in the custom field until
// the next frame; the tab with 200 saved sets until its first frame; and what
// a change of a page (a stroke) costs while the tab stays alive behind it.
#include "controller.h"
#include "storage.h"
#include "screens/study/study_hub.h"
#include "screens/study/study_screen.h"
#include "support/semester_library.h"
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

std::unique_ptr<NotesController> semesterController(const QString &folder, int studySets = 20)
{
    Library library = semester::makeLibrary({.notebooks = 12, .pagesPerNotebook = 25, .studySets = studySets});
    StudyGroup all{QStringLiteral("all-notebooks"), QStringLiteral("Semestre"), {}};
    for (const NotebookPtr &n : library.notebooks)
        all.notebookIds.append(n->id);
    library.studyGroups.push_back(all);
    return std::make_unique<NotesController>(FileLibraryStore::at(folder), std::move(library));
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The screen on the group of every notebook with all its pages selected.
StudyScreen *openOnGroup(NotesController &controller, QWidget &window)
{
    study_screen::remembered(controller)[QStringLiteral("all-notebooks")] = {QStringLiteral("all"), QString()};
    auto *screen = new StudyScreen(controller, QStringLiteral("Quiz"), {}, {}, nullptr,
                                   [](QWidget *, NotesController &) -> QCoro::Task<bool> { co_return false; }, &window);
    screen->setGeometry(window.rect());
    screen->show();
    const StudyGroup &group = controller.library().studyGroups.back();
    std::vector<NotebookPtr> members(controller.library().notebooks.begin(), controller.library().notebooks.end());
    screen->_choose(StudySource::group(group, members));
    settle();
    window.repaint();
    return screen;
}

void BM_StudyScreenFirstFrame(benchmark::State &state)
{
    AppMotion::setAnimationsDisabled(true);
    QTemporaryDir folder;
    auto controller = semesterController(folder.path());
    QWidget window;
    window.resize(1200, 1000);
    window.show();
    for (auto _ : state) {
        StudyScreen *screen = openOnGroup(*controller, window);
        state.PauseTiming();
        if (screen->selectedIds().size() != 300)
            state.SkipWithError("not all pages selected");
        delete screen;
        settle();
        state.ResumeTiming();
    }
    controller->dispose();
}
BENCHMARK(BM_StudyScreenFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StudyScreenTileToggle(benchmark::State &state)
{
    AppMotion::setAnimationsDisabled(true);
    QTemporaryDir folder;
    auto controller = semesterController(folder.path());
    QWidget window;
    window.resize(1200, 1000);
    window.show();
    StudyScreen *screen = openOnGroup(*controller, window);
    const QString page = screen->source()->pages[150]->id;
    for (auto _ : state) {
        screen->_togglePage(page);
        settle();
        window.repaint();
    }
    delete screen;
    controller->dispose();
}
BENCHMARK(BM_StudyScreenTileToggle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StudyScreenCustomKeystroke(benchmark::State &state)
{
    AppMotion::setAnimationsDisabled(true);
    QTemporaryDir folder;
    auto controller = semesterController(folder.path());
    QWidget window;
    window.resize(1200, 1000);
    window.show();
    StudyScreen *screen = openOnGroup(*controller, window);
    screen->_setPageMode(QStringLiteral("custom"));
    settle();
    auto *field = screen->findChild<AppTextField *>(QStringLiteral("study-custom"));
    auto *line = qobject_cast<QLineEdit *>(field->editor());
    line->setFocus();
    line->setText(QStringLiteral("1-30"));
    settle();
    bool add = true;
    for (auto _ : state) {
        // "1-30" and "1-300" in turn: one key typed or erased.
        QTest::keyClick(line, add ? Qt::Key_0 : Qt::Key_Backspace);
        add = !add;
        settle();
        window.repaint();
    }
    delete screen;
    controller->dispose();
}
BENCHMARK(BM_StudyScreenCustomKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StudyTabFirstFrame(benchmark::State &state)
{
    AppMotion::setAnimationsDisabled(true);
    QTemporaryDir folder;
    auto controller = semesterController(folder.path(), 200);
    QWidget window;
    window.resize(1200, 1000);
    window.show();
    for (auto _ : state) {
        auto *hub = new StudyHub(*controller, &window);
        hub->setGeometry(window.rect());
        hub->show();
        settle();
        window.repaint();
        state.PauseTiming();
        delete hub;
        settle();
        state.ResumeTiming();
    }
    controller->dispose();
}
BENCHMARK(BM_StudyTabFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// A page changed (as every stroke changes it) and the events that follow,
// with the tab alive but hidden behind another tab, or without the tab.
void BM_StrokeWithStudyTab(benchmark::State &state)
{
    AppMotion::setAnimationsDisabled(true);
    QTemporaryDir folder;
    auto controller = semesterController(folder.path(), 200);
    QWidget window;
    window.resize(1200, 1000);
    window.show();
    std::unique_ptr<StudyHub> hub;
    if (state.range(0)) {
        hub = std::make_unique<StudyHub>(*controller, &window);
        hub->setGeometry(window.rect());
        hub->show();
        settle();
        hub->hide();
    }
    NotePage &page = *controller->library().notebooks.front()->pages.front();
    for (auto _ : state) {
        controller->changed(page);
        QCoreApplication::processEvents();
    }
    hub.reset();
    controller->dispose();
}
BENCHMARK(BM_StrokeWithStudyTab)->ArgName("tabAlive")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
