/*
 * Runs recording and playback of class audio for one notebook, holding the state an editor shows
 * and emitting changed() when it moves. A recording is running from the moment _toggle sets _name
 * and _start until they are cleared, and whoever takes them owes the service one stop(). Playback
 * lives in _player, _listen and _status. Both feed one clock, which _syncClock switches on or off
 * after state changes. The object can be destroyed during a co_await, so coroutines copy what they
 * need beforehand and test a QPointer afterwards; an unfinished recording passes to finishOrphan.
 */
#include "screens/editor/class_recording.h"

#include "app_language.h"
#include "controller.h"
#include "core/errors.h"
#include "core/timers.h"
#include "recording_lookup.h"
#include "recording_playback.h"
#include "trash.h"
#include "ui/components/app_button.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_text.h"
#include "ui/overlay_host.h"

#include <QLocale>
#include <QWidget>

#include <algorithm>

namespace {

// One flag for the whole process, shared by all ClassRecording objects: after one acceptance the
// notice is not shown again until setConsented(false) or a restart.
bool consent = false;

const QString kEmpty = QStringLiteral("La grabación estaba vacía y no se guardó.");

// The sentence a failure carries for the user, or the fallback.
QString sentenceOf(std::exception_ptr failure, const QString &fallback)
{
    // Rethrowing lets the catch clauses sort the stored exception by type. An empty message counts
    // as none, so the user does not get a blank notice.
    try {
        std::rethrow_exception(failure);
    } catch (const FormatError &e) {
        return e.message().isEmpty() ? fallback : e.message();
    } catch (const ArgumentError &e) {
        return e.message().isEmpty() ? fallback : e.message();
    } catch (const PlatformError &e) {
        return e.message().isEmpty() ? fallback : e.message();
    } catch (...) {
        return fallback;
    }
}

// Keeps a finished recording in its notebook, or drops it (and its file)
// when it is shorter than the shortest kept. True when kept. Needs nothing of
// the editor, so that a recording still finishes after the editor closed.
bool keepRecording(NotesController &controller, Notebook &notebook, AudioService &audio, const QString &name,
                   const core::DateTime &start, std::optional<qint64> durationMs)
{
    // No duration means that stopping failed, and it is treated like a recording that is too
    // short. The limit itself is kept: only durations below shortestKeptMs are dropped.
    if (!durationMs || *durationMs < recording_playback::shortestKeptMs) {
        // Not awaited: the file goes in the background, and a file that
        // stays is one the next start cleans up.
        [](AudioService &service, QString file) -> QCoro::Task<void> {
            // The service and file name come in as parameters, not captures: the lambda object
            // dies at the end of the statement, while parameters live in the coroutine frame until
            // the deletion ends. The service must outlive that deletion.
            try {
                QCoro::Task<void> deleting = service.deleteRecording(file);
                co_await std::move(deleting);
            } catch (...) {
                // The next start cleans up the file that stays.
            }
        }(audio, name);
        return false;
    }
    AudioRecording recording;
    recording.file = name;
    recording.startedAt = start;
    recording.durationMs = *durationMs;
    controller.addRecording(notebook, std::move(recording));
    return true;
}

// Stops the recording of an editor that is gone and keeps it when long enough.
QCoro::Task<void> finishOrphan(NotesController *controller, NotebookPtr notebook, AudioService *audio, QString name,
                               core::DateTime start)
{
    // Works only on its arguments, since the ClassRecording that started the recording may be
    // gone. The notebook is held through the NotebookPtr copy; the controller and the audio
    // service must outlive the wait for stop().
    std::optional<qint64> duration;
    try {
        QCoro::Task<std::optional<qint64>> stopping = audio->stop();
        duration = co_await std::move(stopping);
    } catch (...) {
        qWarning("recording: the device failed to stop; the recording is not kept");
    }
    // If stop() threw, duration is still empty here and keepRecording drops the recording.
    keepRecording(*controller, *notebook, *audio, name, start, duration);
}

// The recording notice: true only for "Grabar".
QCoro::Task<bool> askConsent(QWidget *context)
{
    auto *text = new AppText(QStringLiteral(
        "Pide permiso a quien da la clase antes de grabar. El audio se guarda solo en esta tablet y no se envía al "
        "compartir. Mantén Velora abierta: si sales de la app, la grabación se detiene y queda guardada."));
    auto *cancel = new AppButton(QStringLiteral("Cancelar"), {}, AppButtonVariant::ghost);
    cancel->setObjectName(QStringLiteral("record-consent-cancel"));
    cancel->setOnPressed([cancel] { core::closeOverlay(cancel, false); });
    auto *record = new AppButton(AppButton::Fields{QStringLiteral("Grabar"), {}, QStringLiteral("mic")});
    record->setObjectName(QStringLiteral("record-consent-accept"));
    record->setOnPressed([record] { core::closeOverlay(record, true); });
    auto *dialog = new AppDialog(QStringLiteral("Grabar la clase"), text, {cancel, record});
    dialog->setObjectName(QStringLiteral("record-consent"));
    QCoro::Task<std::optional<bool>> asking = core::showAppDialog<bool>(context, dialog);
    const std::optional<bool> answer = co_await std::move(asking);
    // Closing the notice without a button gives no value, which counts as a refusal.
    co_return answer.value_or(false);
}

// Pauses playback; a device that fails to pause leaves nothing to do.
QCoro::Task<void> pauseQuietly(AudioService *audio)
{
    try {
        QCoro::Task<void> pausing = audio->pause();
        co_await std::move(pausing);
    } catch (...) {
        // Playback that cannot pause goes on: nothing is lost.
    }
}

} // namespace

