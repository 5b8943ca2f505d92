#pragma once

#include "audio_service.h"
#include "core/date_time.h"
#include "models.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class NotesController;
class QWidget;

namespace core::timers {
class OneShot;
}

// The class recording of a notebook open in the editor: recording while the
// user writes, keeping or dropping what was recorded, the player with its
// 250 ms clock, playing from a tapped stroke and moving a recording to the
// trash. The editor owns one per open notebook (as a child of the screen),
// places the controls that recording_controls.h builds over it, hands the
// canvas fade() and, while listening(), _playStroke as its stroke-tap
// callback, and refreshes them on changed().
//
// Every operation runs on the UI thread. After each awaited call the
// controller checks that it still exists; deleting it is closing the
// editor: a recording in progress is stopped and kept when long enough (no
// message), and playback that plays is paused.
class ClassRecording : public QObject {
    Q_OBJECT
public:
    static constexpr int clockMs = 250;

    // What the controller asks of the editor that hosts it.
    struct Host {
        // The view over which dialogs and messages open (the editor screen).
        QWidget *context = nullptr;
        // The page open now: a recording is kept beside the page where it began.
        std::function<QString()> pageId;
        // A message to the user (translated by the callee); a snack message
        // over context when not set.
        std::function<void(const QString &)> showMessage;
        // Confirms a deletion (title, message): true only for "Eliminar".
        // Without it, recordings cannot be moved to the trash from here.
        std::function<QCoro::Task<bool>(QWidget *context, QString title, QString message)> confirmDelete;
        // The player bar opened: the editor leaves pan, text and ink-to-text modes.
        std::function<void()> playerOpened;
        // A recording went to the trash (its trash entry, none when nothing
        // was kept): the editor offers to bring it back.
        std::function<void(const std::optional<json::Object> &entry)> trashed;
    };

    ClassRecording(NotesController &controller, NotebookPtr notebook, Host host,
                   AudioService &audio = AudioService::instance(), QObject *parent = nullptr);
    ~ClassRecording() override;

    // The answer to the recording notice holds for the rest of the run, in
    // every editor.
    static bool consented();
    static void setConsented(bool consented);

    NotesController &controller() const { return _controller; }
    const NotebookPtr &notebook() const { return _notebook; }
    const Host &host() const { return _host; }
    bool canDelete() const { return bool(_host.confirmDelete); }

    // ---- state ----
    const std::optional<QString> &_recordingName() const { return _name; }
    const std::optional<core::DateTime> &_recordingStart() const { return _start; }
    bool recording() const { return _name && _start; }
    bool _listening() const { return _listen; }
    const std::optional<AudioRecording> &_playerRecording() const { return _player; }
    const PlaybackStatus &_playerStatus() const { return _status; }
    bool clockRunning() const { return _clockOn; }
    // The listen control shows: the notebook holds a recording and nothing records.
    bool canListen() const;
    // Milliseconds recorded so far (0 when not recording).
    qint64 elapsedMs() const;
    // The window of ink drawn faded (ms since the epoch), while the player
    // shows a recording that plays or stands past its start.
    std::optional<std::pair<qint64, qint64>> fade() const;
    // A recording's label: "<short date> <hour:minute> · <length>".
    static QString _recordingLabel(const AudioRecording &recording);

    // ---- operations ----
    QCoro::Task<void> _toggleRecording();
    QCoro::Task<void> _toggleListening();
    QCoro::Task<void> _play(AudioRecording recording, qint64 positionMs);
    QCoro::Task<void> _pause();
    // Chooses the player's recording (the player pauses first).
    QCoro::Task<void> _choose(AudioRecording recording);
    // Moves the player to a position (a slider drag); playback follows only
    // when seekDone and playing.
    QCoro::Task<void> _seek(qint64 positionMs, bool seekDone);
    void _syncClock();
    QCoro::Task<void> _tick();
    QCoro::Task<void> _deleteRecording(AudioRecording recording);
    QCoro::Task<void> _playStroke(InkStroke stroke);

signals:
    // Something shown changed: the record and listen controls, the player
    // bar, the fade window.
    void changed();

private:
    QCoro::Task<void> _toggle();
    void _message(const QString &text);
    bool _shouldTick() const;
    void _armClock();

    NotesController &_controller;
    NotebookPtr _notebook;
    Host _host;
    AudioService &_audio;

    std::optional<QString> _name;
    std::optional<core::DateTime> _start;
    bool _listen = false;
    std::optional<AudioRecording> _player;
    PlaybackStatus _status;
    std::unique_ptr<core::timers::OneShot> _clock;
    bool _clockOn = false;
    bool _ticking = false;
    bool _toggling = false;
};
