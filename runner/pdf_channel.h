#pragma once

#include "pdf_process.h"

#include <QStringList>

#include <memory>

class QObject;

namespace channel {
class BinaryMessenger;
class MethodChannel;
class MethodResult;
struct MethodCall;
} // namespace channel

namespace runner {

struct Shared;

// Serves "tessaro/ink": PDF page counts, and page rendering to PNG with the
// page's text (its text layer, else recognition in the call's "languages":
// attempts of language codes joined by "+", the first one installed is read;
// the reply says with "ocr" whether the text was recognised). The work runs on
// a bounded pool of worker threads in helper processes with a time limit a
// page (pdf_process), so that a PDF that crashes or hangs the engine fails its
// call with the call's error; a worker's helper reads the waiting pages of one
// PDF one after another, and a page it fails on after others is tried again in
// a helper of its own. Each call gets exactly one reply, on the UI thread,
// through the queue that `window` drains on kPdfChannelMessage.
class PdfChannel {
public:
    // userLanguages: the languages for calls that name none, in order of
    // preference (locale names), with Spanish and English after them; the
    // first one with an installed recognition language is used. Recognitions
    // run side by side, each with its share of the processors (the engine's
    // recognitionThreads, when it sets none).
    PdfChannel(channel::BinaryMessenger &messenger, QObject *window, QStringList userLanguages,
               pdf_process::Engine engine = pdf_process::defaultEngine());
    // Closes the queue: results that arrive later are dropped unanswered.
    ~PdfChannel();

    void HandleMethodCall(const channel::MethodCall &call, std::unique_ptr<channel::MethodResult> result);
    void DrainUiQueue();

    // At most this many PDF jobs run at once; the others wait their turn.
    static int maxConcurrentJobs();

private:
    struct WaitingPages;

    std::shared_ptr<Shared> _shared;
    std::shared_ptr<WaitingPages> _waiting;
    QStringList _ocrLanguages;
    pdf_process::Engine _engine;
    std::unique_ptr<channel::MethodChannel> _channel;
};

} // namespace runner