ClassRecording::ClassRecording(NotesController &controller, NotebookPtr notebook, Host host, AudioService &audio,
                               QObject *parent)
    : QObject(parent), _controller(controller), _notebook(std::move(notebook)), _host(std::move(host)), _audio(audio),
      _clock(std::make_unique<core::timers::OneShot>())
{
}

ClassRecording::~ClassRecording()
{
    _clock->stop();
    // A destructor cannot wait, so the coroutine is started and left to finish alone. _toggle
    // clears both fields before it stops the device, so a stop already under way is not repeated
    // here; a start still under way has not set them yet and is handled in _toggle.
    if (_name && _start)
        finishOrphan(&_controller, _notebook, &_audio, *_name, *_start);
    if (_listen && _status.playing)
        pauseQuietly(&_audio);
}

bool ClassRecording::consented() { return consent; }

void ClassRecording::setConsented(bool consented) { consent = consented; }

bool ClassRecording::canListen() const { return !_notebook->recordings.empty() && !recording(); }

// Uses the wall clock, which can be set back during a recording: a start at 10000 and a now of
// 9000 would give -1000, so the result is held at 0.
qint64 ClassRecording::elapsedMs() const
{
    if (!_start)
        return 0;
    return std::max<qint64>(core::DateTime::now().millis() - _start->millis(), 0);
}

std::optional<std::pair<qint64, qint64>> ClassRecording::fade() const
{
    // With the player open but paused at 0 there is nothing to fade. After a start or a move the
    // pair holds the playback position as a wall-clock time and the end of the recording: a start
    // at 1000000 and a position of 5000 give 1005000 as the first value.
    if (!_listen || !_player || (!_status.playing && _status.position == 0))
        return std::nullopt;
    return std::pair<qint64, qint64>(_player->startedAt.millis() + _status.position, _player->endedAt().millis());
}

QString ClassRecording::_recordingLabel(const AudioRecording &recording)
{
    // In the formats of the language the application speaks.
    const bool english = app_language::appLanguage().value() == QLatin1String("en");
    return recording_playback::recordingLabel(recording, english ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                                 : QLocale(QLocale::Spanish, QLocale::Spain));
}

