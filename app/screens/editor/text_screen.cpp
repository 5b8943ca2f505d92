/*
 * Drives a screen that turns the handwriting of a notebook's pages into text, which can also be
 * typed, dictated, copied or saved as a .txt file. State lives in a few members, and sync() writes
 * it into the widgets; changes go through setState() or are followed by a sync(), so a widget's
 * look follows from that state. Long jobs are coroutines that set a flag, await a service and
 * clear the flag, checking a QPointer after each await because the screen may have been closed.
 * Text is stored through the controller, whose updated signal leads back to sync().
 */
#include "screens/editor/text_screen.h"

#include "app_language.h"
#include "count_text.h"
#include "controller.h"
#include "core/errors.h"
#include "page_speech.h"
#include "recognition_service.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_text.h"
#include "ui/components/app_top_bar.h"
#include "ui/components/elided_label.h"
#include "ui/components/icon_button.h"
#include "ui/components/inline_message.h"
#include "ui/components/text_button.h"
#include "ui/components/toggle_switch.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/native_widgets.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/panel.h"
#include "windows/child_process.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QTextBlock>
#include <QVBoxLayout>

namespace text_screen {

namespace {

const QString kNeedsAndroid = QStringLiteral("Esta función necesita la versión Android de Velora.");
const QString kGeneral = QStringLiteral("No se pudo completar la operación. Tus apuntes se conservan; vuelve a intentar.");
// The column is at most 960 wide with its margins included, so the content gets at most 960 - 2 *
// 20 = 920.
constexpr int kMaxWidth = 960;
constexpr int kMargin = 20;

// The language list's entries: the shown Spanish name and the recognition language.
const std::pair<const char *, const char *> kLanguages[] = {{"Español", "es"}, {"Inglés", "en-US"}};

// The chip "Listo sin conexión": an offline-pin icon and the label on the accent's soft fill.
class ReadyChip : public KitWidget {
public:
    // The icon is a plain QWidget with no painting of its own. The chip installs itself as its
    // event filter and draws the symbol from there, which saves a separate widget class.
    ReadyChip()
    {
        setObjectName(QStringLiteral("text-model-ready"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 4, 12, 4);
        row->setSpacing(6);
        _icon = new QWidget;
        _icon->setFixedSize(18, 18);
        _icon->installEventFilter(this);
        row->addWidget(_icon);
        auto *label = new AppText(QStringLiteral("Listo sin conexión"), AppType::labelLarge());
        label->setColorRole(ColorRole::accentStrong);
        row->addWidget(label);
    }

protected:
    // The corner radius is half the height, so the ends are full semicircles: a chip 28 high gets
    // a radius of 14. The half-pixel inset keeps the antialiased edge inside the widget. The
    // colour is read on each paint and not stored.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colors().accentSoft);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
    }
    // Painting on _icon is allowed here because the filter runs while that widget's own paint
    // event is being delivered. Returning true ends the event, so the default painting does not
    // follow; other events pass on to the base class.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _icon && event->type() == QEvent::Paint) {
            QPainter p(_icon);
            icons::paint(p, QRectF(_icon->rect()), QStringLiteral("offline_pin"), 18, colors().accentStrong);
            return true;
        }
        return KitWidget::eventFilter(watched, event);
    }

private:
    QWidget *_icon;
};

// The button starts with an empty press handler. sync() supplies the handler later through
// enable(), so a button made here does nothing until the first sync().
AppButton *button(const QString &label, const QString &icon, const QString &name, AppButtonVariant variant)
{
    auto *b = new AppButton(label, {}, variant);
    b->setIcon(icon);
    b->setObjectName(name);
    return b;
}

// A button that works only while enabled: the kit draws a button without a
// press handler as disabled.
void enable(AppButton *b, bool on, std::function<void()> press)
{
    // Both calls are needed: the handler decides how the kit draws the button, and setEnabled
    // decides whether Qt delivers input to it. The handler is replaced on every call, so nothing
    // set earlier survives.
    b->setOnPressed(on ? std::move(press) : std::function<void()>());
    b->setEnabled(on);
}

// Both scroll bars are off because fitField() gives the field the height of its text and the
// surrounding column does the scrolling. A field made here but left out of fitField() would cut
// off long text. Tab moves the focus on instead of typing a tab character.
QPlainTextEdit *plainField(const QString &name)
{
    auto *field = new QPlainTextEdit;
    field->setObjectName(name);
    field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    field->setTabChangesFocus(true);
    return field;
}

} // namespace

// The checks run from the most specific to the most general. A PlatformError supplies its own
// message, but one with an empty message falls through to the later cases, so the user does not
// see a blank error.
QString errorText(const std::exception &error)
{
    if (const auto *platform = dynamic_cast<const PlatformError *>(&error); platform && !platform->message().isEmpty())
        return platform->message();
    if (dynamic_cast<const ProcessError *>(&error))
        return kNeedsAndroid;
    return kGeneral;
}

// A null page means the whole notebook. For a notebook "Biología" and a page shown as "Tema 2" the
// name is "Biología - Tema 2.txt"; with a null page it is "Biología.txt". Titles are used as they
// are, without removing characters.
QString suggestedName(const Notebook &notebook, const NotePage *page)
{
    return notebook.title + (page ? QStringLiteral(" - ") + page->shownTitle() : QString()) + QStringLiteral(".txt");
}

