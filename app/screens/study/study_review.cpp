// The study screen's text review: one page after the other, the text each
// page sends for study, typed or converted from its handwriting. Nothing here
// writes to the pages themselves.

#include "screens/study/study_screen.h"

#include "app_language.h"
#include "controller.h"
#include "core/errors.h"
#include "recognition_service.h"
#include "study/page_selection.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/icon_button.h"
#include "ui/components/inline_message.h"
#include "ui/components/segmented_pills.h"
#include "ui/components/text_button.h"
#include "ui/components/text_controller.h"
#include "ui/overlay_host.h"
#include "ui/panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Runs a queue of pages through one text editor at a time. A started queue opens its first page,
// and previous, next, accept and remove all lead to another page through the same opening step,
// which replaces the editor. The methods change members such as the step, the page under review
// and the converting flag, then call _schedule(), while _syncReview() brings the widgets in line
// with those members. Conversion runs as a coroutine on a snapshot of the page, shows its proposal
// beside the earlier text, and puts the result into the editor, where it still has to be accepted.
bool blankText(const QString &text) { return text.trimmed().isEmpty(); }

// Handwriting that conversion can read: the page's own ink, or ink written
// in a text box and not turned into text yet.
bool hasHandwriting(const NotePage &page)
{
    if (recognition_service::hasRecognizableInk(page))
        return true;
    // Ink waiting in a text box counts even when the page has no ink of its own, because
    // _convert() reads each box's pending strokes separately.
    return std::any_of(page.textBoxes.begin(), page.textBoxes.end(),
                       [](const InkTextBoxPtr &box) { return !box->pending.empty(); });
}

} // namespace

// ---- the comparison sheet ----

