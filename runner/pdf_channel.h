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

// Serves "tessaro/ink": PDF page counts, and page rendering to PNG with text
// recognition. The work runs on a bounded pool of worker threads, each call in
// a helper process of its own with a time limit (pdf_process), so that a PDF
// that crashes or hangs the engine fails its call with the call's error; each
// call gets exactly one reply, on the UI thread, through the queue that
// `window` drains on kPdfChannelMessage.
class PdfChannel {
public:
    // userLanguages: the user's languages in order of preference (locale names);
    // the first one with an installed recognition language is used.
    PdfChannel(channel::BinaryMessenger &messenger, QObject *window, QStringList userLanguages,
               pdf_process::Engine engine = pdf_process::defaultEngine());
    // Closes the queue: results that arrive later are dropped unanswered.
    ~PdfChannel();

    void HandleMethodCall(const channel::MethodCall &call, std::unique_ptr<channel::MethodResult> result);
    void DrainUiQueue();

    // At most this many PDF jobs run at once; the others wait their turn.
    static int maxConcurrentJobs();

private:
    std::shared_ptr<Shared> _shared;
    QStringList _ocrLanguages;
    pdf_process::Engine _engine;
    std::unique_ptr<channel::MethodChannel> _channel;
};

} // namespace runner