// The second sentence starts with a space because it is appended straight after the first. With
// converted 3 and empty 1 both sentences appear; with empty 0 only the first does.
QString convertedMessage(int converted, int empty)
{
    using app_language::countText;
    QString out = countText(converted, QStringLiteral("{0} página convertida. Revisa y corrige el resultado."),
                            QStringLiteral("{0} páginas convertidas. Revisa y corrige el resultado."));
    if (empty >= 1)
        out += countText(empty, QStringLiteral(" En {0} página no se obtuvo texto; su texto anterior se conserva."),
                         QStringLiteral(" En {0} páginas no se obtuvo texto; su texto anterior se conserva."));
    return out;
}

// Returns without showing anything if the context has no navigator or the notebook is null or has
// no pages. A null page is replaced by the notebook's resume page. That must happen before the
// notebook is moved into the screen, since the pointer is empty afterwards. The task finishes when
// the pushed route does.
QCoro::Task<void> openText(QWidget *context, NotesController &controller, NotebookPtr notebook, NotePagePtr page,
                           const DeviceRecognitionService &recognition)
{
    core::Navigator *navigator = core::Navigator::of(context);
    if (!navigator || !notebook || notebook->pages.empty())
        co_return;
    if (!page)
        page = notebook->resumePage();
    auto *screen = new TextScreen(controller, std::move(notebook), std::move(page), recognition);
    QCoro::Task<std::optional<std::monostate>> route = navigator->push(screen);
    co_await std::move(route);
}

} // namespace text_screen

// ---- the screen ---------------------------------------------------------------------------

using app_language::translate;

