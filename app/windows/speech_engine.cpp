/*
 * Turns each speech job into one child process and returns its handle at once, leaving the caller
 * to read the output and exit code. One engine wraps generated PowerShell scripts, the other
 * passes the job name and its operands to a host program. Neither keeps state between jobs.
 */
#include "windows/speech_engine.h"

#include "core/files.h"
#include "windows/child_process.h"
#include "windows/powershell.h"
#include "windows/speech_scripts.h"

#include <QFileInfo>

SpeechEngine &SpeechEngine::platform()
{
#ifdef Q_OS_WIN
    // Built on the first call and shared by later ones, so callers must not delete it.
    static PowerShellEngine engine;
#else
    static SpeechHostEngine engine;
#endif
    return engine;
}

std::shared_ptr<ChildProcess> PowerShellEngine::speak(const QString &language, const QString &text)
{
    // Only the language goes into the script; the text travels on standard input, so it needs no
    // quoting.
    return PowerShell::instance().start(speech_scripts::speak(language), text);
}

std::shared_ptr<ChildProcess> PowerShellEngine::available(const QString &language)
{
    return PowerShell::instance().start(speech_scripts::availability(language));
}

std::shared_ptr<ChildProcess> PowerShellEngine::transcribe(const QString &language, const QString &wavPath)
{
    return PowerShell::instance().start(speech_scripts::transcription(language, wavPath));
}

std::shared_ptr<ChildProcess> PowerShellEngine::dictate(const QString &language)
{
    return PowerShell::instance().start(speech_scripts::dictation(language));
}

// absolutePath() drops the last path component: an asset folder "/opt/app/assets" gives
// "/opt/app/velora-speech".
SpeechHostEngine::SpeechHostEngine()
    : _program(QFileInfo(core::files::assetDir()).absolutePath() + QStringLiteral("/velora-speech"))
{
}

std::shared_ptr<ChildProcess> SpeechHostEngine::speak(const QString &language, const QString &text)
{
    return ChildProcess::start(_program, {QStringLiteral("speak"), language}, text.toUtf8());
}

std::shared_ptr<ChildProcess> SpeechHostEngine::available(const QString &language)
{
    return ChildProcess::start(_program, {QStringLiteral("available"), language});
}

std::shared_ptr<ChildProcess> SpeechHostEngine::transcribe(const QString &language, const QString &wavPath)
{
    // The host reads its arguments by position and checks their number, so this order must match
    // its main().
    return ChildProcess::start(_program, {QStringLiteral("transcribe"), language, wavPath});
}

std::shared_ptr<ChildProcess> SpeechHostEngine::dictate(const QString &language)
{
    return ChildProcess::start(_program, {QStringLiteral("dictate"), language});
}