void ClassRecording::_message(const QString &text)
{
    // The host's own display comes first, then a snack on its context; with neither, the message
    // is dropped.
    if (_host.showMessage)
        _host.showMessage(text);
    else if (_host.context)
        core::showAppSnack(_host.context, text);
}

QCoro::Task<void> ClassRecording::_toggleRecording()
{
    // A second tap while the first is still on its way is not a second start.
    if (_toggling)
        co_return;
    // The flag covers the whole toggle, including the wait for the consent notice and for the
    // device, so taps during these are ignored.
    _toggling = true;
    QPointer<ClassRecording> self(this);
    QCoro::Task<void> toggling = _toggle();
    co_await std::move(toggling);
    if (self)
        _toggling = false;
}

QCoro::Task<void> ClassRecording::_toggle()
{
    QPointer<ClassRecording> self(this);
    if (recording()) {
        // The fields go first: the editor may close while the service
        // stops, and the recording must be kept once, not stopped twice.
        const QString name = *_name;
        const core::DateTime start = *_start;
        _name.reset();
        _start.reset();
        // Locals stand in for the members during the wait, because this may be gone when stop()
        // returns.
        NotesController &controller = _controller;
        const NotebookPtr notebook = _notebook;
        AudioService &audio = _audio;
        std::optional<qint64> duration;
        try {
            QCoro::Task<std::optional<qint64>> stopping = audio.stop();
            duration = co_await std::move(stopping);
        } catch (...) {
            qWarning("recording: the device failed to stop; the recording is not kept");
        }
        // Runs before the check of self: the recording belongs in the notebook even if the editor
        // closed while the device was stopping.
        const bool kept = keepRecording(controller, *notebook, audio, name, start, duration);
        if (!self)
            co_return;
        if (!kept)
            _message(kEmpty);
        _syncClock();
        emit changed();
        co_return;
    }

    // A refusal leaves consent false, so the next tap shows the notice again.
    if (!consent) {
        if (!_host.context)
            co_return;
        QCoro::Task<bool> asking = askConsent(_host.context);
        const bool yes = co_await std::move(asking);
        if (!yes || !self)
            co_return;
        consent = true;
    }

    // Playback is paused before the device starts recording. _pause swallows device failures, so a
    // failed pause does not block the recording.
    if (_listen && _status.playing) {
        QCoro::Task<void> pausing = _pause();
        co_await std::move(pausing);
        if (!self)
            co_return;
    }

    const QString name = QStringLiteral("rec-") + models::newId() + QStringLiteral(".wav");
    // The page is read before the device starts, so the owner names the page open at that moment
    // even if the user turns it during the wait. Without a pageId callback it is empty.
    RecordingOwner owner{_notebook->id, _host.pageId ? _host.pageId() : QString()};
    NotesController &controller = _controller;
    const NotebookPtr notebook = _notebook;
    AudioService &audio = _audio;
    qint64 startedAt = 0;
    // (No co_return inside a handler: g++ 12 then destroys the try block's
    // locals a second time.)
    bool failed = false;
    try {
        QCoro::Task<qint64> starting = audio.start(name, owner);
        startedAt = co_await std::move(starting);
    } catch (...) {
        if (self)
            _message(sentenceOf(std::current_exception(), QStringLiteral("No se pudo empezar a grabar.")));
        failed = true;
    }
    if (failed)
        co_return;
    // The service reports its start in milliseconds and fromMicros wants microseconds: 1500
    // becomes 1500000. Using this time rather than that of the tap leaves the device's start-up
    // delay out of the recording.
    const core::DateTime start = core::DateTime::fromMicros(startedAt * 1000);
    if (!self) {
        // The editor closed while the device started: what little was
        // recorded is stopped at once (and normally dropped as too short).
        QCoro::Task<void> finishing = finishOrphan(&controller, notebook, &audio, name, start);
        co_await std::move(finishing);
        co_return;
    }
    // The state changes only once the device has started, so a failed start has nothing to undo.
    // The player closes, but _player stays and is the first choice when it is opened again.
    _name = name;
    _start = start;
    _listen = false;
    _status = PlaybackStatus{};
    _syncClock();
    emit changed();
}

