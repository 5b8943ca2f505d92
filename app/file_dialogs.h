#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

// The platform's file dialogs behind one seam: screens and services ask here
// for files to open or a place to save, and tests answer instead of a person.
namespace file_dialogs {

// One file type group: a label (Spanish, translated when shown) and its
// extensions without dots.
struct TypeGroup {
    QString label;
    QStringList extensions;
};

struct Request {
    enum class Kind { openOne, openMany, save };
    Kind kind = Kind::openOne;
    QString suggestedName; // save only
    std::vector<TypeGroup> groups;
    QString folder; // where the dialog opens: set by show()
};

// Opens the dialog (no nested event loop) and completes with the chosen
// paths: none when cancelled, one for openOne and save. The dialog opens in
// the folder of the last file chosen in one (this run), else in the person's
// documents folder, else in their home folder; it speaks the app's language
// and writes dates and sizes as the app does, whatever the system's own
// language.
QCoro::Task<QStringList> show(Request request);

// The save location chosen for a suggested file name, or none when cancelled.
QCoro::Task<std::optional<QString>> saveLocation(QString suggestedName, std::vector<TypeGroup> groups);

// While set, no dialog opens: every request goes to `answer`, which gives the
// chosen paths (none: cancelled). An empty function restores the dialogs.
using Answer = std::function<QStringList(const Request &request)>;
void setForTests(Answer answer);

// A name fit to suggest as a file name: path separators ("/", "\") and
// control characters become "-".
QString safeFileName(const QString &name);

} // namespace file_dialogs
