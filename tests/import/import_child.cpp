// The program's import, run on the library of $VELORA_HOME, for tests that
// kill it midway and start it again or run it under another locale.
//
//   import_child import PDF   imports the PDF with the default options; prints
//                             "inserted" once the notebook is in the library
//                             and "ready N" as each waiting page is made ready
//   import_child resume       starts as the program does (pages left waiting
//                             are made ready), then prints "finished"
#include "controller.h"
#include "core/files.h"
#include "file_dialogs.h"
#include "storage.h"
#include "support/runner_ink.h"

#include <QApplication>
#include <QLocale>
#include <QTimer>

#include <unistd.h>

namespace {

void say(const QByteArray &line)
{
    const QByteArray out = line + '\n';
    (void)::write(1, out.constData(), size_t(out.size()));
}

std::unique_ptr<NotesController> controller;

QCoro::Task<void> start(std::shared_ptr<FileLibraryStore> store, QString mode, QString pdf)
{
    QCoro::Task<Library> loading = store->load();
    Library library = co_await loading;
    controller = std::make_unique<NotesController>(store, std::move(library));
    NotesController &c = *controller;
    auto inserted = std::make_shared<bool>(false);
    auto shown = std::make_shared<QByteArray>();
    QObject::connect(&c, &NotesController::updated, [&c, inserted, shown] {
        if (!*inserted && c.lastImportedId()) {
            *inserted = true;
            say("inserted");
        }
        const QByteArray progress = "ready " + QByteArray::number(c.progressDone()) + '/'
                                    + QByteArray::number(c.progressTotal());
        if ((*inserted || c.busy()) && progress != *shown)
            say(*shown = progress);
    });
    if (mode == QLatin1String("import")) {
        file_dialogs::setForTests([pdf](const file_dialogs::Request &) { return QStringList{pdf}; });
        AskImportOptions defaults = [&c](ImportPreview preview) -> QCoro::Task<std::optional<ImportOptions>> {
            co_return c.defaultImportOptions(preview.aspect);
        };
        QCoro::Task<void> importing = c.importFile(ImportKind::pdf, defaults, std::nullopt);
        co_await importing;
    } else {
        QCoro::Task<void> resuming = c.resumePdfImports();
        co_await resuming;
    }
    say("finished " + c.message().value_or(QString()).toUtf8());
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    // The runner as the program makes it: its own languages from the locale.
    RunnerInk runner(QLocale::system().uiLanguages());
    const QString mode = QString::fromUtf8(argv[1]);
    const QString pdf = argc > 2 ? QString::fromUtf8(argv[2]) : QString();
    auto store = FileLibraryStore::at(core::files::appSupportDir() + QStringLiteral("/library"));
    QTimer::singleShot(0, [=] { (void)start(store, mode, pdf); });
    const int code = QApplication::exec();
    controller.reset();
    return code;
}
