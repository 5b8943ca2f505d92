/*
 * Puts recognised speech into pages and recordings. dictateIntoPage listens once, merges the words
 * with insertDictation and stores the text through the controller. transcribeRecording checks for
 * a recogniser, pauses playback, runs the service and stores the lines, which addTranscriptPage
 * can later lay out as a page. Both coroutines may outlast the editor, so after a wait they ask
 * hooks.open() before they touch its state.
 */
#include "page_speech.h"

#include "audio_service.h"
#include "controller.h"
#include "core/errors.h"
#include "recognition_service.h"
#include "recording_lookup.h"
#include "transcription_service.h"
#include "windows/platform_advice.h"

#include <algorithm>

namespace page_speech {

Insertion insertDictation(const QString &text, int selectionStart, int selectionEnd, const QString &spoken)
{
    const int length = int(text.size());
    int start = selectionStart, end = selectionEnd;
    if (start < 0 || end < 0)
        start = end = length;
    // A selection made backwards, or one that ran past a text changed since.
    start = std::clamp(start, 0, length);
    // Both ends are clamped before the swap, so the indexing below stays inside the text.
    end = std::clamp(end, 0, length);
    if (end < start)
        std::swap(start, end);

    static const QString closing = QStringLiteral(".,;:!?");
    const QString prefix = start < 1 || text.at(start - 1).isSpace() ? QString() : QStringLiteral(" ");
    const QString suffix =
        end < length && !text.at(end).isSpace() && !closing.contains(text.at(end)) ? QStringLiteral(" ") : QString();
    // With "Hola mundo", the cursor at 4 and "querido" spoken, the prefix is a blank and the
    // suffix empty, as a blank already follows. The result is "Hola querido mundo" with the cursor
    // at 4 + 8 = 12.
    const QString inserted = prefix + spoken.trimmed() + suffix;
    return Insertion{text.left(start) + inserted + text.mid(end), start + int(inserted.size())};
}

// Page, text, language and hooks are taken by value so that they live in the coroutine across the
// wait. The controller is only referenced and must outlive it.
QCoro::Task<void> dictateIntoPage(NotesController &controller, NotePagePtr page, QString text, int selectionStart,
                                  int selectionEnd, QString language, DictationHooks hooks, Dictate dictate)
{
    if (!dictate)
        dictate = [](QString lang) { return recognition_service::dictate(std::move(lang)); };
    hooks.setDictating(true);
    try {
        // Called inside the try, so a recogniser that throws on starting is reported like one that
        // fails while listening.
        auto listening = dictate(language);
        const QString spoken = co_await std::move(listening);
        if (hooks.open() && !spoken.trimmed().isEmpty()) {
            const Insertion result = insertDictation(text, selectionStart, selectionEnd, spoken);
            controller.updateText(*page, result.text);
            // The user may have turned to another page while speaking. The words still go to the
            // page where dictation began, but the field on screen is left alone.
            if (hooks.currentPage() == page)
                hooks.setFieldText(result.text, result.cursor);
        }
    } catch (const PlatformError &e) {
        if (hooks.open())
            hooks.showMessage(e.message().isEmpty() ? QStringLiteral("No se pudo dictar.") : e.message(),
                              e.message().isEmpty());
    } catch (const std::exception &) {
        if (hooks.open())
            hooks.showMessage(QStringLiteral("El dictado necesita un servicio de voz de Android."), true);
    }
    // Both handlers fall through to here, so the dictating state ends after a failure too.
    if (hooks.open())
        hooks.setDictating(false);
}

QString transcriptText(const std::vector<TranscriptLine> &lines)
{
    QStringList out;
    out.reserve(qsizetype(lines.size()));
    for (const TranscriptLine &line : lines)
        out << u'[' + audio_service::formatAudioTime(line.startMs) + QStringLiteral("] ") + line.text;
    // join puts line feeds only between lines, so the text has none at its end, and no lines give
    // an empty text.
    return out.join(u'\n');
}

QString transcriptTitle(const QString &appLanguage, const QString &recordingLabel)
{
    return (appLanguage == QStringLiteral("en") ? QStringLiteral("Transcript") : QStringLiteral("Transcripción")) +
           u' ' + recordingLabel;
}

NotePagePtr addTranscriptPage(NotesController &controller, Notebook &notebook, const AudioRecording &recording,
                              const QString &recordingLabel)
{
    NotePagePtr page = controller.addPage(notebook);
    page->title = transcriptTitle(controller.library().appLanguage, recordingLabel);
    page->recognizedText = transcriptText(recording.transcript);
    // Must follow the assignments, which write to the page directly without the controller taking
    // part.
    controller.changed(*page);
    return page;
}

QCoro::Task<void> transcribeRecording(NotesController &controller, NotebookPtr notebook, QString recordingId,
                                      TranscriptionService &service, TranscriptionHooks hooks)
{
    const AudioRecording *recording = recording_lookup::find(*notebook, recordingId);
    if (!recording)
        co_return;
    // The file name is copied because the recording pointer could dangle if the notebook's
    // recordings change during a wait. Later steps use the id instead.
    const QString file = recording->file;
    auto asking = service.available(controller.library().appLanguage);
    const TranscriptionAvailability answer = co_await std::move(asking);
    if (!hooks.open())
        co_return;
    if (answer.status != QStringLiteral("ready")) {
        hooks.showMessage(platform_advice::noRecognizer());
        co_return;
    }
    try {
        auto pausing = hooks.pauseIfPlaying();
        co_await std::move(pausing);
    } catch (const std::exception &) {
        // A player that cannot pause does not keep the recording from being transcribed.
    }
    if (!hooks.open())
        co_return;
    // Set only after the last early return, so each path from here on reaches the reset at the
    // end.
    hooks.setTranscribing(true);
    hooks.setProgress(std::nullopt);
    try {
        // The progress callback gets its own copies of these two hooks, so it holds no reference
        // into this coroutine.
        std::function<bool()> open = hooks.open;
        std::function<void(std::optional<double>)> setProgress = hooks.setProgress;
        auto transcribing = service.transcribe(file, answer.tag, [open, setProgress](qint64 done, qint64 total) {
            // A total of zero is skipped to avoid dividing by it. 30 of 120 reports 0.25, and a
            // count past the total stays at 1.
            if (open() && total > 0)
                setProgress(std::clamp(double(done) / double(total), 0.0, 1.0));
        });
        std::vector<TranscriptLine> lines = co_await std::move(transcribing);
        // Read before the lines are moved away, since the message below depends on it.
        const bool empty = lines.empty();
        // Comes before the check for an open editor, so closing it does not lose the transcript.
        controller.setTranscript(*notebook, recordingId, std::move(lines));
        if (hooks.open())
            hooks.showMessage(empty ? QStringLiteral("No se reconoció voz en la grabación.")
                                    : QStringLiteral("Transcripción lista."));
    } catch (const PlatformError &e) {
        if (hooks.open())
            hooks.showMessage(e.message().isEmpty() ? QStringLiteral("No se pudo transcribir la grabación.")
                                                    : e.message());
    } catch (const std::exception &) {
        // Not the service's own failure: nothing the user can act on.
    }
    if (hooks.open())
        hooks.setTranscribing(false);
}

} // namespace page_speech