// The widgets are built from top to bottom, and retranslate() comes after all of them because it
// ends in sync(), which touches nearly every widget pointer without a null check. A new widget
// that sync() uses must therefore be created before that call. The model check starts last and
// reports through setState() when its answer arrives. The controller is held by reference and must
// outlive the screen.
TextScreen::TextScreen(NotesController &controller, NotebookPtr notebook, NotePagePtr page,
                       const DeviceRecognitionService &recognition, QWidget *parent)
    : KitWidget(parent), _page(std::move(page)), _controller(controller), _notebook(std::move(notebook)),
      _recognition(recognition)
{
    Q_ASSERT(_notebook && _page);
    setObjectName(QStringLiteral("text-screen"));
    // Dictation is called through this replaceable function, so a caller can substitute another
    // source of speech after construction without changing _dictate().
    dictation = [](QString language) { return recognition_service::dictate(std::move(language)); };

    _root = new QVBoxLayout(this);
    _root->setContentsMargins(0, 0, 0, 0);
    _root->setSpacing(0);

    QScrollArea *scroll = panel::transparentScrollArea();
    scroll->setObjectName(QStringLiteral("text-scroll"));
    auto *page_ = new QWidget;
    auto *centre = new QHBoxLayout(page_);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *columnBox = new QWidget;
    columnBox->setMaximumWidth(text_screen::kMaxWidth);
    centre->addWidget(columnBox);
    auto *column = new QVBoxLayout(columnBox);
    column->setContentsMargins(text_screen::kMargin, 8, text_screen::kMargin, text_screen::kMargin);
    column->setSpacing(14);
    scroll->setWidget(page_);
    _root->addWidget(scroll, 1);

    _notebookTitle = new ElidedLabel(_notebook->title, AppType::bodyMedium(), ColorRole::inkSoft);
    _notebookTitle->setObjectName(QStringLiteral("text-notebook-title"));
    column->addWidget(_notebookTitle);

    column->addWidget(_intro());

    // The page list, made anew for each selected page.
    column->addWidget(new AppText(QStringLiteral("Página que estás editando"), AppType::labelLarge()));
    _pageSlot = new QVBoxLayout;
    _pageSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_pageSlot);

    // The handler flips _whole and lets sync() move the switch with setOn(), so the member and not
    // the switch holds the truth.
    _wholeSwitch = new SwitchRow(QStringLiteral("Todo el cuaderno"),
                                 QStringLiteral("Aplicar conversión, copia y exportación a todas las páginas."), false,
                                 [this] { setState([&] { _whole = !_whole; }); });
    _wholeSwitch->toggle()->setObjectName(QStringLiteral("text-whole"));
    column->addWidget(_wholeSwitch);

    _addActions(column);

    column->addWidget(_pdfPanel());

    _addField(column);
    column->addStretch();

    // Saving and edits made elsewhere reach the screen through this signal. It may fire often,
    // which is why rebuildPages() and syncField() return early when nothing they show has changed.
    connect(&_controller, &NotesController::updated, this, [this] { sync(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &TextScreen::lifecycleChanged);
    // Dragging the column hides the on-screen keyboard: the field gives up the focus.
    scroll->viewport()->installEventFilter(this);

    retranslate();
    (void)_checkModel();
}

// Creates the language row whose parts sync() shows in turn. The chip, the checking text and the
// download button all sit in the row from the start, and visibility alone decides which one is
// seen.
QWidget *TextScreen::_intro()
{
    auto *intro = new QWidget;
    intro->setObjectName(QStringLiteral("text-intro"));
    auto *introColumn = new QVBoxLayout(intro);
    introColumn->setContentsMargins(0, 0, 0, 0);
    introColumn->setSpacing(10);
    introColumn->addWidget(new AppText(QStringLiteral("Escribe, dicta o convierte tus apuntes"), AppType::title()));
    introColumn->addWidget(new AppText(
        QStringLiteral("Convierte los trazos de tus páginas en la tablet. Descarga un idioma una vez (aprox. 20 MB); "
                       "después funciona sin internet. El manuscrito se conserva.")));
    auto *languageBox = new QWidget;
    auto *languageRow = new FlowLayout(12, 8, languageBox);
    _languageList = new QComboBox;
    _languageList->setObjectName(QStringLiteral("text-language"));
    _languageList->setFixedWidth(180);
    // The entries are added without a name, keeping only the language code as item data;
    // retranslate() fills in the names by index. The list must therefore keep the same order as
    // kLanguages.
    for (const auto &[name, code] : text_screen::kLanguages)
        _languageList->addItem(QString(), QString::fromLatin1(code));
    // activated is emitted for a choice by the user and not for setCurrentIndex(), so sync() can
    // set the index without starting another model check.
    connect(_languageList, &QComboBox::activated, this,
            [this](int index) { _setLanguage(_languageList->itemData(index).toString()); });
    languageRow->addWidget(_languageList);
    _readyChip = new text_screen::ReadyChip;
    languageRow->addWidget(_readyChip);
    _checking = new AppText(QStringLiteral("Comprobando idioma…"));
    _checking->setObjectName(QStringLiteral("text-model-checking"));
    languageRow->addWidget(_checking);
    _downloadButton = text_screen::button(QStringLiteral("Descargar idioma"), QStringLiteral("download"),
                                          QStringLiteral("text-model-download"), AppButtonVariant::ghost);
    languageRow->addWidget(_downloadButton);
    introColumn->addWidget(languageBox);
    auto *privacy = new AppText(
        QStringLiteral("Privacidad: la tinta y el texto se procesan en el dispositivo. El motor de Google puede enviar "
                       "métricas de uso y consultar actualizaciones cuando hay conexión."),
        AppType::bodySmall());
    privacy->setColorRole(ColorRole::inkSoft);
    introColumn->addWidget(privacy);
    _downloadNote = new AppText(
        QStringLiteral("Puedes volver a la biblioteca; la descarga continuará mientras la app siga abierta."),
        AppType::bodySmall());
    introColumn->addWidget(_downloadNote);
    return intro;
}

// Only the layout and fixed properties are set here. Labels that vary, press handlers and
// visibility come from sync(), so the order in this function affects the looks and not the
// behaviour.
void TextScreen::_addActions(QVBoxLayout *column)
{
    // The buttons wrap onto a second line on a narrow window.
    auto *buttonRow = new QWidget;
    auto *buttons = new FlowLayout(10, 10, buttonRow);
    _dictateButton = text_screen::button(QStringLiteral("Dictar nota"), QStringLiteral("mic"),
                                         QStringLiteral("dictate-text"), AppButtonVariant::tonal);
    _convertButton = text_screen::button(QStringLiteral("Convertir página"), QStringLiteral("auto_fix_high"),
                                         QStringLiteral("convert-text"), AppButtonVariant::primary);
    _copyButton = text_screen::button(QStringLiteral("Copiar texto"), QStringLiteral("content_copy"),
                                      QStringLiteral("copy-text"), AppButtonVariant::tonal);
    _saveButton = text_screen::button(QStringLiteral("Guardar .txt"), QStringLiteral("download"),
                                      QStringLiteral("save-text"), AppButtonVariant::tonal);
    for (AppButton *b : {_dictateButton, _convertButton, _copyButton, _saveButton})
        buttons->addWidget(b);
    column->addWidget(buttonRow);

    _progress = new QProgressBar;
    _progress->setObjectName(QStringLiteral("text-progress"));
    // A range of 0 to 0 makes QProgressBar show a moving busy indicator, as no fraction of the
    // work is known.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(4);
    column->addWidget(_progress);
    _stopButton = new TextButton(QStringLiteral("Detener conversión"), {});
    _stopButton->setObjectName(QStringLiteral("text-stop"));
    column->addWidget(_stopButton, 0, Qt::AlignLeft);
    _statusText = new AppText(QString());
    _statusText->setObjectName(QStringLiteral("text-status"));
    column->addWidget(_statusText);
    _errorText = new AppText(QString());
    _errorText->setObjectName(QStringLiteral("text-error"));
    _errorText->setColorRole(ColorRole::danger);
    column->addWidget(_errorText);

    _inkChanged = new InlineMessage(
        QStringLiteral("El manuscrito cambió después de esta conversión. El texto guardado puede estar desactualizado."),
        MessageTone::warning);
    _inkChanged->setObjectName(QStringLiteral("text-ink-changed"));
    column->addWidget(_inkChanged);
}

QWidget *TextScreen::_pdfPanel()
{
    _pdfSection = new QWidget;
    _pdfSection->setObjectName(QStringLiteral("text-pdf-section"));
    auto *pdfColumn = new QVBoxLayout(_pdfSection);
    pdfColumn->setContentsMargins(0, 0, 0, 0);
    pdfColumn->setSpacing(6);
    // The text starts hidden, and each tap flips its visibility. The heights are computed again
    // right after the flip so that the newly shown text gets room for all its lines.
    _pdfToggle = new TextButton(QStringLiteral("Texto extraído del PDF"), [this] {
        _pdfText->setVisible(!_pdfText->isVisible());
        fitField();
    });
    _pdfToggle->setObjectName(QStringLiteral("text-pdf-toggle"));
    pdfColumn->addWidget(_pdfToggle, 0, Qt::AlignLeft);
    _pdfSubtitle = new AppText(QStringLiteral("Texto obtenido por OCR; revisa posibles errores."), AppType::bodySmall());
    _pdfSubtitle->setColorRole(ColorRole::inkSoft);
    pdfColumn->addWidget(_pdfSubtitle);
    _pdfText = text_screen::plainField(QStringLiteral("text-pdf-text"));
    _pdfText->setReadOnly(true);
    _pdfText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _pdfText->hide();
    pdfColumn->addWidget(_pdfText);
    return _pdfSection;
}

void TextScreen::_addField(QVBoxLayout *column)
{
    _heading = new ElidedLabel(QString(), AppType::titleMedium());
    _heading->setObjectName(QStringLiteral("text-heading"));
    column->addWidget(_heading);
    _field = text_screen::plainField(QStringLiteral("recognized-text-editor"));
    // The text is set before the signal is connected, so loading the page does not count as an
    // edit and nothing is written back to the controller.
    _field->setPlainText(_page->recognizedText);
    // The height is adjusted for every change, including those made by syncField(), but only
    // changes made by the user go on to the page. _settingField tells the two apart. After
    // updateText() the page and the field hold the same text, so the sync() that follows leaves
    // the field and its cursor alone.
    connect(_field, &QPlainTextEdit::textChanged, this, [this] {
        fitField();
        if (_settingField)
            return;
        _controller.updateText(*_page, _field->toPlainText());
        sync();
    });
    column->addWidget(_field);

    auto *saveRow = new QHBoxLayout;
    saveRow->setSpacing(8);
    _saveState = new AppText(QString(), AppType::bodySmall());
    _saveState->setObjectName(QStringLiteral("text-save-state"));
    saveRow->addWidget(_saveState, 1);
    QPointer<TextScreen> self(this);
    _retrySave = new TextButton(QStringLiteral("Reintentar guardado"), [self] {
        if (self)
            (void)self->_controller.flush();
    });
    _retrySave->setObjectName(QStringLiteral("text-retry-save"));
    saveRow->addWidget(_retrySave);
    column->addLayout(saveRow);

    auto *footer = new AppText(
        QStringLiteral("El dictado usa el servicio de voz de Android y puede necesitar Internet. Mejor resultado con "
                       "renglones separados y escritura de izquierda a derecha. Revisa nombres, fórmulas y diagramas. "
                       "Las páginas vacías se omiten al convertir."),
        AppType::bodySmall());
    footer->setColorRole(ColorRole::inkSoft);
    column->addWidget(footer);
}

TextScreen::~TextScreen()
{
    // A conversion still running ends after the page being recognised and drops its result.
    _stop = true;
    (void)_controller.flush();
}

// Builds a new top bar and puts it in place of the old one, then sets the texts that are
// translated here. The closing sync() is needed because the new add button does not yet know
// whether the screen is busy, and the heading is translated there.
void TextScreen::retranslate()
{
    QPointer<TextScreen> self(this);
    // The handler checks _busy() again, although sync() also disables the button, so a page is not
    // added while a job runs.
    auto *add = new IconButton(QStringLiteral("note_add"), QStringLiteral("Nueva nota de texto"), [self] {
        if (self && !self->_busy())
            self->_newPage();
    });
    add->setObjectName(QStringLiteral("text-new-page"));
    auto *bar =
        AppTopBar::ofRoute(this, translate(QStringLiteral("Apuntes a texto")), {add}, QStringLiteral("text-back"));
    _bar = AppTopBar::replace(_root, _bar, bar);
    for (int i = 0; i < _languageList->count(); ++i)
        _languageList->setItemText(i, translate(QString::fromUtf8(text_screen::kLanguages[i].first)));
    _field->setPlaceholderText(translate(QStringLiteral(
        "Convierte tus apuntes o escribe aquí. Puedes corregir el resultado antes de copiarlo o exportarlo.")));
    sync();
}

// Applies the change first and refreshes after it, so the widgets see all of the change at once.
// An empty function is accepted and gives a plain refresh.
void TextScreen::setState(const std::function<void()> &change)
{
    if (change)
        change();
    sync();
}

// Returns its own vector of page pointers, so a caller can filter or keep the list without
// affecting the notebook.
std::vector<NotePagePtr> TextScreen::_scope() const
{
    if (!_whole)
        return {_page};
    return _notebook->pages;
}

// Uses the same choice as _scope(): the current page alone, or all pages of the notebook joined by
// the recognition service. _copy() and _export() both take their text from here and so give the
// same result.
QString TextScreen::_textToExport() const
{
    if (!_whole)
        return _page->allText();
    return recognition_service::notebookText(*_notebook, _notebook->pages);
}

// One page with text is enough. In a notebook of five pages where only the fourth has text,
// copying and saving are available with the whole-notebook switch on, but not while page one is
// selected with the switch off.
bool TextScreen::_hasText() const
{
    const std::vector<NotePagePtr> scope = _scope();
    return std::any_of(scope.begin(), scope.end(), [](const NotePagePtr &p) { return !p->allText().isEmpty(); });
}

// Writes state into the widgets and never the other way round. It runs on each keystroke and
// controller update, so it must stay cheap and must not emit anything that counts as a user's
// edit. Handlers installed here capture a QPointer, so a press that arrives after the screen is
// gone does nothing.
void TextScreen::sync()
{
    QPointer<TextScreen> self(this);
    const bool busy = _busy();

    // The tool bar's action.
    if (_bar)
        for (IconButton *add : _bar->findChildren<IconButton *>(QStringLiteral("text-new-page")))
            add->setEnabled(!busy);

    // If the language is not in the list, findData() gives -1 and the list shows no selection.
    const int language = _languageList->findData(_language);
    _languageList->setCurrentIndex(language);
    _languageList->setEnabled(!busy);
    // _modelReady has three states: empty while the check runs, false when the language must be
    // downloaded, true when it is present. An empty optional equals neither true nor false, so
    // exactly one of the chip, the checking text and the download button is made visible.
    _readyChip->setVisible(_modelReady == true);
    _checking->setVisible(!_modelReady.has_value());
    _downloadButton->setVisible(_modelReady == false);
    text_screen::enable(_downloadButton, !busy, [self] {
        if (self)
            (void)self->_download();
    });
    _downloadNote->setVisible(_downloading);

    rebuildPages();
    _wholeSwitch->setOn(_whole);
    _wholeSwitch->setEnabled(!busy);

    _dictateButton->setLabel(_dictating ? QStringLiteral("Dictando…") : QStringLiteral("Dictar nota"));
    text_screen::enable(_dictateButton, !busy, [self] {
        if (self)
            (void)self->_dictate();
    });
    _convertButton->setLabel(_whole ? QStringLiteral("Convertir cuaderno") : QStringLiteral("Convertir página"));
    // Conversion is the only action here that also needs the model. Dictating, copying and saving
    // stay possible without it.
    text_screen::enable(_convertButton, _modelReady == true && !busy, [self] {
        if (self)
            (void)self->_convert();
    });
    const bool text = _hasText() && !busy;
    text_screen::enable(_copyButton, text, [self] {
        if (self)
            self->_copy();
    });
    text_screen::enable(_saveButton, text, [self] {
        if (self)
            (void)self->_export();
    });

    _progress->setVisible(busy);
    _stopButton->setVisible(_converting);
    // Pressing it only sets the flag; _convert() sees it once the recognition in progress returns.
    // The same refresh takes the handler away, so a second press has no effect while the stop is
    // pending.
    _stopButton->setOnPressed(_stop ? std::function<void()>() : [self] {
        if (self)
            self->setState([&] {
                self->_stop = true;
                self->_status = QStringLiteral("Deteniendo… Se descartará el resultado pendiente.");
            });
    });
    _stopButton->setEnabled(!_stop);
    _statusText->setVisible(_status.has_value());
    _statusText->setText(_status.value_or(QString()));
    _errorText->setVisible(_error.has_value());
    _errorText->setText(_error.value_or(QString()));

    // The warning needs a recorded revision that differs from the current one. Text made at ink
    // revision 7 on a page now at 9 shows it; a page without a recorded revision does not.
    _inkChanged->setVisible(_page->textInkRevision && *_page->textInkRevision != _page->inkRevision);
    _pdfSection->setVisible(_page->pdfId.has_value());
    _pdfSubtitle->setVisible(_page->pdfOcr);
    // The comparison matters because setPlainText() resets the cursor and selection, and sync()
    // may run while the user is selecting text to copy.
    if (_pdfText->toPlainText() != _page->pdfText)
        _pdfText->setPlainText(_page->pdfText);

    _heading->setText(translate(QStringLiteral("Texto de ") + _page->shownTitle()));
    // _dictate() inserts into the text and selection it read at the start, so typing in between
    // would be overwritten by its result. Read-only blocks the user but not setPlainText(), so
    // syncField() still works.
    _field->setReadOnly(_converting || _dictating);
    syncField();

    // A save error takes precedence over the saved state, and it alone brings up the retry button.
    // The other branch must hide that button again once the error is cleared.
    if (const std::optional<QString> &failure = _controller.saveError()) {
        _saveState->setText(*failure);
        _saveState->setColorRole(ColorRole::danger);
        _retrySave->show();
    } else {
        _saveState->setText(_controller.saved() ? QStringLiteral("Texto guardado en este dispositivo.")
                                                : QStringLiteral("Guardando cambios…"));
        _saveState->setColorRole(ColorRole::inkSoft);
        _retrySave->hide();
    }
}

// The field shows the page's text; an edit in the field has already gone to
// the page, so this changes the field only when the page changed elsewhere
// (a conversion, dictation, another page chosen).
void TextScreen::syncField()
{
    // Leaving early keeps the cursor, selection and undo history, all of which setPlainText()
    // discards. This is the usual path while the user types.
    if (_field->toPlainText() == _page->recognizedText)
        return;
    // The flag must surround setPlainText(), which emits textChanged at once. Without it the
    // handler would send the text back to the controller as if the user had typed it, and call
    // sync() from within sync().
    _settingField = true;
    _field->setPlainText(_page->recognizedText);
    // setPlainText() leaves the cursor at the start. Moving it to the end lets the user go on
    // writing there; _dictate() places it more precisely afterwards.
    _field->moveCursor(QTextCursor::End);
    _settingField = false;
}

// At least ten lines high, growing with the text: the column scrolls, not the field.
void TextScreen::fitField()
{
    // Counts lines as wrapped, not paragraphs. Three paragraphs of one line and one that wraps to
    // three make 6 lines: the editor still gets its minimum of 10, while the PDF text, with a
    // minimum of 3, gets 6. A block that has no layout yet counts as one line.
    for (QPlainTextEdit *field : {_field, _pdfText}) {
        const QFontMetrics metrics(field->font());
        int lines = 0;
        for (QTextBlock block = field->document()->begin(); block.isValid(); block = block.next())
            lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
        const int shown = std::max(field == _field ? 10 : 3, lines);
        const QMargins m = field->contentsMargins();
        // The height is the lines plus the document margin above and below, the widget's margins
        // and 4 spare pixels. Twelve lines at a spacing of 20, with a document margin of 4 and
        // contents margins of 1, give 240 + 8 + 1 + 1 + 4 = 254.
        field->setFixedHeight(shown * metrics.lineSpacing() + int(2 * field->document()->documentMargin()) + m.top() +
                              m.bottom() + 4);
    }
}

void TextScreen::rebuildPages()
{
    // The key holds all that the list shows: the selected id, then each page's id and title. With
    // p2 selected among p1 and p2 it is "p2", then "p1" and its title, then "p2" and its title.
    // Selecting, adding, renaming or reordering pages changes it; typing text does not, unless a
    // shown title changes with it.
    QString key = _page->id;
    for (const NotePagePtr &p : _notebook->pages)
        key += QLatin1Char('\n') + p->id + QLatin1Char('\t') + p->shownTitle();
    // With an unchanged key only the enabled state is refreshed. Building a new list on each
    // sync() would close a popup the user has open.
    if (_pageList && key == _pagesFor) {
        _pageList->setEnabled(!_busy());
        return;
    }
    _pagesFor = key;
    if (_pageList) {
        _pageSlot->removeWidget(_pageList);
        _pageList->hide();
        // The old list may be the sender of the activated signal that led here through
        // _selectPage() and sync(), so deleting it at once would destroy an object still in use.
        // It is hidden first because it remains a child widget until the event loop deletes it.
        _pageList->deleteLater();
    }
    _pageList = new QComboBox;
    _pageList->setObjectName(QStringLiteral("text-page-") + _page->id);
    _pageList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _pageList->setMinimumContentsLength(12);
    for (const NotePagePtr &p : _notebook->pages)
        _pageList->addItem(p->shownTitle(), p->id);
    _pageList->setCurrentIndex(_pageList->findData(_page->id));
    _pageList->setEnabled(!_busy());
    connect(_pageList, &QComboBox::activated, this,
            [this](int index) { _selectPage(_pageList->itemData(index).toString()); });
    _pageSlot->addWidget(_pageList);
}

// The page is looked up in the notebook, so _page becomes one of its own pages; a missing or
// unknown id changes nothing. Status and error are cleared because they speak of work done before
// the switch. The sync() in setState() then loads the new page's text into the field.
void TextScreen::_selectPage(const std::optional<QString> &pageId)
{
    if (!pageId)
        return;
    const auto &pages = _notebook->pages;
    const auto found = std::find_if(pages.begin(), pages.end(), [&](const NotePagePtr &p) { return p->id == *pageId; });
    if (found == pages.end())
        return;
    setState([&] {
        _page = *found;
        _status.reset();
        _error.reset();
    });
}

// Selecting goes by id through the notebook, so the page must already be in its list when
// addPage() returns; otherwise the current page stays selected.
void TextScreen::_newPage()
{
    const NotePagePtr page = _controller.addPage(*_notebook);
    _selectPage(page->id);
}

// Clearing _modelReady shows the checking text and disables conversion until the answer for the
// new language arrives. Choosing the current language again simply repeats the check.
void TextScreen::_setLanguage(const QString &language)
{
    if (language.isEmpty())
        return;
    setState([&] {
        _language = language;
        _modelReady.reset();
        _status.reset();
        _error.reset();
    });
    (void)_checkModel();
}

QCoro::Task<void> TextScreen::_checkModel()
{
    QPointer<TextScreen> self(this);
    // Each check takes a number, and only the latest may report. If check 1 for Spanish is still
    // waiting when the user picks English, check 2 starts; a late answer to check 1 then finds
    // _check at 2 and is dropped, so it cannot mark English as ready.
    const int check = ++_check;
    try {
        QCoro::Task<bool> asking = _recognition.isModelDownloaded(_language);
        const bool ready = co_await std::move(asking);
        if (self && self->_check == check)
            self->setState([&] { self->_modelReady = ready; });
    } catch (const std::exception &e) {
        // A failed check counts as not ready, so the download button appears next to the error
        // instead of the checking text staying forever.
        if (self && self->_check == check)
            self->setState([&] {
                self->_modelReady = false;
                self->_error = text_screen::errorText(e);
            });
    }
}

// _modelReady changes only on success, so after a failure the download button remains for another
// try. The download flag is cleared after the try block, which covers both outcomes, and that last
// setState() also brings an error set just before it onto the screen.
QCoro::Task<void> TextScreen::_download()
{
    QPointer<TextScreen> self(this);
    setState([&] {
        _downloading = true;
        _error.reset();
        _status = QStringLiteral("Descargando idioma… Puede tardar unos minutos.");
    });
    try {
        QCoro::Task<void> downloading = _recognition.downloadModel(_language);
        co_await std::move(downloading);
        if (self)
            self->setState([&] {
                self->_modelReady = true;
                self->_status = QStringLiteral("Idioma preparado. Ya puedes convertir en modo avión.");
            });
    } catch (const std::exception &e) {
        if (self)
            self->_error = text_screen::errorText(e);
    }
    if (self)
        self->setState([&] { self->_downloading = false; });
}

// Resolves to true only for the button that converts again. Closing the dialog without an answer
// gives an empty optional, which counts as keeping the text. Each button passes itself to
// closeOverlay(), which serves to find the dialog to close.
QCoro::Task<bool> TextScreen::askReconvert()
{
    auto *text = new AppText(QStringLiteral(
        "Se actualizará el fragmento convertido. Lo escrito, dictado o corregido se conservará. El resultado aparecerá "
        "en la página; podrás volver a mostrar la tinta original."));
    auto *keep = new AppButton(QStringLiteral("Conservar texto"), {}, AppButtonVariant::ghost);
    keep->setObjectName(QStringLiteral("reconvert-keep"));
    keep->setOnPressed([keep] { core::closeOverlay(keep, false); });
    auto *again = new AppButton(QStringLiteral("Volver a convertir"), {}, AppButtonVariant::primary);
    again->setObjectName(QStringLiteral("reconvert-yes"));
    again->setOnPressed([again] { core::closeOverlay(again, true); });
    auto *dialog = new AppDialog(QStringLiteral("¿Volver a convertir?"), text, {keep, again});
    dialog->setObjectName(QStringLiteral("reconvert-dialog"));
    QCoro::Task<std::optional<bool>> shown = core::showAppDialog<bool>(this, dialog);
    const std::optional<bool> answer = co_await std::move(shown);
    co_return answer.value_or(false);
}

// Collects the pages with recognisable ink, asks once if needed, then handles the pages one after
// another: recognise, apply, save. Pages without such ink are left out before the count, so of
// five pages with two blank the status runs from 1 to 3.
QCoro::Task<void> TextScreen::_convert()
{
    QPointer<TextScreen> self(this);
    std::vector<NotePagePtr> pages;
    for (const NotePagePtr &p : _scope())
        if (recognition_service::hasRecognizableInk(*p))
            pages.push_back(p);
    if (pages.empty()) {
        setState([&] {
            _error.reset();
            _status = QStringLiteral(
                "No hay trazos de escritura para convertir. El resaltador y las líneas de regla se omiten.");
        });
        co_return;
    }
    // One question covers the whole run, and it is asked if at least one page to be converted
    // already has text other than white space. The screen may close while the dialog is open,
    // hence the check of self before any member is used.
    if (std::any_of(pages.begin(), pages.end(), [](const NotePagePtr &p) { return !p->recognizedText.trimmed().isEmpty(); })) {
        QCoro::Task<bool> asking = askReconvert();
        const bool yes = co_await std::move(asking);
        if (!self || !yes)
            co_return;
    }
    // _stop may still be true from an earlier run that was stopped; without this reset the loop
    // would end before its first page.
    setState([&] {
        _converting = true;
        _stop = false;
        _error.reset();
    });
    NotesController &controller = _controller;
    // The language is copied so that all pages of one run use the same one, and so that the loop
    // does not read it from a screen that may be gone.
    const QString language = _language;
    int converted = 0, empty = 0;
    try {
        const int n = int(pages.size());
        // The condition is tested again after the save at the end of each round, so closing the
        // screen or pressing stop during that save also ends the run.
        for (int i = 0; i < n && self && !self->_stop; ++i) {
            const NotePagePtr &page = pages[size_t(i)];
            // The revision and stroke ids are read before the await so that they describe the ink
            // being recognised. If the page goes from revision 7 to 8 in the meantime,
            // applyConversion() still receives 7 and the ids belonging to it.
            const qint64 revision = page->inkRevision;
            QStringList strokeIds;
            for (const InkStrokePtr &s : page->strokes)
                if (s->isWriting())
                    strokeIds << s->id;
            self->setState([&] {
                self->_status = QStringLiteral("Convirtiendo %1 de %2: %3").arg(i + 1).arg(n).arg(page->shownTitle());
            });
            QCoro::Task<QString> recognizing = _recognition.recognize(page, language);
            const QString result = co_await std::move(recognizing);
            // A result that arrives after a stop, or after the screen has closed, is dropped
            // before it touches the page.
            if (!self || self->_stop)
                break;
            // An empty result is counted but not applied, so recognition that finds nothing does
            // not wipe text the page already has.
            if (result.trimmed().isEmpty()) {
                ++empty;
                continue;
            }
            controller.applyConversion(*page, result, revision, strokeIds);
            // The run may cover pages that are not on display; only the displayed one needs its
            // field refreshed.
            if (page == self->_page)
                self->syncField();
            ++converted;
            // Waiting for the save before the next page means that a stop or failure later in the
            // run comes after the earlier pages have been handed over for saving.
            QCoro::Task<void> saving = controller.flush();
            co_await std::move(saving);
        }
        // If the user stops while the third of four pages is being recognised, converted is 2 and
        // the message speaks of two completed pages. The count of empty results is reported only
        // for a run that was not stopped.
        if (self)
            self->_status = self->_stop
                                ? app_language::spanishCount(
                                      converted, QStringLiteral("Conversión detenida. Se conserva {0} página completada."),
                                      QStringLiteral("Conversión detenida. Se conservan las {0} páginas completadas."))
                                : text_screen::convertedMessage(converted, empty);
    } catch (const std::exception &e) {
        // An exception ends the whole run, but pages already applied keep their new text, so the
        // status gives their number next to the error.
        if (self) {
            self->_error = text_screen::errorText(e);
            self->_status = app_language::spanishCount(converted,
                                                       QStringLiteral("Se conserva {0} página ya convertida."),
                                                       QStringLiteral("Se conservan las {0} páginas ya convertidas."));
        }
    }
    if (self)
        self->setState([&] { self->_converting = false; });
}

QCoro::Task<void> TextScreen::_dictate()
{
    QPointer<TextScreen> self(this);
    // The page, its text and the selection are taken before listening starts, because the
    // insertion is computed from them afterwards. The result goes to this page even if another one
    // is displayed by then.
    const NotePagePtr page = _page;
    const QString text = _field->toPlainText();
    const QTextCursor cursor = _field->textCursor();
    const int start = cursor.selectionStart(), end = cursor.selectionEnd();
    NotesController &controller = _controller;
    setState([&] {
        _dictating = true;
        _error.reset();
    });
    // The first two letters are passed on: "en-US" becomes "en" and "es" stays "es".
    const QString code = _language.left(2);
    try {
        QCoro::Task<QString> listening = dictation(code);
        const QString spoken = co_await std::move(listening);
        // Silence or blank speech leaves the text, cursor and status as they were. It is not
        // treated as an error.
        if (self && !spoken.trimmed().isEmpty()) {
            // start and end are equal when nothing is selected. The insertion works on the text
            // captured earlier and returns the complete new text together with the cursor position
            // that belongs to it.
            const page_speech::Insertion result = page_speech::insertDictation(text, start, end, spoken);
            controller.updateText(*page, result.text);
            if (page == self->_page) {
                // The field must hold the new text before the cursor is placed: result.cursor
                // counts positions in that text, and syncField() itself moves the cursor to the
                // end.
                self->syncField();
                QTextCursor placed = self->_field->textCursor();
                placed.setPosition(result.cursor);
                self->_field->setTextCursor(placed);
            }
            self->_status = QStringLiteral("Dictado añadido. Puedes corregirlo antes de continuar.");
        }
    } catch (const std::exception &e) {
        if (self)
            self->_error = text_screen::errorText(e);
    }
    if (self)
        self->setState([&] { self->_dictating = false; });
}

// Success is reported in a passing snack and leaves the status line alone; only a failure goes
// through setState().
void TextScreen::_copy()
{
    try {
        QGuiApplication::clipboard()->setText(_textToExport());
        core::showAppSnack(this, QStringLiteral("Texto copiado. Ya puedes pegarlo en otra app."));
    } catch (const std::exception &e) {
        setState([&] { _error = text_screen::errorText(e); });
    }
}

QCoro::Task<void> TextScreen::_export()
{
    QPointer<TextScreen> self(this);
    // The text and name are fixed before the await, so the exported file matches the moment of the
    // press even if the page or the scope changes while the user picks a location.
    const QString text = _textToExport();
    const QString name = text_screen::suggestedName(*_notebook, _whole ? nullptr : _page.get());
    setState([&] {
        _exporting = true;
        _error.reset();
    });
    try {
        QCoro::Task<bool> saving = _recognition.exportText(name, text);
        // False means that the user cancelled, which gets a status of its own; failures arrive as
        // exceptions.
        const bool saved = co_await std::move(saving);
        if (self)
            self->_status = saved ? QStringLiteral("Archivo TXT guardado en la ubicación elegida.")
                                  : QStringLiteral("Exportación cancelada. El texto sigue guardado en el cuaderno.");
    } catch (const std::exception &e) {
        if (self)
            self->_error = text_screen::errorText(e);
    }
    if (self)
        self->setState([&] { self->_exporting = false; });
}

// Any state other than active starts a save, as the system may end an app in the background
// without further notice. The task is not awaited.
void TextScreen::lifecycleChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive)
        (void)_controller.flush();
}

// The press is observed and not consumed, so it still reaches the scroll area and dragging goes on
// as usual. The constructor installs the filter after _addField(), so _field exists by the time
// this runs.
bool TextScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && _field->hasFocus())
        _field->clearFocus();
    return KitWidget::eventFilter(watched, event);
}
