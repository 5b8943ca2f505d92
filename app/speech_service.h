#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

// Reading text aloud.
class SpeechService {
public:
    // The one speech service of the process, made on first use.
    static SpeechService &instance();
    virtual ~SpeechService() = default;

    // Stops what is being spoken, then reads aloud the parts that are not blank
    // (joined by a full stop and an empty line) with a voice of the language.
    // False, with nothing started, when there is nothing to say; true once
    // speaking has started. Throws PlatformError "speech" when the speech
    // engine cannot be started.
    virtual QCoro::Task<bool> speak(QStringList parts, QString language) = 0;
    // Stops speaking; the done callback does not run.
    virtual void stop() = 0;
    // Sets (or, with an empty function, clears) the callback that runs when
    // speaking ends by itself.
    virtual void onDone(std::function<void()> callback) = 0;
    // Sets (or clears) the callback that runs in place of the done one when
    // speech that had started fails (no sound device, say), with the sentence
    // that tells the person. A service that cannot fail once started keeps
    // none.
    virtual void onFailed(std::function<void(const QString &)> callback) { (void)callback; }
};

namespace speech_service {

// One text per section that is a map, in order: its "heading", its "body" and
// each of its "keyPoints" that are texts and not blank, joined by ". " ("" when
// it has none).
QStringList summarySpeech(const json::Array &sections);

} // namespace speech_service
