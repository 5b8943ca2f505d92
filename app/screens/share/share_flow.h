#pragma once

#include "core/json.h"
#include "models.h"
#include "package_files.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>

class NotesController;
class QWidget;
struct ImportResult;
struct VeloraPackage;

// Sending and receiving ".velora" packages: notebooks, study sets and backups
// saved through the save dialog, and packages opened, previewed and added to
// the library. Every operation is started from a view (the context); a step
// that would show something when that view is gone stops quietly instead.
// Every failure ends in one snack message.
namespace share_flow {

// Saves the notebook as a package; true when it was saved.
QCoro::Task<bool> shareNotebook(QWidget *context, NotesController &controller, NotebookPtr notebook);
// Saves one study set as a package named after its notebook or group and its activity.
QCoro::Task<bool> shareMaterial(QWidget *context, NotesController &controller, json::Object studySet);
// Saves the whole library as "Velora copia <date>"; once saved, the library's
// last backup time is the moment the backup started.
QCoro::Task<bool> backUpLibrary(QWidget *context, NotesController &controller, bool saveWording = true);
// Lets the user pick a ".velora" file and receives a copy of it.
QCoro::Task<void> openPackageFile(QWidget *context, NotesController &controller);
// Reads, previews and adds one package file, which is a temporary copy and is
// deleted at the end with the reading's workspace. While one receive runs,
// another is ignored.
QCoro::Task<void> receivePackage(QWidget *context, NotesController &controller, QString file);

// A file name made from a title (see PackageFiles::fileName).
inline QString fileName(const QString &title) { return PackageFiles::fileName(title); }

// The modal progress dialog: a spinner and the translated text; the user
// cannot dismiss it.
class Progress;
std::shared_ptr<Progress> _openProgress(QWidget *context, const QString &text);
// Closes the dialog when it is still open.
void _closeProgress(const std::shared_ptr<Progress> &progress);

// Runs the task under the progress dialog; gives its value or its failure.
template <class T>
QCoro::Task<T> withProgress(QWidget *context, QString text, std::function<QCoro::Task<T>()> task)
{
    const std::shared_ptr<Progress> progress = _openProgress(context, text);
    std::exception_ptr failure;
    std::optional<T> value;
    try {
        QCoro::Task<T> running = task();
        value.emplace(co_await std::move(running));
    } catch (...) {
        failure = std::current_exception();
    }
    _closeProgress(progress);
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*value);
}

// The snack text of a finished receive.
QString _summary(const VeloraPackage &package, const ImportResult &result);
// The sentence shown for a failure: a format error's own, a platform error's
// own when it has one, else "No se pudo completar la operación.".
QString _message(std::exception_ptr failure);
// The sender's name: the signed-in user's, else the library's display name; trimmed.
QString _sender(const NotesController &controller);
// Whether a receive is running.
bool _receiving();

} // namespace share_flow
