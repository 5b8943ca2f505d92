#pragma once

#include "models.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class NotesController;
class QWidget;

// Seams of the library screen for tests.
namespace library_hooks {

// Stands in for the editor when set (tests watch what the library opens):
// called with the notebook, the first page and whether to read, instead of
// pushing the editor.
inline std::function<QCoro::Task<void>(QWidget *context, NotesController &controller, NotebookPtr notebook,
                                       NotePagePtr firstPage, bool reading)>
    openEditor;

} // namespace library_hooks
