#pragma once

#include "core/json.h"
#include "link/link_client.h"
#include "models.h"
#include "ui/kit_widget.h"

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppButton;
class AppText;
class AppTopBar;
class InlineMessage;
class LinearProgress;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class ScreenService;
class SectionHeader;
class TextController;

namespace link_screen {

// Pushes the link screen on context's navigator; completes when it has
// closed (at once without a navigator).
QCoro::Task<void> openLink(QWidget *context);

// A page picture as a tablet sends it: strict base64 of at most maxPictureBytes
// of PNG whose header gives at most maxPictureSide pixels a side and
// maxPicturePixels in all; none otherwise.
inline constexpr qint64 maxPictureBytes = qint64(16) << 20;
inline constexpr int maxPictureSide = 10000;
inline constexpr qint64 maxPicturePixels = 25'000'000;
std::optional<QByteArray> pictureOf(const json::Value &image);

} // namespace link_screen

// "Conectar con la tablet": finds tablets on the network, pairs with one by
// its address and code, sends it slides (the screen, from the button or the
// hot key Ctrl+Alt+S, or an image file) and shows the tablet's page live.
// Pairing view while no client is connected, connected view otherwise.
class LinkScreen : public KitWidget {
    Q_OBJECT
public:
    static constexpr int pairingWidth = 680;
    // From this width the live page and the controls stand side by side.
    static constexpr int wideFrom = 900;
    static constexpr int controlsWidth = 320;
    static constexpr int narrowPageHeight = 600;

    explicit LinkScreen(QWidget *parent = nullptr);
    // Leaving: the subscription and the client close, the hot key is
    // released, the live folder goes with its pictures.
    ~LinkScreen() override;

    // ---- state ----
    TextController *_address;
    TextController *_code;
    std::vector<LinkDevice> _devices;
    bool _searching = false;
    bool _busy = false;
    bool _hotkey = false;
    std::optional<QString> _message;
    std::unique_ptr<LinkClient> _client;
    QString _tabletName;
    NotePagePtr _livePage;
    std::optional<QString> _lastPicture;
    QPointer<LinkStream> _subscription;
    std::optional<QString> _liveFolder;
    ScreenService &_screen;

    void setState(const std::function<void()> &change);

    // ---- operations ----
    QCoro::Task<void> _search();
    QCoro::Task<void> _connect();
    void _disconnect();
    // Sends what the producer makes (PNG bytes, or an image file's bytes).
    QCoro::Task<void> _send(std::function<QCoro::Task<QByteArray>()> producer);
    QCoro::Task<void> _sendFile();
    QCoro::Task<void> _sendHotkey();
    // Takes the message apart.
    void _showPage(json::Object &message);
    void _lost();

    // ---- views ----
    QWidget *_pairing();
    QWidget *_connected();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *e) override;
    void retranslate() override;

private:
    void sync();
    void syncDevices();
    void syncPage();
    void arrange();
    void setMessage(const QString &message);
    void replaceLiveFolder();
    void dropLiveFolder();
    void releaseHotkey();

    QVBoxLayout *_root;
    AppTopBar *_bar = nullptr;
    QStackedLayout *_views;
    // Pairing.
    QScrollArea *_pairingScroll = nullptr;
    QWidget *_pairingColumn = nullptr;
    SectionHeader *_devicesHeader = nullptr;
    LinearProgress *_searchProgress = nullptr;
    AppText *_noDevices = nullptr;
    QVBoxLayout *_deviceRows = nullptr;
    std::vector<LinkDevice> _shownDevices;
    bool _devicesBuilt = false;
    QVBoxLayout *_pairingMessageSlot = nullptr;
    InlineMessage *_pairingMessage = nullptr;
    AppButton *_connectButton = nullptr;
    // Connected.
    QWidget *_connectedView = nullptr;
    QWidget *_controls = nullptr;
    QWidget *_pageArea = nullptr;
    QWidget *_wide = nullptr;
    QScrollArea *_controlsScroll = nullptr;
    QScrollArea *_narrow = nullptr;
    QVBoxLayout *_narrowColumn = nullptr;
    QWidget *_narrowPageBox = nullptr;
    bool _wideLayout = false;
    bool _arranged = false;
    QWidget *_title = nullptr;
    AppButton *_sendScreenButton = nullptr;
    AppButton *_sendFileButton = nullptr;
    AppText *_hotkeyNote = nullptr;
    QVBoxLayout *_connectedMessageSlot = nullptr;
    InlineMessage *_connectedMessage = nullptr;
    std::optional<QString> _shownMessage;
};