ConversionReview::ConversionReview(const QString &before, const QString &proposal,
                                   std::function<void(const QString &)> onEdit, bool wide, QWidget *parent)
    : KitWidget(parent)
{
    setObjectName(QStringLiteral("conversion-review"));
    auto *col = panel::column(this, 12);
    col->addWidget(new AppText(QStringLiteral("Revisar conversión"), AppType::title()));
    auto *note = new AppText(
        QStringLiteral("Esto sustituye el texto revisado para Estudio. Tus apuntes originales se conservan."),
        AppType::bodySmall());
    note->setColorRole(ColorRole::inkSoft);
    col->addWidget(note);

    QWidget *beforeArea = nullptr;
    if (blankText(before)) {
        auto *empty = new AppText(QStringLiteral("Sin texto previo"), AppType::bodyMedium());
        empty->setColorRole(ColorRole::inkSoft);
        empty->setObjectName(QStringLiteral("conversion-before"));
        auto *box = new QWidget;
        box->setFixedHeight(320);
        auto *l = panel::column(box, 0);
        l->addWidget(empty);
        l->addStretch(1);
        beforeArea = box;
    } else {
        auto *text = new QPlainTextEdit(before);
        text->setObjectName(QStringLiteral("conversion-before"));
        text->setReadOnly(true);
        // setReadOnly() sets the interaction flags itself, so these come after it; they keep the
        // old text selectable by mouse and keyboard.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->setFixedHeight(320);
        beforeArea = text;
    }
    _after = new QPlainTextEdit(proposal);
    _after->setObjectName(QStringLiteral("conversion-after"));
    _after->setFixedHeight(320);
    // Connected after the proposal is already in the editor, so onEdit hears of edits only, not of
    // the initial text. The caller must hold the proposal itself from the start.
    connect(_after, &QPlainTextEdit::textChanged, this, [this, onEdit] {
        if (onEdit)
            onEdit(_after->toPlainText());
    });

    if (wide) {
        auto *row = new QHBoxLayout;
        row->setSpacing(16);
        for (auto [label, area] : {std::pair<const char *, QWidget *>{"Antes", beforeArea}, {"Después", _after}}) {
            auto *box = new QWidget;
            auto *l = panel::column(box, 6);
            // The labels are plain char pointers with UTF-8 content such as "Después", hence
            // fromUtf8.
            auto *caption = new AppText(QString::fromUtf8(label), AppType::labelSmall());
            caption->setUpperCase(true);
            caption->setColorRole(ColorRole::inkSoft);
            l->addWidget(caption);
            l->addWidget(area);
            row->addWidget(box, 1);
        }
        col->addLayout(row);
    } else {
        // The pills' callback holds guarded pointers, so a tab change after a pane has been
        // destroyed does nothing to that pane.
        QPointer<QWidget> b(beforeArea);
        QPointer<QPlainTextEdit> a(_after);
        _tabs = new SegmentedPills<int>({{0, QStringLiteral("Antes")}, {1, QStringLiteral("Después")}}, 1,
                                        [b, a](const int &tab) {
                                            if (b)
                                                b->setVisible(tab == 0);
                                            if (a)
                                                a->setVisible(tab == 1);
                                        });
        _tabs->setObjectName(QStringLiteral("conversion-tabs"));
        col->addWidget(_tabs, 0, Qt::AlignLeft);
        col->addWidget(beforeArea);
        col->addWidget(_after);
        // Matches the pills' starting value of 1 ("Después"), so exactly one of the two panes is
        // visible before any tab is pressed.
        beforeArea->setVisible(false);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    auto *cancel = new AppButton(QStringLiteral("Cancelar"), {}, AppButtonVariant::ghost);
    cancel->setObjectName(QStringLiteral("conversion-cancel"));
    // The value given to closeOverlay() is the answer _convert() awaits: false here leaves the
    // editor as it was, true below takes the proposal.
    cancel->setOnPressed([cancel] { core::closeOverlay(cancel, false); });
    auto *use = new AppButton(QStringLiteral("Usar texto"), {});
    use->setObjectName(QStringLiteral("conversion-use"));
    use->setOnPressed([use] { core::closeOverlay(use, true); });
    buttons->addWidget(cancel);
    buttons->addWidget(use);
    col->addLayout(buttons);
}

// ---- the review ----

void StudyScreen::_review(std::vector<NotePagePtr> pages)
{
    // An empty list leaves the current queue and step alone, and keeps front() below from being
    // called on an empty vector.
    if (pages.empty())
        return;
    _queue = std::move(pages);
    _openReviewer(_queue.front());
}

// Makes the given page the one under review. The page comes by value, so callers can pass an
// element of _queue or a neighbour captured by a button.
void StudyScreen::_openReviewer(NotePagePtr page)
{
    // The text of the page being left is kept by page id before its editor is dropped below;
    // without this, typing that was not accepted would be lost on previous or next.
    if (_underReview) {
        if (TextController *editor = editorOf(_underReview->id))
            _unconfirmed.insert(_underReview->id, editor->text());
    }
    const QString text = sourceTextFor(*page);
    for (auto &[id, editor] : _editors)
        editor->deleteLater();
    _editors.clear();
    _underReview = std::move(page);
    auto *editor = new TextController(text, this);
    // The view says what an empty text means and offers "Usar este texto"
    // only for a text: it changes as the text turns blank or not.
    connect(editor, &TextController::textChanged, this, [this, blank = blankText(text)](const QString &now) mutable {
        // blank holds the state after the last change, so only a crossing schedules an update:
        // from "" to "a" does, from "a" to "ab" does not, and from "a" to a single space does
        // again.
        if (blankText(now) != blank) {
            blank = !blank;
            _schedule();
        }
    });
    _editors.emplace(_underReview->id, editor);
    _step = 1;
    _schedule();
}

// Settles the current page, either by storing its text as accepted or by taking it out of the
// selection, then moves on to the next page or ends the review.
void StudyScreen::_acceptReview(bool remove)
{
    if (!_underReview)
        return;
    const NotePagePtr page = _underReview;
    if (!remove) {
        TextController *editor = editorOf(page->id);
        if (editor && blankText(editor->text()))
            return; // the page stays to be converted or written, never left out
        if (editor)
            _accepted.insert(page->id, editor->text());
        _connectionsMemo.reset();
    } else {
        // The page leaves _selected first, then the selection is turned into a custom one written
        // out from the selected indices. It is not erased from _queue here, so the search below
        // can still find its successor.
        _selected.remove(page->id);
        _pageMode = QStringLiteral("custom");
        _setCustomText(page_selection::compactPageSelection(_selectedIndices()));
        _applySelection();
    }
    // With a queue of A, B, C, settling B opens C, and settling C finds no successor and falls
    // through to step 0. A page that is not in the queue also ends the review.
    const auto it = std::find(_queue.begin(), _queue.end(), page);
    if (it != _queue.end() && std::next(it) != _queue.end()) {
        _openReviewer(*std::next(it));
        return;
    }
    _step = 0;
    _underReview.reset();
    _schedule();
}

void StudyScreen::_setRecognitionLanguage(const QString &language)
{
    _recognitionLanguage = language;
    _schedule();
}

// Converts the page's handwriting in three stages: read the ink of a snapshot, check that nothing
// changed meanwhile, and let the user compare and edit the proposal. The screen may be destroyed
// during any await, so self has to be tested before members are touched again.
QCoro::Task<void> StudyScreen::_convert(NotePagePtr page)
{
    QPointer<StudyScreen> self(this);
    // The round trip through JSON gives a separate page, so strokes added while recognition runs
    // do not alter what is being read. The live page is kept for the signature checks.
    const NotePagePtr copy = NotePage::fromJson(page->toJson());
    const QString pageId = page->id;
    // Looks the editor up by id on each call, since opening another page destroys the editors. No
    // value means that the screen or this page's editor is gone.
    auto editorText = [self, pageId]() -> std::optional<QString> {
        TextController *editor = self ? self->editorOf(pageId) : nullptr;
        return editor ? std::optional<QString>(editor->text()) : std::nullopt;
    };
    // Covers both the live page and the editor's text. It is compared after recognition and again
    // after the sheet closes, so a result based on older content does not overwrite newer work.
    const QString startSignature = StudyRepository::signature(*page, editorText().value_or(QString()));
    _converting = true;
    _screenError.reset();
    _schedule();
    const DeviceRecognitionService *recognition = _recognition;
    // Copied before the first await, so the reading below does not go back to the screen's member
    // for it.
    const QString language = _recognitionLanguage;
    try {
        QString fromInk;
        if (recognition_service::hasRecognizableInk(*copy)) {
            QCoro::Task<QString> reading = recognition->recognize(copy, language);
            fromInk = co_await std::move(reading);
        }
        QStringList boxes;
        for (const InkTextBoxPtr &box : copy->textBoxes) {
            boxes.append(box->text);
            if (box->pending.empty())
                continue;
            // Pending box ink is read through a temporary page of the same size that holds just
            // those strokes, and in the box's own language instead of the one chosen in the view.
            // The reading follows the box's existing text as a separate entry.
            NotePagePtr scratch = NotePage::fresh(1);
            scratch->width = copy->width;
            scratch->height = copy->height;
            scratch->strokes = box->pending;
            QCoro::Task<QString> reading = recognition->recognize(scratch, box->language);
            boxes.append(co_await std::move(reading));
        }
        if (!self)
            co_return;
        const std::optional<QString> now = editorText();
        // A missing editor counts as a change too: going to another page during recognition ends
        // here with the message, not with a sheet for a page no longer shown.
        if (!now || StudyRepository::signature(*page, *now) != startSignature)
            throw FormatError(QStringLiteral("La página cambió durante la conversión. Reintenta."));
        // Only the ink and the boxes decide whether anything was found. A page with PDF text but
        // blank ink and boxes still ends in the error, as the conversion would add nothing.
        bool nothing = blankText(fromInk);
        for (const QString &b : boxes)
            nothing = nothing && blankText(b);
        if (nothing)
            throw FormatError(QStringLiteral("No se pudo reconocer texto. Los apuntes se conservan."));
        QString earlier = copy->recognizedText;
        // Cuts the marked stretch out of the stored text, but only when it lies fully inside. With
        // 20 characters, start 8 and length 6, the end is 14 and characters 8 to 13 go; with start
        // 16 the end would be 22, so nothing is removed.
        if (copy->conversionStart && *copy->conversionStart >= 0
            && *copy->conversionStart + copy->conversionLength <= earlier.size())
            earlier.remove(*copy->conversionStart, copy->conversionLength);
        QStringList parts{copy->pdfText, earlier, fromInk};
        parts += boxes;
        QStringList kept;
        // Blank parts are skipped, so the join leaves no stray gaps: PDF text, no earlier text and
        // one ink reading give two blocks with one empty line between them.
        for (const QString &p : parts)
            if (!blankText(p))
                kept.append(p);
        // Shared between this coroutine and the sheet's edit callback, so after the sheet closes
        // it holds the text as the user last edited it.
        auto proposal = std::make_shared<QString>(kept.join(QStringLiteral("\n\n")));
        const QString before = *now;
        const bool wide = window()->width() >= 600;
        std::function<QWidget *(QWidget *)> build = [before, proposal, wide](QWidget *) -> QWidget * {
            return new ConversionReview(before, *proposal, [proposal](const QString &t) { *proposal = t; }, wide);
        };
        QCoro::Task<std::optional<bool>> sheet = core::showAppSheet<bool>(this, build);
        const std::optional<bool> use = co_await std::move(sheet);
        // A sheet closed without an answer gives no value and counts as cancel.
        if (self && use.value_or(false)) {
            const std::optional<QString> after = editorText();
            if (after && StudyRepository::signature(*page, *after) == startSignature)
                editorOf(pageId)->setText(*proposal);
        }
    } catch (const core::Error &e) {
        if (self)
            self->_screenError = e.message();
    } catch (const std::exception &e) {
        if (self)
            self->_screenError = QString::fromUtf8(e.what());
    }
    // Needed again after the try block, because an exception can arrive here without having passed
    // the check inside it.
    if (!self)
        co_return;
    _converting = false;
    _schedule();
}

// Builds the widgets for the page under review, which must be set. The convert, accept and remove
// buttons get no action here: _syncReview() finds them and the two slots by object name on each
// update, so a name changed here must change there too.
QWidget *StudyScreen::_buildReviewView()
{
    QPointer<StudyScreen> self(this);
    const NotePagePtr page = _underReview;
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("study-review"));
    auto *col = panel::column(view, 16);
    const auto at = std::find(_queue.begin(), _queue.end(), page);
    const int index = at == _queue.end() ? 0 : int(at - _queue.begin());
    const int count = int(_queue.size());

    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    auto *previous = new IconButton(QStringLiteral("chevron_left"), QStringLiteral("Anterior"), {});
    previous->setObjectName(QStringLiteral("study-review-previous"));
    if (index > 0) {
        NotePagePtr target = _queue[index - 1];
        previous->setOnTap([self, target] {
            if (self)
                self->_openReviewer(target);
        });
    }
    previous->setEnabled(index > 0);
    top->addWidget(previous);
    // The position is shown counting from one: index 1 in a queue of 3 gives "2/3" after the
    // title.
    auto *title = new AppText(page->shownTitle() + QStringLiteral(" · ") + QString::number(index + 1) + QLatin1Char('/')
                                  + QString::number(count),
                              AppType::titleMedium());
    title->setObjectName(QStringLiteral("study-review-title"));
    top->addWidget(title, 1);
    auto *next = new IconButton(QStringLiteral("chevron_right"), QStringLiteral("Siguiente"), {});
    next->setObjectName(QStringLiteral("study-review-next"));
    if (index + 1 < count) {
        NotePagePtr target = _queue[index + 1];
        next->setOnTap([self, target] {
            if (self)
                self->_openReviewer(target);
        });
    }
    next->setEnabled(index + 1 < count);
    top->addWidget(next);
    col->addLayout(top);

    AppTextField::Fields f;
    f.controller = editorOf(page->id);
    // The template is translated before the title is put in, so the lookup key stays the same for
    // every page.
    f.label = app_language::tr(QStringLiteral("Texto de {0}")).replace(QStringLiteral("{0}"), page->shownTitle());
    f.maxLines = 12;
    f.minLines = 4;
    f.keyboardType = KeyboardKind::multiline;
    auto *field = new AppTextField(f);
    field->setObjectName(QStringLiteral("study-review-text"));
    col->addWidget(field);

    // Why the text is empty and what to do, while it is.
    auto *empty = new QWidget;
    empty->setObjectName(QStringLiteral("study-review-empty-slot"));
    panel::column(empty, 0);
    col->addWidget(empty);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *language = new QComboBox;
    language->setObjectName(QStringLiteral("study-review-language"));
    language->addItem(QStringLiteral("Español"), QStringLiteral("es"));
    language->addItem(QStringLiteral("English"), QStringLiteral("en"));
    // activated fires for a choice by the user and not for setCurrentIndex(), so the update in
    // _syncReview() does not come back as a new choice.
    connect(language, &QComboBox::activated, this, [self, language](int i) {
        if (self)
            self->_setRecognitionLanguage(language->itemData(i).toString());
    });
    row->addWidget(language);
    auto *convert = new AppButton(QStringLiteral("Convertir escritura"), {}, AppButtonVariant::tonal);
    convert->setObjectName(QStringLiteral("study-review-convert"));
    convert->setIcon(QStringLiteral("draw"));
    row->addWidget(convert);
    row->addStretch(1);
    col->addLayout(row);

    auto *error = new QWidget;
    error->setObjectName(QStringLiteral("study-review-error-slot"));
    panel::column(error, 0);
    col->addWidget(error);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *use = new AppButton(QStringLiteral("Usar este texto"), {});
    use->setObjectName(QStringLiteral("study-review-accept"));
    buttons->addWidget(use);
    auto *remove = new TextButton(QStringLiteral("Quitar de la selección"), {});
    remove->setObjectName(QStringLiteral("study-review-remove"));
    buttons->addWidget(remove);
    buttons->addStretch(1);
    col->addLayout(buttons);
    return view;
}

