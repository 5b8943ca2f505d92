#pragma once

#include "import/pdf_writer.h"
#include "models.h"
#include "ui/kit_widget.h"

#include <QImage>
#include <qcoro/qcorotask.h>

#include <optional>

class AppButton;
class AppText;
class AppTopBar;
class QComboBox;
class SwitchRow;
class QProgressBar;

namespace note_export {

// The page as it looks on screen (paper, guides, material image, visible ink,
// page text, text boxes and the ink still pending in them, clipped to each
// box) at round(width × scale) by round(height × scale) pixels, premultiplied
// ARGB (QImage's own fastest format to paint on). Any thread. Raises
// FormatError when the material image cannot be read or decoded,
// PlatformError when the image cannot be made.
QImage renderNotePage(const NotePage &page, double scale = 2);

// The images a thread keeps from one page to the next, so that drawing many
// pages does not take fresh memory for each.
struct PageCanvas {
    QImage picture;  // the drawn page
    QImage material; // the decoded material picture
};
// The same drawn into canvas.picture, whose memory is reused when it already
// has the page's size (and the material read into canvas.material likewise).
const QImage &renderNotePage(PageCanvas &canvas, const NotePage &page, double scale = 2);

// The rendered page as a picture of a picture PDF: its pixels composited over
// white and deflated as they come by the fast deflater, so that neither the
// raw picture nor a long export's pages are ever whole in memory. Any thread.
PdfPicture pdfPicture(const QImage &image);

// Pushes the export screen for the notebook (and the page shown in the
// editor, when given) onto context's navigator; completes when it closes.
QCoro::Task<void> openExport(QWidget *context, NotebookPtr notebook, NotePagePtr page = nullptr);

} // namespace note_export

// The screen that saves a notebook, or one of its pages, as a PDF file, or one
// page as a PNG file. Exporting never changes the library: it works on
// copies of the pages taken when it starts.
class NoteExportScreen : public KitWidget {
    Q_OBJECT
public:
    NoteExportScreen(NotebookPtr notebook, NotePagePtr page = nullptr, QWidget *parent = nullptr);

    // ---- state ----
    QString _pageId;
    bool _asPdf = true;
    bool _busy = false;
    bool _all;
    int _prepared = 0;
    std::optional<QString> _message;

    // Changes the state and shows it.
    void setState(const std::function<void()> &change);

    // Renders the chosen pages into a fresh temporary folder, asks where to
    // save and writes the file there; the folder is always removed.
    QCoro::Task<void> _export();

    // The temporary folder of the running export (empty when none runs).
    QString temporaryFolder() const { return _temporary; }

protected:
    void retranslate() override;

private:
    void sync();

    NotebookPtr _notebook;
    QString _temporary;
    AppTopBar *_bar = nullptr;
    AppText *_title;
    AppText *_explanation;
    QComboBox *_format;
    SwitchRow *_allSwitch;
    QComboBox *_pages;
    AppButton *_save;
    QProgressBar *_progress;
    AppText *_preparedText;
    AppText *_result;
};
