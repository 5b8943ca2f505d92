// Receives a package as the program does, in a process of its own, for tests
// that read the process's peak memory: loads the library of $VELORA_HOME,
// reads the package and, when it reads, adds it as copies and saves.
//
//   package_child FILE   prints "refused <sentence>" or "imported <notebooks>",
//                        then waits until its standard input closes, so that
//                        its memory figures can still be read
#include "controller.h"
#include "core/files.h"
#include "package_files.h"
#include "share_package.h"
#include "storage.h"

#include <QApplication>
#include <QTimer>

#include <unistd.h>

namespace {

void say(const QByteArray &line)
{
    const QByteArray out = line + '\n';
    (void)::write(1, out.constData(), size_t(out.size()));
}

std::unique_ptr<NotesController> controller;

QCoro::Task<void> receive(std::shared_ptr<FileLibraryStore> store, QString file)
{
    QCoro::Task<Library> loading = store->load();
    Library library = co_await loading;
    controller = std::make_unique<NotesController>(store, std::move(library));
    const QString workspace = core::files::appSupportDir() + QStringLiteral("/ws-child");
    try {
        QCoro::Task<VeloraPackage> reading = share_package::readPackage(file, workspace);
        auto package = std::make_shared<const VeloraPackage>(co_await reading);
        QCoro::Task<ImportResult> adding =
            share_package::importPackage(*controller, package, PackageFiles::imageRoot(), true);
        const ImportResult result = co_await adding;
        QCoro::Task<void> saving = controller->flush();
        co_await saving;
        say("imported " + QByteArray::number(qsizetype(result.notebooks.size())));
    } catch (const core::Error &e) {
        say("refused " + e.message().toUtf8());
    }
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString file = QString::fromUtf8(argv[1]);
    auto store = FileLibraryStore::at(core::files::appSupportDir() + QStringLiteral("/library"));
    QTimer::singleShot(0, [=] { (void)receive(store, file); });
    const int code = QApplication::exec();
    controller.reset();
    return code;
}