void StudyScreen::_syncReview()
{
    // Outside the review step, or without a page or its editor, the view is emptied once and
    // hidden. Clearing the key forces a new build on return, so the old _reviewBody is not used
    // again.
    if (_step != 1 || !_underReview || !editorOf(_underReview->id)) {
        if (!_reviewKey.isEmpty()) {
            _reviewKey.clear();
            study_screen::replaceChild(_reviewView, nullptr);
        }
        _reviewView->hide();
        return;
    }
    // The view is made again for another page or editor; otherwise updated in place.
    const QString key = _underReview->id + QLatin1Char('|')
                        + QString::number(quintptr(editorOf(_underReview->id))) + QLatin1Char('|')
                        + QString::number(_queue.size());
    // Keeping the view while the key is equal preserves the field the user is typing in. Starting
    // a new queue always makes a new editor, so the neighbours captured by the previous and next
    // buttons are renewed with it.
    if (key != _reviewKey) {
        _reviewKey = key;
        study_screen::replaceChild(_reviewView, nullptr);
        _reviewBody = _buildReviewView();
        study_screen::replaceChild(_reviewView, _reviewBody);
    }
    _reviewView->show();
    QPointer<StudyScreen> self(this);
    const NotePagePtr page = _underReview;
    QWidget *view = _reviewBody;
    auto *language = view->findChild<QComboBox *>(QStringLiteral("study-review-language"));
    // Matches on the item data, "es" or "en"; any other language leaves the box with no selection.
    language->setCurrentIndex(language->findData(_recognitionLanguage));
    language->setEnabled(!_converting);
    auto *convert = view->findChild<AppButton *>(QStringLiteral("study-review-convert"));
    convert->setBusy(_converting);
    // An empty action during a conversion prevents a second one from starting over the first.
    convert->setOnPressed(_converting ? std::function<void()>() : [self, page] {
        if (self)
            (void)self->_convert(page);
    });
    // An empty text is never taken: the page would have nothing to send.
    const bool blank = blankText(editorOf(page->id)->text());
    const bool handwriting = hasHandwriting(*page);
    auto *emptySlot = view->findChild<QWidget *>(QStringLiteral("study-review-empty-slot"));
    InlineMessage *emptyNote = nullptr;
    if (blank && handwriting) {
        emptyNote = new InlineMessage(
            QStringLiteral("Esta página está escrita a mano y aún no tiene texto. Convierte su escritura para "
                           "revisarlo aquí."),
            MessageTone::info, QStringLiteral("Convertir escritura"), [self, page] {
                // Checks the flag at the moment of the press, since this action is set whether or
                // not a conversion is running.
                if (self && !self->_converting)
                    (void)self->_convert(page);
            });
    } else if (blank) {
        emptyNote = new InlineMessage(
            QStringLiteral("Esta página no tiene texto. Escríbelo aquí o quítala de la selección."), MessageTone::info);
    }
    if (emptyNote)
        emptyNote->setObjectName(QStringLiteral("study-review-empty"));
    // A null note empties the slot, which is how the message goes away once there is text.
    study_screen::replaceChild(emptySlot, emptyNote);
    // The message offers the conversion itself while the text is empty.
    convert->setVisible(!(blank && handwriting));
    auto *use = view->findChild<AppButton *>(QStringLiteral("study-review-accept"));
    // _acceptReview() refuses a blank text as well, so the rule holds even if the text turned
    // blank after this update.
    use->setOnPressed(_converting || blank ? std::function<void()>() : [self] {
        if (self)
            self->_acceptReview();
    });
    auto *remove = view->findChild<TextButton *>(QStringLiteral("study-review-remove"));
    remove->setOnPressed(_converting ? std::function<void()>() : [self] {
        if (self)
            self->_acceptReview(true);
    });
    remove->setEnabled(!_converting);
    auto *errorSlot = view->findChild<QWidget *>(QStringLiteral("study-review-error-slot"));
    InlineMessage *message = nullptr;
    // Failures caught in _convert() surface here; the next conversion clears the message when it
    // starts.
    if (_screenError) {
        message = new InlineMessage(*_screenError, MessageTone::error);
        message->setObjectName(QStringLiteral("study-error"));
    }
    study_screen::replaceChild(errorSlot, message);
}