QCoro::Task<void> ClassRecording::_toggleListening()
{
    // Read before _listen flips; afterwards the expression would be false for a player being
    // closed while it plays.
    const bool wasPlaying = _listen && _status.playing;
    _listen = !_listen;
    if (_listen) {
        // The earlier choice is looked up by id, which picks up changes made in the notebook since
        // it was copied. If it is no longer there, the last recording is taken.
        const AudioRecording *chosen = _player ? recording_lookup::find(*_notebook, _player->id) : nullptr;
        if (!chosen && !_notebook->recordings.empty())
            chosen = &_notebook->recordings.back();
        if (chosen)
            _player = *chosen;
        else
            _player.reset();
        _status = PlaybackStatus{_player ? _player->durationMs : 0, false, 0};
        if (_host.playerOpened)
            _host.playerOpened();
    }
    // Announced before the pause, so the player can disappear without waiting for the device.
    emit changed();
    if (wasPlaying) {
        QCoro::Task<void> pausing = _pause();
        co_await std::move(pausing);
    } else {
        _syncClock();
    }
}

QCoro::Task<void> ClassRecording::_play(AudioRecording recording, qint64 positionMs)
{
    QPointer<ClassRecording> self(this);
    bool failed = false;
    try {
        QCoro::Task<void> playing = _audio.play(recording.file, positionMs);
        co_await std::move(playing);
    } catch (...) {
        if (self)
            _message(sentenceOf(std::current_exception(), QStringLiteral("No se pudo reproducir la grabación.")));
        failed = true;
    }
    if (failed)
        co_return;
    if (!self)
        co_return;
    // The duration is read before recording is moved from. Until play() has succeeded, _player and
    // _status keep their old values, so a failed start leaves the display as it was.
    const qint64 duration = recording.durationMs;
    _player = std::move(recording);
    _status = PlaybackStatus{duration, true, positionMs};
    _syncClock();
    emit changed();
}

QCoro::Task<void> ClassRecording::_pause()
{
    QPointer<ClassRecording> self(this);
    QCoro::Task<void> pausing = pauseQuietly(&_audio);
    co_await std::move(pausing);
    if (!self)
        co_return;
    // Only the playing flag changes; the position stays, so playback can resume from there.
    _status.playing = false;
    _syncClock();
    emit changed();
}

QCoro::Task<void> ClassRecording::_choose(AudioRecording recording)
{
    QPointer<ClassRecording> self(this);
    if (_status.playing) {
        QCoro::Task<void> pausing = pauseQuietly(&_audio);
        co_await std::move(pausing);
        if (!self)
            co_return;
    }
    // A chosen recording waits at 0 and does not start by itself. The status is filled first
    // because the next line moves recording away.
    _status = PlaybackStatus{recording.durationMs, false, 0};
    _player = std::move(recording);
    _syncClock();
    emit changed();
}

QCoro::Task<void> ClassRecording::_seek(qint64 positionMs, bool seekDone)
{
    // The position follows each call at once, but the device is restarted only when seekDone is
    // set and playback is running, so a drag does not start it at each step. While paused, only
    // the stored position changes.
    _status.position = positionMs;
    emit changed();
    if (seekDone && _status.playing && _player) {
        AudioRecording recording = *_player;
        QCoro::Task<void> playing = _play(std::move(recording), positionMs);
        co_await std::move(playing);
    }
}

bool ClassRecording::_shouldTick() const { return recording() || (_listen && _status.playing); }

// Can be called after any state change: if the answer is the same as before it returns, so calls
// from within a tick do not restart the running interval.
void ClassRecording::_syncClock()
{
    const bool run = _shouldTick();
    if (run == _clockOn)
        return;
    _clockOn = run;
    if (run)
        _armClock();
    else
        _clock->stop();
}

