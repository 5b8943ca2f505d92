#pragma once

#include "speech_service.h"

#include <memory>

class ChildProcess;
class SpeechEngine;

// Reads aloud in a child process of the speech engine; a new speech first
// stops the one speaking.
class WindowsSpeechService : public SpeechService {
public:
    explicit WindowsSpeechService(SpeechEngine &engine);
    ~WindowsSpeechService() override;

    QCoro::Task<bool> speak(QStringList parts, QString language) override;
    void stop() override;
    void onDone(std::function<void()> callback) override;
    void onFailed(std::function<void(const QString &)> callback) override;

    // Whether a speaking process runs.
    bool speaking() const { return _speaking != nullptr; }

private:
    QCoro::Task<void> ended(const ChildProcess *process);

    SpeechEngine &_engine;
    std::shared_ptr<ChildProcess> _speaking;
    std::function<void()> _done;
    std::function<void(const QString &)> _failed;
};
