#pragma once

#include "models.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class NotesController;
class TranscriptionService;

// Speech turned into page text in the note editor: the transcription of a
// class recording and dictation into a page's text. The editor owns its state
// and passes hooks; everything here runs on the UI thread.
namespace page_speech {

// ---- dictation ----

// The text after dictation, and where the cursor goes (just after the inserted
// words). The words go over the selection [selectionStart, selectionEnd) in
// UTF-16 units, or at the end of the text when either end is negative. A blank
// goes before them unless they start the text or follow white space, and one
// after them when they end before a character that is neither white space nor
// . , ; : ! ?
struct Insertion {
    QString text;
    int cursor = 0;
    friend bool operator==(const Insertion &, const Insertion &) = default;
};
Insertion insertDictation(const QString &text, int selectionStart, int selectionEnd, const QString &spoken);

struct DictationHooks {
    // Whether the editor is still open.
    std::function<bool()> open;
    // The page shown now.
    std::function<NotePagePtr()> currentPage;
    // Sets the editor's dictating state (the text field read-only while true).
    std::function<void(bool)> setDictating;
    // Puts the text into the page text field with the cursor there.
    std::function<void(const QString &text, int cursor)> setFieldText;
    // A snack message; translate says whether the text goes through the
    // English table (the speech service's own sentences are shown as they are).
    std::function<void(const QString &text, bool translate)> showMessage;
};

// Listens once in the language and puts what was said into the page's text as
// it was when dictation began (text and selection given), stored through the
// controller. The text field follows only while page is still the page shown.
// Nothing said leaves the text as it was. Failures are shown: a platform
// error's own sentence (else "No se pudo dictar."), and for an engine that
// cannot be started "El dictado necesita un servicio de voz de Android.".
using Dictate = std::function<QCoro::Task<QString>(QString language)>;
QCoro::Task<void> dictateIntoPage(NotesController &controller, NotePagePtr page, QString text, int selectionStart,
                                  int selectionEnd, QString language, DictationHooks hooks, Dictate dictate = {});

// ---- transcription ----

// "[m:ss] text" per line, joined by line feeds.
QString transcriptText(const std::vector<TranscriptLine> &lines);
// "Transcript <label>" in English, else "Transcripción <label>".
QString transcriptTitle(const QString &appLanguage, const QString &recordingLabel);

// Adds a last page to the notebook holding the recording's transcript, titled
// after the recording's label, and gives it.
NotePagePtr addTranscriptPage(NotesController &controller, Notebook &notebook, const AudioRecording &recording,
                              const QString &recordingLabel);

struct TranscriptionHooks {
    std::function<bool()> open;
    // Pauses the player when it plays.
    std::function<QCoro::Task<void>()> pauseIfPlaying;
    // The editor's transcribing state and progress (none before the first report).
    std::function<void(bool)> setTranscribing;
    std::function<void(std::optional<double>)> setProgress;
    // A snack message, translated.
    std::function<void(const QString &text)> showMessage;
};

// Transcribes the notebook's recording (found by id) in the library's
// language when a recogniser for it is installed. The lines found replace the
// recording's transcript and are saved, also when the editor closed meanwhile
// (it cancels the service then, which ends with the lines so far).
QCoro::Task<void> transcribeRecording(NotesController &controller, NotebookPtr notebook, QString recordingId,
                                      TranscriptionService &service, TranscriptionHooks hooks);

} // namespace page_speech
