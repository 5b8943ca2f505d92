#pragma once

#include "models.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class NotesController;
class QWidget;
enum class ImportKind;

// What the library screen reaches through other screens' code, installed by
// that code at start (empty until then). Without runImport the import sheet
// offers only package files; without retryImports a failed import's message
// has no "Reintentar".
namespace library_hooks {

// Runs one import of the kind into the folder (none: the top level): picks the
// file, asks for the options over context, imports; completes when the import
// is over (the controller's busy, message and lastImportedId tell how it went).
inline std::function<QCoro::Task<void>(QWidget *context, NotesController &controller, ImportKind kind,
                                       std::optional<QString> folderId)>
    runImport;

// Retries the pages whose import failed (the import message's "Reintentar").
inline std::function<QCoro::Task<void>(NotesController &controller)> retryImports;

// Stands in for the editor when set (tests watch what the library opens):
// called with the notebook, the first page and whether to read, instead of
// pushing the editor.
inline std::function<QCoro::Task<void>(QWidget *context, NotesController &controller, NotebookPtr notebook,
                                       NotePagePtr firstPage, bool reading)>
    openEditor;

} // namespace library_hooks
