#include "file_removal.h"

#include "core/fs_path.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

#include <filesystem>
#include <system_error>

namespace file_removal {

namespace {
// The worker side. The future is made outside the coroutine and held in a named
// variable: g++ 12 destroys temporaries of a co_await expression twice.
QFuture<void> startRemoval(const QString &path, bool recursive)
{
    return QtConcurrent::run([target = core::files::fsPath(path), recursive] {
        std::error_code ignored;
        if (recursive)
            std::filesystem::remove_all(target, ignored);
        else
            std::filesystem::remove(target, ignored);
    });
}
} // namespace

QCoro::Task<void> removeTree(QString path)
{
    QFuture<void> done = startRemoval(path, true);
    co_await done;
}

QCoro::Task<void> removeFile(QString path)
{
    QFuture<void> done = startRemoval(path, false);
    co_await done;
}

} // namespace file_removal
