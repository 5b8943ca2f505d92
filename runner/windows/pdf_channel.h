#pragma once

#include "engine_embedding.h"

#include <memory>

struct Shared;

// Serves "tessaro/ink" (pdfPageCount, pdfRenderPage) on worker threads; each
// call gets one reply on the UI thread through the window's kPdfChannelMessage.
class PdfChannel {
public:
    PdfChannel(engine::BinaryMessenger *messenger, HWND window);
    ~PdfChannel();

    void HandleMethodCall(const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result);
    void DrainUiQueue();

private:
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<engine::MethodChannel> channel_;
};
