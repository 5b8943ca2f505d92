#pragma once

// The calls the Windows program makes into the UI engine's desktop embedding
// library, and the method channels it serves on the engine's messenger. The
// program only declares what it uses; the embedding library implements it.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace engine {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<std::string, EncodableValue>;
using EncodableVariant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string,
                                      std::vector<std::uint8_t>, EncodableList, EncodableMap>;

// A value of the standard method codec (strings are UTF-8).
class EncodableValue : public EncodableVariant {
public:
    using EncodableVariant::EncodableVariant;
    EncodableValue() = default;
    EncodableValue(const char *text) : EncodableVariant(std::string(text)) {}
};

class MethodCall {
public:
    const std::string &method_name() const;
    const EncodableValue *arguments() const;
};

// The one reply to a call; replying is allowed on the UI thread only.
class MethodResult {
public:
    virtual ~MethodResult();
    void Success(const EncodableValue &result = EncodableValue());
    void Error(const std::string &code, const std::string &message = std::string(),
               const EncodableValue *details = nullptr);
    void NotImplemented();
};

class BinaryMessenger;

class MethodChannel {
public:
    using Handler = std::function<void(const MethodCall &call, std::unique_ptr<MethodResult> result)>;
    MethodChannel(BinaryMessenger *messenger, const std::string &name);
    ~MethodChannel();
    void SetMethodCallHandler(Handler handler);
    void InvokeMethod(const std::string &method, std::unique_ptr<EncodableValue> arguments,
                      std::unique_ptr<MethodResult> result = nullptr);
};

class PluginRegistrar;

// The start-up settings of the engine: paths relative to the program's folder.
class Project {
public:
    explicit Project(const std::wstring &dataPath);
    void set_entry_point_arguments(std::vector<std::string> arguments);
};

class Engine {
public:
    BinaryMessenger *messenger();
    PluginRegistrar *GetRegistrarForPlugin(const std::string &pluginName);
    void SetNextFrameCallback(std::function<void()> callback);
    void ReloadSystemFonts();
};

class View {
public:
    HWND GetNativeWindow();
};

class ViewController {
public:
    ViewController(int width, int height, const Project &project);
    ~ViewController();
    Engine *engine();
    View *view();
    void ForceRedraw();
    // Offers a top-level window message to the engine first.
    std::optional<LRESULT> HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
};

UINT GetDpiForMonitor(HMONITOR monitor);
void ResyncOutputStreams();

// The two plugin libraries the program registers.
void RegisterFileSelectorPlugin(PluginRegistrar *registrar);
void RegisterUrlLauncherPlugin(PluginRegistrar *registrar);

} // namespace engine
