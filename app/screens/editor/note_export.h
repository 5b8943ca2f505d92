#pragma once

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
