// The program's import, run on the library of $VELORA_HOME, for tests that
// kill it midway and start it again or run it under another locale.
//
//   import_child import PDF   imports the PDF with the default options; prints
//                             "inserted" once the notebook is in the library
//                             and "ready N" as each waiting page is made ready
//   import_child resume       starts as the program does (pages left waiting
//                             are made ready), then prints "finished"
//   import_child hold KIND FILE
//                             imports the file as KIND (pdf, document, slides
//                             or images), prints "finished <message>" and
//                             "limit <Qt's image allocation limit in MB>",
//                             then waits until its standard input closes, so
//                             that its memory figures can still be read
#include "controller.h"
#include "core/files.h"
#include "file_dialogs.h"
#include "storage.h"
#include "support/runner_ink.h"
#include "import/importer.h"

#include <QApplication>
#include <QImageReader>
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

ImportKind kindNamed(const QString &name)
{
    if (name == QLatin1String("document"))
        return ImportKind::document;
    if (name == QLatin1String("slides"))
        return ImportKind::slides;
    if (name == QLatin1String("images"))
        return ImportKind::images;
    return ImportKind::pdf;
}

QCoro::Task<void> start(std::shared_ptr<FileLibraryStore> store, QString mode, QString pdf, ImportKind kind)
{
    QCoro::Task<Library> loading = store->load();
    Library library = co_await loading;
    controller = std::make_unique<NotesController>(store, std::move(library));
    NotesController &c = *controller;
    Importer &importer = Importer::of(c);
    auto inserted = std::make_shared<bool>(false);
    auto shown = std::make_shared<QByteArray>();
    QObject::connect(&c, &NotesController::updated, [&importer, inserted, shown] {
        if (!*inserted && importer.lastImportedId()) {
            *inserted = true;
            say("inserted");
        }
        const QByteArray progress = "ready " + QByteArray::number(importer.progressDone()) + '/'
                                    + QByteArray::number(importer.progressTotal());
        if ((*inserted || importer.busy()) && progress != *shown)
            say(*shown = progress);
    });
    if (mode == QLatin1String("import") || mode == QLatin1String("hold")) {
        file_dialogs::setForTests([pdf](const file_dialogs::Request &) { return QStringList{pdf}; });
        AskImportOptions defaults = [&importer](ImportPreview preview) -> QCoro::Task<std::optional<ImportOptions>> {
            co_return importer.defaultImportOptions(preview.aspect);
        };
        QCoro::Task<void> importing = importer.importFile(kind, defaults, std::nullopt);
        co_await importing;
    } else {
        QCoro::Task<void> resuming = importer.resumePdfImports();
        co_await resuming;
    }
    say("finished " + importer.message().value_or(QString()).toUtf8());
    if (mode == QLatin1String("hold")) {
        say("limit " + QByteArray::number(QImageReader::allocationLimit()));
        char byte;
        while (::read(0, &byte, 1) > 0) {
        }
    }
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
    const bool held = mode == QLatin1String("hold");
    const ImportKind kind = held && argc > 2 ? kindNamed(QString::fromUtf8(argv[2])) : ImportKind::pdf;
    const int fileArg = held ? 3 : 2;
    const QString pdf = argc > fileArg ? QString::fromUtf8(argv[fileArg]) : QString();
    auto store = FileLibraryStore::at(core::files::appSupportDir() + QStringLiteral("/library"));
    QTimer::singleShot(0, [=] { (void)start(store, mode, pdf, kind); });
    const int code = QApplication::exec();
    controller.reset();
    return code;
}
