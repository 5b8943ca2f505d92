#pragma once

// Helpers of the shell's tests: libraries on disk in the application-support
// folder, the root view in a shown window, and finding and tapping views by
// their identifier.
#include "support/test_env.h"
#include "support/wait_task.h"
#include "ui/widget_fixture.h"

#include "controller.h"
#include "core/files.h"
#include "models.h"
#include "storage.h"

#include <QDir>
#include <QFile>

namespace shell_test {

// The library folder the root view opens.
inline QString libraryDir() { return core::files::appSupportDir() + QStringLiteral("/library"); }

// Empties the application-support folder.
inline void clearHome()
{
    QDir home(core::files::appSupportDir());
    for (const QString &entry : home.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        QFileInfo info(home.filePath(entry));
        if (info.isDir())
            QDir(info.filePath()).removeRecursively();
        else
            QFile::remove(info.filePath());
    }
}

// Saves a library into the folder the root view opens.
inline void saveLibrary(Library library)
{
    auto store = FileLibraryStore::at(libraryDir());
    (void)wait_task::wait(store->load());
    wait_task::wait(store->save(library));
}

// Reads the library back from disk, as a new start would.
inline Library loadLibrary()
{
    auto store = FileLibraryStore::at(libraryDir());
    return wait_task::wait(store->load());
}

// A library whose setup is done or not, with one notebook of `pages` pages
// titled by default in Spanish.
inline Library sampleLibrary(bool setupDone, int pages = 2)
{
    Library library = Library::empty();
    library.setupDone = setupDone;
    auto store = FileLibraryStore::at(test_env::freshDir(QStringLiteral("scratch")));
    NotesController controller(store, library);
    models::setTitleLanguage(QStringLiteral("es"));
    NotebookPtr notebook = controller.addNotebook(QStringLiteral("Química"), 0xFF3366CC, std::nullopt);
    for (int i = 1; i < pages; ++i)
        controller.addPage(*notebook);
    controller.dispose();
    return controller.library();
}

// The visible view with the identifier inside root, once there is exactly one.
inline QWidget *findShown(QWidget *root, const QString &name, int timeoutMs = 20000)
{
    QWidget *found = nullptr;
    test_env::waitUntil(
        [&] {
            found = nullptr;
            int count = 0;
            for (QWidget *w : root->findChildren<QWidget *>(name))
                if (w->isVisible()) {
                    found = w;
                    ++count;
                }
            return count == 1;
        },
        timeoutMs);
    return found;
}

inline void tap(QWidget *w)
{
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Where screenshots of the shell go: <build>/screenshots/startup/.
inline QString screenshotDir()
{
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/startup");
    QDir().mkpath(dir);
    return dir;
}

} // namespace shell_test
