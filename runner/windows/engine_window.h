#pragma once

#include "engine_embedding.h"
#include "win32_window.h"

#include <memory>

class PdfChannel;
class ScreenChannel;

// The main window: hosts the engine's view, owns the two native channels and
// routes their private messages and the hot key to them.
class EngineWindow : public Win32Window {
public:
    explicit EngineWindow(const engine::Project &project);
    ~EngineWindow() override;

protected:
    bool OnCreated() override;
    void OnDestroyed() override;
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;

private:
    engine::Project project_;
    std::unique_ptr<engine::ViewController> view_controller_;
    std::unique_ptr<PdfChannel> pdf_channel_;
    std::unique_ptr<ScreenChannel> screen_channel_;
};

// Registers the file-selection and URL-launcher plugins with the engine.
void RegisterPluginLibraries(engine::Engine *engine);