void ClassRecording::_armClock()
{
    // Periodic: armed again before each step, which may stop it. The timer
    // belongs to this object, so it never fires after it.
    _clock->start(clockMs, [this] {
        if (!_clockOn)
            return;
        // Arming comes before _tick because _tick may find nothing left to follow and stop the
        // clock; the other way round, this call would start it again.
        _armClock();
        _tick();
    });
}

QCoro::Task<void> ClassRecording::_tick()
{
    QPointer<ClassRecording> self(this);
    if (_listen && _status.playing) {
        // A slow device must not pile status calls up behind each other.
        if (_ticking)
            co_return;
        _ticking = true;
        PlaybackStatus status;
        bool failed = false;
        try {
            QCoro::Task<PlaybackStatus> asking = _audio.status();
            status = co_await std::move(asking);
        } catch (...) {
            // Cleared on failure too, so that the next tick asks the device again instead of being
            // turned away for good.
            if (self)
                _ticking = false;
            failed = true;
        }
        if (failed)
            co_return;
        if (!self)
            co_return;
        _ticking = false;
        // Paused or moved meanwhile: this answer is out of date.
        if (!_listen || !_status.playing)
            co_return;
        // The service's answer replaces the position and the playing flag. When it reports that
        // playback has stopped, _syncClock turns the clock off.
        _status = status;
        _syncClock();
        emit changed();
        co_return;
    }
    if (recording()) {
        // No field changes while recording; the signal is there so that listeners read elapsedMs()
        // again.
        emit changed();
        _syncClock();
        co_return;
    }
    _syncClock();
}

QCoro::Task<void> ClassRecording::_deleteRecording(AudioRecording recording)
{
    if (!_host.confirmDelete || !_host.context)
        co_return;
    QPointer<ClassRecording> self(this);
    QCoro::Task<bool> asking = _host.confirmDelete(_host.context, QStringLiteral("¿Eliminar esta grabación?"),
                                                   QStringLiteral("Irá a la papelera durante 30 días. Tus trazos se conservan."));
    const bool yes = co_await std::move(asking);
    if (!yes || !self)
        co_return;
    // The player is paused before its recording goes to the trash, so the device is not left
    // playing it.
    if (_player && _player->id == recording.id && _status.playing) {
        QCoro::Task<void> pausing = pauseQuietly(&_audio);
        co_await std::move(pausing);
        if (!self)
            co_return;
    }
    // The player's copy was taken when it was chosen: the notebook's own
    // recording (with the transcript added since) is what goes to the trash.
    const AudioRecording *current = recording_lookup::find(*_notebook, recording.id);
    // The recording may have left the notebook while the question was open; then there is nothing
    // to move.
    if (!current)
        co_return;
    const std::optional<json::Object> entry = Trash::trashRecording(_controller, *_notebook, *current);
    if (_host.trashed)
        _host.trashed(entry);
    // The player falls back to the last remaining recording, paused at 0: after deleting C from A,
    // B, C it shows B. With none left it closes.
    if (_notebook->recordings.empty())
        _player.reset();
    else
        _player = _notebook->recordings.back();
    _status = PlaybackStatus{_player ? _player->durationMs : 0, false, 0};
    if (!_player)
        _listen = false;
    _syncClock();
    emit changed();
}

QCoro::Task<void> ClassRecording::_playStroke(InkStroke stroke)
{
    const auto moment = recording_playback::strokeMoment(_notebook->recordings, stroke);
    if (!moment) {
        _message(QStringLiteral("Este trazo no se escribió durante una grabación."));
        co_return;
    }
    // Copied out of the list, which may change while the device starts. The moment gives an index
    // into recordings and a position within that recording, so playback begins where the stroke
    // was written.
    AudioRecording recording = _notebook->recordings[moment->recording];
    const qint64 position = moment->positionMs;
    QCoro::Task<void> playing = _play(std::move(recording), position);
    co_await std::move(playing);
}
