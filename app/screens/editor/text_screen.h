#pragma once

#include "models.h"
#include "ui/kit_widget.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

class AppButton;
class AppText;
class AppTopBar;
class DeviceRecognitionService;
class ElidedLabel;
class InlineMessage;
class NotesController;
class QComboBox;
class SwitchRow;
class QPlainTextEdit;
class QProgressBar;
class QVBoxLayout;
class TextButton;

namespace text_screen {

// The sentence shown for a failed operation: a platform service's own
// message as it is; for a service that is not there at all, the sentence that
// it needs the Android version; else the general one (translated when shown).
QString errorText(const std::exception &error);

// The suggested name of the saved text: the notebook's title, then (for one
// page) " - " and the page's title, then ".txt".
QString suggestedName(const Notebook &notebook, const NotePage *page);

// The result line of a conversion that ran to its end (translated).
QString convertedMessage(int converted, int empty);

// Pushes the text screen for the notebook on the page (without one, on the
// notebook's resume page, as the library's notebook menu opens it) onto
// context's navigator; completes when it has closed (at once without a navigator).
QCoro::Task<void> openText(QWidget *context, NotesController &controller, NotebookPtr notebook, NotePagePtr page,
                           const DeviceRecognitionService &recognition);

} // namespace text_screen

// "Apuntes a texto": turns a notebook's handwriting into text that the user
// types, dictates into, corrects, copies and saves as a plain-text file. It
// works on NotePage::recognizedText through the controller only (the ink is
// never changed) and stores nothing of its own; the controller's autosave
// writes every change, and the screen saves at once when the application
// leaves the foreground and when it closes.
class TextScreen : public KitWidget {
    Q_OBJECT
public:
    TextScreen(NotesController &controller, NotebookPtr notebook, NotePagePtr page,
               const DeviceRecognitionService &recognition, QWidget *parent = nullptr);
    ~TextScreen() override;

    // ---- state ----
    NotePagePtr _page;
    QString _language = QStringLiteral("es");
    std::optional<bool> _modelReady;
    bool _downloading = false;
    bool _converting = false;
    bool _exporting = false;
    bool _dictating = false;
    bool _stop = false;
    bool _whole = false;
    std::optional<QString> _status;
    std::optional<QString> _error;
    int _check = 0;

    // One utterance in the two-letter language; recognition_service::dictate
    // unless a test puts another in.
    std::function<QCoro::Task<QString>(QString language)> dictation;

    void setState(const std::function<void()> &change);

    // ---- derived values ----
    bool _busy() const { return _downloading || _converting || _exporting || _dictating; }
    std::vector<NotePagePtr> _scope() const;
    // The text of the scope: the page's own text, or the whole notebook's.
    QString _textToExport() const;
    bool _hasText() const;

    // ---- operations ----
    QCoro::Task<void> _convert();
    QCoro::Task<void> _dictate();
    void _copy();
    QCoro::Task<void> _export();
    void _selectPage(const std::optional<QString> &pageId);
    void _setLanguage(const QString &language);
    QCoro::Task<void> _download();
    QCoro::Task<void> _checkModel();
    void _newPage();

    // ---- pieces, for the tests ----
    QPlainTextEdit *textField() const { return _field; }

protected:
    void retranslate() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sync();
    void syncField();
    void fitField();
    void rebuildPages();
    QCoro::Task<bool> askReconvert();
    void lifecycleChanged(Qt::ApplicationState state);
    // The screen's parts, top to bottom, each built once by the constructor.
    // The introduction card, with the language and its download.
    QWidget *_intro();
    // The buttons (wrapping onto a second line on a narrow window), the
    // progress, the status and error lines and the note on changed ink.
    void _addActions(QVBoxLayout *column);
    // The imported material's own text, folded away until asked for.
    QWidget *_pdfPanel();
    // The recognised text, its save state and the footer.
    void _addField(QVBoxLayout *column);

    NotesController &_controller;
    NotebookPtr _notebook;
    const DeviceRecognitionService &_recognition;
    bool _settingField = false;
    QString _pagesFor; // the page id and titles the page list was built for

    QVBoxLayout *_root;
    AppTopBar *_bar = nullptr;
    ElidedLabel *_notebookTitle;
    QComboBox *_languageList;
    QWidget *_readyChip;
    AppText *_checking;
    AppButton *_downloadButton;
    AppText *_downloadNote;
    QVBoxLayout *_pageSlot;
    QComboBox *_pageList = nullptr;
    SwitchRow *_wholeSwitch;
    AppButton *_dictateButton;
    AppButton *_convertButton;
    AppButton *_copyButton;
    AppButton *_saveButton;
    QProgressBar *_progress;
    TextButton *_stopButton;
    AppText *_statusText;
    AppText *_errorText;
    InlineMessage *_inkChanged;
    QWidget *_pdfSection;
    TextButton *_pdfToggle;
    AppText *_pdfSubtitle;
    QPlainTextEdit *_pdfText;
    ElidedLabel *_heading;
    QPlainTextEdit *_field;
    AppText *_saveState;
    TextButton *_retrySave;
};
