#pragma once

#include "import/import_types.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

class NotesController;
class PdfService;
struct PdfPageResult;

// The imports of one controller's library: PDF documents, photos, Word
// documents and presentations become notebooks, and the PDF pages still
// waiting for their images are made ready. It changes the library only
// through the controller, and its state (busy, progress, message) reaches
// the screens through the controller's updated() signal.
class Importer : public QObject {
    Q_OBJECT

public:
    // The controller's importer, made on first use and gone with it.
    static Importer &of(NotesController &controller);

    // ---- imports ----
    // Runs one import of the kind: lets the user pick the file or photos,
    // asks for the options through `ask` and adds the notebook first in the
    // library (in the folder when it still exists). Does nothing while busy;
    // never fails: the outcome, success or error, becomes message().
    QCoro::Task<void> importFile(ImportKind kind, AskImportOptions ask, std::optional<QString> folderId);
    // The PDF import (importFile with ImportKind::pdf).
    QCoro::Task<void> importPdf(AskImportOptions ask, std::optional<QString> folderId);
    // Renders every PDF page of the library still waiting for its image, one
    // at a time with a save after each; with retryErrors the pages that failed
    // before are tried again. Does nothing while busy.
    QCoro::Task<void> resumePdfImports(bool retryErrors = false);
    // The options to preselect for material of this aspect: the layout and
    // paper chosen last (top or full layout, lined paper, the first time).
    ImportOptions defaultImportOptions(std::optional<double> aspect) const;
    // The PDF service of the imports (the device's, unless one was set).
    const PdfService &pdf() const;
    void setPdfService(std::shared_ptr<const PdfService> service) { _pdf = std::move(service); }

    // ---- import state ----
    bool busy() const { return _busy; }
    const std::optional<QString> &message() const { return _message; }
    const std::optional<QString> &lastImportedId() const { return _lastImportedId; }
    int progressDone() const { return _progressDone; }
    int progressTotal() const { return _progressTotal; }

    // ---- steps of the import pipeline ----
    // The Word and PowerPoint road: reads the picked file, shows its first
    // pages through `ask`, renders every page into a new notebook and puts the
    // notebook first in the library only when all its pages are made. Failures
    // (the readers' messages among them) are passed on; a cancelled or failed
    // import leaves no folder behind.
    QCoro::Task<void> _importOffice(PickedFile file, ImportKind kind, AskImportOptions ask,
                                    std::optional<QString> folderId);
    // A new page of an import, number `index` from 0, waiting for its image.
    NotePagePtr _importPage(int index, const QString &importId, const std::optional<ImportOptions> &options,
                            std::optional<double> aspect) const;
    // A new empty notebook for an import, in the folder when it exists.
    NotebookPtr _importNotebook(const QString &title, const std::optional<QString> &folderId) const;
    // Puts the imported notebook first in the library as the last import's.
    void _addImported(NotebookPtr notebook);
    // The id when a folder of the library has it.
    std::optional<QString> _folder(const std::optional<QString> &folderId) const;
    // Remembers the layout (for wide or tall material) and the paper chosen.
    void _rememberImport(const ImportOptions &options, std::optional<double> aspect);
    // The PDF road from the page count to the notebook: the first two pages
    // made ready for the options, the notebook saved with the other pages
    // waiting, then every waiting page made ready. Failures are passed on;
    // a cancelled or failed import leaves no folder behind.
    QCoro::Task<void> _importPdfDocument(PdfImportSource source, AskImportOptions ask,
                                         std::optional<QString> folderId, ImportKind kind);
    // The message for a failed import: the error's own sentence when it
    // carries one for the user, else the fallback.
    static QString _importError(std::exception_ptr error, const QString &fallback);
    void _begin();
    void _end();
    // Makes every waiting PDF page of the library ready, in library order.
    QCoro::Task<void> _preparePdfs();
    void _applyPdfResult(NotePage &page, const PdfPageResult &result);

private:
    explicit Importer(NotesController &controller);

    QCoro::Task<void> _importPhotos(std::vector<PickedFile> files, AskImportOptions ask,
                                    std::optional<QString> folderId);
    // Whether some notebook of the library still holds the page.
    bool _holds(const NotePage *page) const;

    NotesController &_controller;
    bool _busy = false;
    std::optional<QString> _message;
    std::optional<QString> _lastImportedId;
    int _progressDone = 0;
    int _progressTotal = 0;
    std::shared_ptr<const PdfService> _pdf;
};
