// The importer and the steps of the import pipeline that every import road shares.
#include "import/importer.h"

#include "controller.h"
#include "folders.h"

namespace {
constexpr quint32 importedNotebookColor = 0xFF5277A6;
} // namespace

Importer::Importer(NotesController &controller) : QObject(&controller), _controller(controller) {}

Importer &Importer::of(NotesController &controller)
{
    if (Importer *made = controller.findChild<Importer *>(QString(), Qt::FindDirectChildrenOnly))
        return *made;
    return *new Importer(controller);
}

NotePagePtr Importer::_importPage(int index, const QString &importId, const std::optional<ImportOptions> &options,
                                  std::optional<double> aspect) const
{
    NotePagePtr page = NotePage::fresh(index + 1);
    page->pdfId = importId;
    page->pdfPage = index;
    page->pdfStatus = QStringLiteral("pending");
    page->paper = PaperStyle::blank;
    if (options) {
        page->applyLayout(options->layout, aspect);
        page->paper = options->paper;
    }
    return page;
}

NotebookPtr Importer::_importNotebook(const QString &title, const std::optional<QString> &folderId) const
{
    NotebookPtr notebook = Notebook::fresh(title, importedNotebookColor, _folder(folderId));
    notebook->pages.clear();
    return notebook;
}

void Importer::_addImported(NotebookPtr notebook)
{
    _lastImportedId = notebook->id;
    // Nothing of it read yet: it resumes at its start, not at the page its
    // import touched last.
    if (!notebook->pages.empty() && !notebook->lastPageId)
        notebook->lastPageId = notebook->pages.front()->id;
    _controller.putNotebookFirst(std::move(notebook));
}

std::optional<QString> Importer::_folder(const std::optional<QString> &folderId) const
{
    if (folderId && folders::folderById(_controller.library(), folderId))
        return folderId;
    return std::nullopt;
}

void Importer::_rememberImport(const ImportOptions &options, std::optional<double> aspect)
{
    // Material without an aspect counts as a tall page; one that is not a number as narrow.
    const double value = aspect.value_or(0.7);
    const bool wide = value >= 1;
    _controller.changeOutsidePages([&](Library &library) {
        json::Object &choices = library.importChoices;
        choices[wide ? "wide" : "tall"] = json::str(page_layout::key(options.layout));
        choices["paper"] = json::str(models::paperStyleName(options.paper));
    });
}
