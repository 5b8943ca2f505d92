// The multimedia command strings on Windows: the system's interface runs them.
#include "windows/mci_win32.h"
#include "windows/windows_audio.h"

namespace {

class SystemMci : public Mci {
public:
    std::optional<QString> send(const QString &command) override
    {
        const std::optional<std::wstring> reply = mci_win32::send(command.toStdWString());
        if (!reply)
            return std::nullopt;
        return QString::fromStdWString(*reply);
    }
};

} // namespace

std::unique_ptr<Mci> Mci::system() { return std::make_unique<SystemMci>(); }
