/*
 * Hosts the engine's view in a Win32 window and ties the native channels to its message loop.
 * Creation builds the view controller, then the plugins and channels that need its engine, and
 * shows the window only once a frame is ready. Messages are offered to the engine before this
 * class handles them, and worker results arrive as private messages that drain the matching
 * channel's queue. Teardown runs in reverse, channels before engine.
 */
#include "engine_window.h"

#include "pdf_channel.h"
#include "screen_channel.h"
#include "task_queue.h"

void RegisterPluginLibraries(engine::Engine *engine)
{
    engine::RegisterFileSelectorPlugin(engine->GetRegistrarForPlugin("velora_file_selector"));
    engine::RegisterUrlLauncherPlugin(engine->GetRegistrarForPlugin("velora_url_launcher"));
}

EngineWindow::EngineWindow(const engine::Project &project) : project_(project) {}

EngineWindow::~EngineWindow()
{
    screen_channel_.reset();
    pdf_channel_.reset();
    view_controller_.reset();
}

bool EngineWindow::OnCreated()
{
    if (!Win32Window::OnCreated())
        return false;
    const RECT frame = ClientArea();
    view_controller_ = std::make_unique<engine::ViewController>(frame.right - frame.left, frame.bottom - frame.top,
                                                                project_);
    // The code below uses both without checking, so creation fails here if either is null.
    if (!view_controller_->engine() || !view_controller_->view())
        return false;
    RegisterPluginLibraries(view_controller_->engine());
    pdf_channel_ = std::make_unique<PdfChannel>(view_controller_->engine()->messenger(), Handle());
    screen_channel_ = std::make_unique<ScreenChannel>(view_controller_->engine()->messenger(), Handle());
    SetContent(view_controller_->view()->GetNativeWindow());
    // The callback is set before the redraw is forced: if the first frame had already been drawn,
    // nothing else might trigger the callback and the window would stay hidden.
    view_controller_->engine()->SetNextFrameCallback([this]() { this->Show(); });
    view_controller_->ForceRedraw();
    return true;
}

void EngineWindow::OnDestroyed()
{
    // The channels go first, so that results of work still running are
    // dropped before the engine shuts down.
    if (pdf_channel_) {
        // Moving the channel out first leaves the member null, so a message handled while it is
        // being destroyed finds no channel.
        std::unique_ptr<PdfChannel> channel = std::move(pdf_channel_);
        channel.reset();
    }
    if (screen_channel_) {
        std::unique_ptr<ScreenChannel> channel = std::move(screen_channel_);
        channel.reset();
    }
    view_controller_.reset();
    Win32Window::OnDestroyed();
}

LRESULT EngineWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    // Messages can arrive before OnCreated has built the controller and after OnDestroyed has
    // released it.
    if (view_controller_) {
        std::optional<LRESULT> result = view_controller_->HandleTopLevelWindowProc(window, message, wparam, lparam);
        if (result)
            return *result;
    }
    switch (message) {
    case WM_FONTCHANGE:
        if (view_controller_)
            view_controller_->engine()->ReloadSystemFonts();
        break;
    case WM_HOTKEY:
        // A hot key with another id goes on to the base class.
        if (screen_channel_ && wparam == static_cast<WPARAM>(kCaptureHotkeyId)) {
            screen_channel_->NotifyHotkey();
            return 0;
        }
        break;
    case kPdfChannelMessage:
        if (pdf_channel_)
            pdf_channel_->DrainUiQueue();
        // Handled even without a channel, as a wake-up may still be in the message queue after the
        // channel has gone.
        return 0;
    case kScreenChannelMessage:
        if (screen_channel_)
            screen_channel_->DrainUiQueue();
        return 0;
    }
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}
