// Speech in the editor: text mode with its page text and font controls,
// dictation into the page text, and the transcription of class recordings
// (the player bar's control, the transcript sheet and the transcript page).
#include "screens/editor/editor_screen.h"

#include "app_language.h"
#include "audio_service.h"
#include "screens/study/class_notes.h"
#include "screens/editor/class_recording.h"
#include "controller.h"
#include "page_speech.h"
#include "screens/editor/recording_controls.h"
#include "recording_lookup.h"
#include "screens/editor/editor_toolbar.h"
#include "screens/home/shell_parts.h"
#include "transcription_service.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/icon_button.h"
#include "ui/components/pressable.h"
#include "ui/components/section_header.h"
#include "ui/components/text_controller.h"
#include "ui/flow_layout.h"
#include "ui/overlay_host.h"
#include "ui/panel.h"
#include "ui/spinner.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

// The player bar's transcription control: "Transcribir (experimental)" for a
// recording without lines, "Ver transcripción" for one with lines, and while
// any transcription runs a small ring with its progress (turning until the
// first report).
class TranscribeControl : public KitWidget {
public:
    // Diameter in pixels of the ring with its stroke; both the widget's size and the drawing in
    // RingView derive from it.
    static constexpr int ring = 24;

    // Builds all three faces of the control up front in one row; sync() then only switches which
    // one is visible. Both callbacks are moved into their buttons, so they live as long as the
    // control does.
    TranscribeControl(std::function<void()> transcribe, std::function<void()> show)
    {
        setObjectName(QStringLiteral("player-transcription"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        _transcribe = new IconButton(QStringLiteral("closed_caption_off"), QStringLiteral("Transcribir (experimental)"),
                                     std::move(transcribe));
        _transcribe->setObjectName(QStringLiteral("player-transcribe"));
        row->addWidget(_transcribe);
        _show = new IconButton(QStringLiteral("subtitles"), QStringLiteral("Ver transcripción"), std::move(show));
        _show->setObjectName(QStringLiteral("player-transcript"));
        row->addWidget(_show);
        _progress = new RingView;
        _progress->setObjectName(QStringLiteral("player-transcribing"));
        // 24 + 16 gives a 40 by 48 area, which leaves 8 pixels free on each side of the ring and
        // 12 above and below it.
        _progress->setFixedSize(ring + 16, 48);
        row->addWidget(_progress);
        // Has to come after _progress is created, because retranslate() sets the tooltip on it.
        retranslate();
    }

    // Running: the ring (progress none: turning); else the button for a
    // recording with or without lines.
    void sync(bool running, std::optional<double> progress, bool hasLines)
    {
        // The three conditions exclude each other, so exactly one face is shown: running wins
        // whatever hasLines says, and otherwise hasLines picks between the two buttons.
        _transcribe->setVisible(!running && !hasLines);
        _show->setVisible(!running && hasLines);
        _progress->setVisible(running);
        // Passed on even when the ring is hidden, so a value left from an earlier run is replaced
        // as soon as the caller reports none.
        _progress->set(progress);
    }
    // The progress after clamping, as the ring draws it; none while it turns.
    std::optional<double> shownProgress() const { return _progress->value(); }

protected:
    void retranslate() override { _progress->setToolTip(translate(QStringLiteral("Transcribiendo…"))); }

private:
    // Draws either an arc for a known progress or a turning spinner when there is none. The
    // spinner's timer runs only while the ring is visible and has no value, so a hidden or
    // determinate ring causes no periodic repaints.
    class RingView : public KitWidget {
    public:
        void set(std::optional<double> value)
        {
            // Clamped before the comparison below, so a report of 1.2 after 1.0 counts as no
            // change, and the arc can never go past a full circle.
            if (value)
                value = std::clamp(*value, 0.0, 1.0);
            // The control is synced again on refreshes that have nothing to do with progress; an
            // equal value, including none after none, costs no repaint.
            if (value == _value)
                return;
            _value = value;
            // Must follow the assignment, since syncTimer() decides from _value: the first report
            // stops the turning, and going back to none starts it again.
            syncTimer();
            update();
        }
        std::optional<double> value() const { return _value; }

    protected:
        // A ring that becomes visible without a value starts turning here; set() alone could not
        // start it while it was hidden.
        void showEvent(QShowEvent *e) override
        {
            KitWidget::showEvent(e);
            syncTimer();
        }
        // isVisible() is already false when this event arrives, so syncTimer() stops the timer.
        void hideEvent(QHideEvent *e) override
        {
            KitWidget::hideEvent(e);
            syncTimer();
        }
        // A tick only asks for a repaint. The angle comes from the clock at paint time, so late or
        // merged ticks do not slow the spinner down.
        void timerEvent(QTimerEvent *) override { update(); }
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing, true);
            const AppColors c = colors();
            const double stroke = 3;
            // The pen is centred on the outline, so the box is inset by half the stroke to keep
            // the painted ring within 24 pixels. At 40 by 48 its left is 8 + 1.5 = 9.5, its top 12
            // + 1.5 = 13.5 and its side 21.
            const QRectF box((width() - ring) / 2.0 + stroke / 2, (height() - ring) / 2.0 + stroke / 2, ring - stroke,
                             ring - stroke);
            if (!_value) {
                // The clock is invalid until the timer has first started; a paint before that
                // shows the spinner at its starting position.
                spinner::paint(p, box, c.accent, stroke, _clock.isValid() ? _clock.elapsed() : 0);
                return;
            }
            p.setPen(QPen(c.line, stroke));
            p.drawEllipse(box);
            p.setPen(QPen(c.accent, stroke, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
            // 90 * 16 therefore starts at the top and the negative span runs clockwise: a progress
            // of 0.25 gives -1440, a quarter turn to three o'clock.
            p.drawArc(box, 90 * 16, -int(std::lround(*_value * 360 * 16)));
        }

    private:
        // Brings the timer in line with the present state and may be called at any time: nothing
        // happens when it already runs, or is already stopped, as it should.
        void syncTimer()
        {
            const bool turning = isVisible() && !_value;
            if (turning && !_timer) {
                // Restarted with every new timer, so each spell of turning begins from the same
                // position.
                _clock.start();
                _timer = startTimer(spinner::frameMs);
            } else if (!turning && _timer) {
                killTimer(_timer);
                // Zero means no timer is running; without this reset the ring could never start
                // turning again.
                _timer = 0;
            }
        }
        // None means that no progress is known, which is not the same as 0.0: none turns, 0.0
        // shows the empty track.
        std::optional<double> _value;
        int _timer = 0;
        QElapsedTimer _clock;
    };

    IconButton *_transcribe;
    IconButton *_show;
    RingView *_progress;
};

namespace {

// Completes at once when the recording object is gone or nothing is playing. The pointer is taken
// by value so that it lives in the coroutine's own frame while the pause is awaited.
QCoro::Task<void> pauseIfPlaying(QPointer<ClassRecording> recording)
{
    if (recording && recording->_playerStatus().playing) {
        QCoro::Task<void> pausing = recording->_pause();
        co_await std::move(pausing);
    }
}

// One transcript line of the sheet: its time in the accent colour and its
// words as they were heard.
class TranscriptRow : public KitWidget {
public:
    // The line is read only during construction, so the row keeps no reference to it.
    TranscriptRow(const TranscriptLine &line)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(12);
        auto *time = new shell_parts::PlainText(audio_service::formatAudioTime(line.startMs), AppType::labelLarge(),
                                                Qt::AlignLeft, ColorRole::accent);
        // A fixed width makes the words of all rows start at the same x, whatever the length of
        // the time; both labels are aligned to the top, or fill the row, when the words wrap.
        time->setFixedWidth(56);
        row->addWidget(time, 0, Qt::AlignTop);
        row->addWidget(new shell_parts::PlainText(line.text, AppType::bodyMedium()), 1);
    }
};

// What the transcript sheet closes with besides a line's moment.
constexpr qint64 makePage = -1;
// The sheet returns a single number for all its outcomes. Moments are never negative there,
// because the rows clamp them to 0, so the negative values stay free for actions; a new action
// needs another negative value.
constexpr qint64 makeClassNotes = -2;
constexpr qint64 completeNotes = -3;

} // namespace

// ---- the controls -----------------------------------------------------------------------

void EditorScreen::setSpeechServices(Dictate dictate, TranscriptionService *transcription)
{
    // The transcription service is kept as a plain pointer and is not owned here, so it has to
    // outlive its use by the screen. Passing null goes back to the shared instance.
    _dictate = std::move(dictate);
    _transcription = transcription;
}

// Resolved on each call, so a service set later is used from the next transcription on; one
// already running keeps the service it was given.
TranscriptionService &EditorScreen::transcription() const
{
    return _transcription ? *_transcription : TranscriptionService::instance();
}

// Needs the tool bar and the player bar to exist. The callbacks hold the screen through a QPointer
// and do nothing once it is gone; the tasks they start are not awaited, so each coroutine must
// guard itself against the screen closing.
void EditorScreen::buildSpeechControls()
{
    QPointer<EditorScreen> self(this);
    _pageTextButton = new ToolbarButton(QStringLiteral("keyboard"), QStringLiteral("Notas de texto y dictado"), [self] {
        if (self)
            self->_editPageText();
    });
    _pageTextButton->setObjectName(QStringLiteral("toolbar-page-text"));
    _toolbar->pageTextSlot()->addWidget(_pageTextButton);
    // Dictation can always be offered here: the speech engine ships with the
    // program. A speaking head, not a microphone: the record control beside
    // it is the microphone.
    _dictateButton = new ToolbarButton(QStringLiteral("record_voice_over"), QStringLiteral("Dictar en la página"),
                                       [self] {
                                           if (self)
                                               (void)self->_dictatePage();
                                       });
    _dictateButton->setObjectName(QStringLiteral("toolbar-dictate"));
    _toolbar->dictationSlot()->addWidget(_dictateButton);
    // Keyboard focus scrolls them into view like the bar's own controls.
    _pageTextButton->installEventFilter(_toolbar);
    _dictateButton->installEventFilter(_toolbar);

    // Both callbacks look up the player's recording at the moment of the tap, not when the control
    // is built, and the coroutines take it by value, so choosing another recording meanwhile does
    // not change the one being handled.
    _transcribeControl = new TranscribeControl(
        [self] {
            if (self && self->_classRecording->_playerRecording())
                (void)self->_transcribe(*self->_classRecording->_playerRecording());
        },
        [self] {
            if (self && self->_classRecording->_playerRecording())
                (void)self->_showTranscript(*self->_classRecording->_playerRecording());
        });
    _playerBar->setExtraControl(_transcribeControl);
}

// Derives every speech control from the screen's state and keeps none of its own. Text mode cannot
// be toggled during dictation, because the page text button is disabled until the dictation ends.
void EditorScreen::syncSpeechControls()
{
    _pageTextButton->setSelected(_textMode);
    _pageTextButton->setEnabled(!_dictating);
    _dictateButton->setVisible(_textMode);
    _dictateButton->setEnabled(!_dictating);
    const auto &chosen = _classRecording->_playerRecording();
    // The transcript is read from the notebook's recording with the same id, not from the
    // player's, so new lines are noticed. A recording no longer in the notebook counts as one
    // without lines.
    const AudioRecording *recording = chosen ? recording_lookup::find(*_notebook, chosen->id) : nullptr;
    _transcribeControl->sync(_transcribing, _transcribeProgress, recording && !recording->transcript.empty());
}

// ---- text mode and dictation ------------------------------------------------------------

void EditorScreen::_editPageText()
{
    setState([this] {
        _textMode = !_textMode;
        _activeBoxId.reset();
        _inkToText = false;
        _panMode = false;
        // The flag is raised just around setText(), marking this as a load of the page's stored
        // text and not as typing. Lowering it late would make real typing look like a load.
        _syncingText = true;
        _textController->setText(_page->recognizedText);
        _syncingText = false;
    });
    if (_textMode) {
        // The field exists after a refresh; it takes the keyboard at once,
        // in a view where what is typed reads well.
        refresh();
        // Still checked after the refresh, since the field is created by it and not by this
        // method.
        if (_textField) {
            _textField->setFocus();
            _zoomForTyping();
        }
    } else if (_textField) {
        _textField->clearFocus();
    }
}

// Collects the page, its text and the insertion range, then hands the work to
// page_speech::dictateIntoPage with hooks through which it reaches the screen. The hooks outlast
// suspension, so each one checks that the screen still exists.
QCoro::Task<void> EditorScreen::_dictatePage()
{
    if (_dictating)
        co_return;
    // Held by its shared pointer, so the target stays the same page when _page changes during the
    // dictation.
    const NotePagePtr page = _page;
    if (!_textMode)
        _editPageText();
    // The text and selection as they are now; the words go there even when the
    // page is switched while the microphone listens.
    const QString text = _textController->text();
    // -1 for both tells the dictation that there is no cursor to go by. Without a selection start
    // and end are equal; with characters 5 to 9 selected they are 5 and 9.
    int start = -1, end = -1;
    if (_textField) {
        const QTextCursor cursor = _textField->textCursor();
        start = cursor.selectionStart();
        end = cursor.selectionEnd();
    }
    QPointer<EditorScreen> self(this);
    page_speech::DictationHooks hooks;
    hooks.open = [self] { return self && !self->_closing; };
    // Returns the page shown at the time of the call, which may differ by then from the page where
    // the dictation began.
    hooks.currentPage = [self] { return self ? self->_page : NotePagePtr(); };
    hooks.setDictating = [self](bool on) {
        if (self)
            self->setState([&] { self->_dictating = on; });
    };
    hooks.setFieldText = [self](const QString &value, int cursorAt) {
        if (!self)
            return;
        // Covers both the controller and the field, so neither of the two programmatic changes is
        // taken for typing.
        self->_syncingText = true;
        self->_textController->setText(value);
        if (QTextEdit *field = self->_textField) {
            // setPlainText() discards the field's undo history and line formats, so it is skipped
            // when the field already shows the value; when it does run, the line heights have to
            // be fitted again.
            if (field->toPlainText() != value) {
                field->setPlainText(value);
                self->_fitTextLines();
            }
            QTextCursor cursor = field->textCursor();
            // QTextCursor ignores a position outside the document, so it is clamped first: 12 in a
            // text of 10 characters becomes 10, its end.
            cursor.setPosition(std::clamp(cursorAt, 0, int(value.size())));
            field->setTextCursor(cursor);
        }
        self->_syncingText = false;
    };
    // The speech service's own sentences are rows of the English table too,
    // so every message is shown in the app's language.
    hooks.showMessage = [self](const QString &message, bool) {
        if (self)
            self->_showMessage(message);
    };
    QCoro::Task<void> dictation = page_speech::dictateIntoPage(_controller, page, text, start, end,
                                                               _controller.library().appLanguage, std::move(hooks),
                                                               _dictate);
    // No member is touched after this point, since the screen may have been destroyed while the
    // dictation was awaited.
    co_await std::move(dictation);
}

// ---- transcription ----------------------------------------------------------------------

QCoro::Task<void> EditorScreen::_transcribe(AudioRecording recording)
{
    // One transcription at a time, also while the first one is still asking
    // whether the language can be transcribed.
    if (_transcribeBusy || _transcribing)
        co_return;
    // Set before the first suspension, which closes the gap until the service reports through
    // setTranscribing. _transcribing alone drives the ring, so nothing turns while the language is
    // still being checked.
    _transcribeBusy = true;
    QPointer<EditorScreen> self(this);
    page_speech::TranscriptionHooks hooks;
    hooks.open = [self] { return self && !self->_closing; };
    // Holds the class recording itself and not the screen, because pauseIfPlaying() needs nothing
    // else and copes with a null pointer.
    hooks.pauseIfPlaying = [recording = QPointer<ClassRecording>(_classRecording)] {
        return pauseIfPlaying(recording);
    };
    hooks.setTranscribing = [self](bool on) {
        if (self)
            self->setState([&] { self->_transcribing = on; });
    };
    hooks.setProgress = [self](std::optional<double> progress) {
        if (self)
            self->setState([&] { self->_transcribeProgress = progress; });
    };
    hooks.showMessage = [self](const QString &message) {
        if (self)
            self->_showMessage(message);
    };
    // Only the id is passed on; the recording is identified in the notebook by it and not by this
    // coroutine's copy.
    QCoro::Task<void> transcribing = page_speech::transcribeRecording(_controller, _notebook, recording.id,
                                                                      transcription(), std::move(hooks));
    try {
        co_await std::move(transcribing);
    } catch (const std::exception &) {
        // Failures the service does not describe are not shown.
    }
    // Reached after success and after a caught failure alike, so another transcription can start;
    // skipped when the screen is gone, because the flag is its member.
    if (self)
        _transcribeBusy = false;
}

QCoro::Task<void> EditorScreen::_showTranscript(AudioRecording recording)
{
    QPointer<EditorScreen> self(this);
    // The caller's copy may be older than the notebook's recording, so the present one is
    // preferred; the copy still serves when the id is not found.
    if (const AudioRecording *now = recording_lookup::find(*_notebook, recording.id))
        recording = *now;
    // Copied into the builder, so the sheet's rows stay as they were opened even if the transcript
    // is replaced meanwhile.
    const std::vector<TranscriptLine> lines = recording.transcript;
    std::function<QWidget *(QWidget *)> builder = [lines](QWidget *sheet) -> QWidget * {
        QPointer<QWidget> sheetView(sheet);
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("transcript-sheet"));
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(8, 0, 8, 12);
        column->setSpacing(0);
        auto *header = new SectionHeader(QStringLiteral("Transcripción"), QString(),
                                         QStringLiteral("Crear página con el texto"), [sheetView] {
                                             if (sheetView)
                                                 core::closeOverlay(sheetView, makePage);
                                         });
        header->setContentsMargins(12, 0, 12, 0);
        if (header->actionButton())
            header->actionButton()->setObjectName(QStringLiteral("transcript-make-page"));
        column->addWidget(header);
        TextStyle small = AppType::bodySmall();
        small.font.setPixelSize(12);
        auto *note = new AppText(
            QStringLiteral("Generada en el dispositivo; puede tener errores. Toca una línea para escucharla."), small);
        note->setObjectName(QStringLiteral("transcript-note"));
        note->setColorRole(ColorRole::inkSoft);
        auto *noteRow = new QHBoxLayout;
        noteRow->setContentsMargins(12, 4, 12, 0);
        noteRow->addWidget(note);
        column->addLayout(noteRow);
        column->addSpacing(12);

        auto *tools = new QWidget;
        auto *toolRow = new FlowLayout(12, 8, tools);
        toolRow->setContentsMargins(12, 0, 12, 12);
        // Makes one button that closes the sheet with the given result. The helper captures by
        // reference but is used only inside the builder; the button's own callback holds copies,
        // since it runs after the builder has returned.
        const auto tool = [&](const char *name, const QString &label, const QString &icon, qint64 result) {
            auto *button = new AppButton(AppButton::Fields{label,
                                                           [sheetView, result] {
                                                               if (sheetView)
                                                                   core::closeOverlay(sheetView, result);
                                                           },
                                                           icon, false, AppButtonVariant::tonal});
            button->setObjectName(QLatin1String(name));
            toolRow->addWidget(button);
        };
        tool("transcript-class-notes", QStringLiteral("Apuntes de clase con IA"), QStringLiteral("auto_awesome"),
             makeClassNotes);
        tool("transcript-complete-notes", QStringLiteral("Completar mis apuntes"), QStringLiteral("checklist"),
             completeNotes);
        column->addWidget(tools);

        auto *list = new QWidget;
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            auto *tap = new Pressable(new TranscriptRow(lines[i]));
            tap->setObjectName(QStringLiteral("transcript-line-%1").arg(i));
            tap->setSemanticLabel(lines[i].text);
            // Clamping keeps a line's moment apart from the action values: a line starting at -1
            // would otherwise close the sheet as makePage; it becomes 0 and plays from the
            // beginning.
            tap->setOnTap([sheetView, t = std::max<qint64>(lines[i].startMs, 0)] {
                if (sheetView)
                    core::closeOverlay(sheetView, t);
            });
            rows->addWidget(tap);
        }
        rows->addStretch();
        column->addWidget(panel::listScrollArea(list, 360), 1);
        return content;
    };
    QCoro::Task<std::optional<qint64>> sheet = core::showAppSheet<qint64>(this, std::move(builder));
    // None when the sheet is dismissed without a choice. The screen may also have closed
    // meanwhile, so self is checked before any member is used.
    const std::optional<qint64> chosen = co_await std::move(sheet);
    if (!self || self->_closing || !chosen)
        co_return;
    // Looked up again because the recording may have been removed or changed while the sheet was
    // open; the actions then work on its present lines.
    const AudioRecording *now = recording_lookup::find(*_notebook, recording.id);
    if (!now)
        co_return;
    if (*chosen == makePage) {
        _transcriptPage(*now);
    } else if (*chosen == makeClassNotes || *chosen == completeNotes) {
        // A copy, because the pointer leads into the notebook's recordings and may not stay valid
        // across the wait below.
        const AudioRecording used = *now;
        QCoro::Task<NotePagePtr> making =
            *chosen == makeClassNotes
                ? class_notes::makeClassNotes(this, &_controller, _notebook, _page, used,
                                              ClassRecording::_recordingLabel(used))
                : class_notes::completeNotes(this, &_controller, _notebook, _page, used);
        const NotePagePtr made = co_await std::move(making);
        // A null page means that no notes were made, and the page shown stays. The screen is
        // checked once more, because making the notes suspends this coroutine too.
        if (made && self && !self->_closing)
            _select(made);
    } else {
        (void)_classRecording->_play(*now, *chosen);
    }
}

void EditorScreen::_transcriptPage(const AudioRecording &recording)
{
    // The page is added to the notebook before it is selected, so _select() switches to a page the
    // notebook already holds.
    const NotePagePtr page = page_speech::addTranscriptPage(_controller, *_notebook, recording,
                                                            ClassRecording::_recordingLabel(recording));
    _select(page);
}
