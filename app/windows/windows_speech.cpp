/*
 * Speaks a list of text parts as one utterance in a child process and reports its end through
 * callbacks. The shared pointer _speaking ties the methods together: speak() sets it, stop()
 * empties it before killing the process, and ended() goes on only while it still names the process
 * that finished. A speech that was stopped or replaced therefore calls neither callback.
 */
#include "windows/windows_speech.h"

#include "core/errors.h"
#include "windows/platform_advice.h"
#include "windows/child_process.h"
#include "windows/speech_engine.h"

SpeechService &SpeechService::instance()
{
    static WindowsSpeechService service(SpeechEngine::platform());
    return service;
}

WindowsSpeechService::WindowsSpeechService(SpeechEngine &engine) : _engine(engine) {}

WindowsSpeechService::~WindowsSpeechService() { stop(); }

QCoro::Task<bool> WindowsSpeechService::speak(QStringList parts, QString language)
{
    stop();
    // Blank parts go before the join, so no separator stands beside nothing: "Uno", " " and "Dos"
    // give "Uno", a full stop, an empty line and "Dos".
    parts.removeIf([](const QString &part) { return part.trimmed().isEmpty(); });
    const QString text = parts.join(QStringLiteral(".\n\n"));
    if (text.isEmpty())
        co_return false;
    std::shared_ptr<ChildProcess> process;
    try {
        process = _engine.speak(language, text);
    } catch (const ProcessError &) {
        throw PlatformError(QStringLiteral("speech"),
                            platform_advice::noVoice());
    }
    _speaking = process;
    const ChildProcess *watched = process.get();
    QObject::connect(watched, &ChildProcess::finished, watched, [this, watched] { (void)ended(watched); });
    co_return true;
}

QCoro::Task<void> WindowsSpeechService::ended(const ChildProcess *process)
{
    // A process that was stopped or replaced is no longer the speaking one.
    if (_speaking.get() != process)
        co_return;
    const std::shared_ptr<ChildProcess> ending = std::move(_speaking);
    // Emptied before the callbacks run, so speaking() is already false inside them; the local
    // pointer keeps the process alive across the await.
    _speaking.reset();
    auto exiting = ending->exitCode(); // it has ended: at once
    const int code = co_await std::move(exiting);
    // Without a failure callback, a non-zero exit falls through to _done.
    if (code != 0 && _failed) {
        // The engine's exit code 3 says there is no voice; anything else is
        // the sound output (no device, or one that failed).
        const std::function<void(const QString &)> failed = _failed;
        failed(code == 3 ? platform_advice::noVoice() : platform_advice::noSound());
        co_return;
    }
    if (_done) {
        // Called through a copy, since the callback may replace itself through onDone() while it
        // runs.
        const std::function<void()> done = _done;
        done();
    }
}

void WindowsSpeechService::stop()
{
    const std::shared_ptr<ChildProcess> process = std::move(_speaking);
    _speaking.reset();
    if (process)
        process->kill();
}

void WindowsSpeechService::onDone(std::function<void()> callback) { _done = std::move(callback); }

void WindowsSpeechService::onFailed(std::function<void(const QString &)> callback) { _failed = std::move(callback); }
