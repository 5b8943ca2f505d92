#pragma once

#include <QString>

#include <memory>

class ChildProcess;

// Starts the child process that does one speech job. Every job speaks the same
// protocol: reading aloud takes the text on standard input; availability
// writes the recogniser's tag; transcription writes "<start ms>\t<text>" per
// phrase and "#<position ms>" as it advances; dictation writes what was said.
// Exit code 3 means no voice at all (reading aloud) or no recogniser for the
// language. Each start throws ProcessError when the engine cannot be started.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;

    // The engine of this platform: the system's speech classes through
    // PowerShell on Windows, the speech host (espeak-ng and pocketsphinx) elsewhere.
    static SpeechEngine &platform();

    virtual std::shared_ptr<ChildProcess> speak(const QString &language, const QString &text) = 0;
    virtual std::shared_ptr<ChildProcess> available(const QString &language) = 0;
    virtual std::shared_ptr<ChildProcess> transcribe(const QString &language, const QString &wavPath) = 0;
    virtual std::shared_ptr<ChildProcess> dictate(const QString &language) = 0;
};

// The scripts of the Windows speech services, run by PowerShell.
class PowerShellEngine : public SpeechEngine {
public:
    std::shared_ptr<ChildProcess> speak(const QString &language, const QString &text) override;
    std::shared_ptr<ChildProcess> available(const QString &language) override;
    std::shared_ptr<ChildProcess> transcribe(const QString &language, const QString &wavPath) override;
    std::shared_ptr<ChildProcess> dictate(const QString &language) override;
};

// The speech host program "velora-speech" (one job per run).
class SpeechHostEngine : public SpeechEngine {
public:
    // The program beside the application library's asset folder.
    SpeechHostEngine();
    explicit SpeechHostEngine(QString program) : _program(std::move(program)) {}

    std::shared_ptr<ChildProcess> speak(const QString &language, const QString &text) override;
    std::shared_ptr<ChildProcess> available(const QString &language) override;
    std::shared_ptr<ChildProcess> transcribe(const QString &language, const QString &wavPath) override;
    std::shared_ptr<ChildProcess> dictate(const QString &language) override;

private:
    QString _program;
};
