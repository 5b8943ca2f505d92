#include "link/link_screen.h"

#include "app_language.h"
#include "core/json_read.h"
#include "core/worker.h"
#include "file_dialogs.h"
#include "import/import_files.h"
#include "ink_canvas.h"
#include "link/screen_service.h"
#include "screens/home/shell_parts.h"
#include "ui/app_shadow.h"
#include "ui/app_space.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/app_top_bar.h"
#include "ui/components/icon_button.h"
#include "ui/components/inline_message.h"
#include "ui/components/linear_progress.h"
#include "ui/components/pressable.h"
#include "ui/components/section_header.h"
#include "ui/components/text_controller.h"
#include "ui/navigator.h"
#include "ui/panel.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

const QString kConnectFailed = QStringLiteral("No se pudo conectar. Revisa que ambos estén en la misma red wifi.");
const QString kSendFailed = QStringLiteral("No se pudo enviar a la tablet.");

// The release of the hot key, whose failures nobody is left to hear.
QCoro::Task<void> releaseHotkeyOf(ScreenService &screen)
{
    try {
        QCoro::Task<void> releasing = screen.unregisterHotkey();
        co_await std::move(releasing);
    } catch (...) {
        // The screen that asked for the key is gone, and the key goes with
        // the program anyway.
    }
}

// The tablet's page: drawn by an ink canvas without input, at the page's own
// width to height, with a level-2 shadow; a line of waiting text until the
// first page comes.
class LivePage : public KitWidget {
public:
    explicit LivePage(QWidget *parent = nullptr) : KitWidget(parent)
    {
        setObjectName(QStringLiteral("link-live-page"));
        setMinimumSize(120, 160);
        _waiting = new AppText(QStringLiteral("Esperando la página de la tablet…"), AppType::bodyMedium(),
                               Qt::AlignCenter, this);
        _waiting->setColorRole(ColorRole::inkSoft);
        _waiting->setObjectName(QStringLiteral("link-waiting"));
    }

    void setPage(const NotePagePtr &page)
    {
        if (!page) {
            delete _canvas;
            _canvas = nullptr;
            _waiting->show();
            place();
            return;
        }
        _waiting->hide();
        const QString name = QStringLiteral("live-") + page->id;
        if (_canvas && _canvas->objectName() == name) {
            _canvas->setPage(page);
        } else {
            delete _canvas; // another page: a fresh canvas
            _canvas = new InkCanvas(page, this);
            _canvas->setObjectName(name);
            _canvas->setTool(InkTool::pen);
            _canvas->setColor(0xFF223D43);
            _canvas->setWidth(4);
            _canvas->setPenStyle(PenStyle::ballpoint);
            _canvas->setStylusOnly(false);
            _canvas->setInputDisabled(true);
            _canvas->setInstantErase(true);
            _canvas->setShowText(true);
            _canvas->setSnapShapes(true);
            _canvas->setPencilOpacity(0.68);
            _canvas->setOnChanged([](const StrokeList &) {});
            _canvas->show();
        }
        place();
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }

    void paintEvent(QPaintEvent *) override
    {
        if (!_canvas)
            return;
        QPainter p(this);
        AppShadow::paint(p, QRectF(_canvas->geometry()), 0, AppShadow::of(this, 2));
    }

private:
    void place()
    {
        _waiting->setGeometry(rect().adjusted(16, 0, -16, 0));
        if (!_canvas)
            return;
        const QSizeF page = _canvas->logical();
        const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        if (box.isEmpty() || !(page.width() > 0) || !(page.height() > 0))
            return;
        const double scale = std::min(box.width() / page.width(), box.height() / page.height());
        const QSizeF size(page.width() * scale, page.height() * scale);
        const QPointF at(box.left() + (box.width() - size.width()) / 2, box.top());
        _canvas->setGeometry(QRectF(at, size).toAlignedRect());
        update();
    }

    static constexpr int inset = 16; // room for the shadow
    AppText *_waiting;
    InkCanvas *_canvas = nullptr;
};

// One tablet found: its icon, name and address; a tap puts the address in the field.
Pressable *deviceRow(const LinkDevice &device, std::function<void()> onTap)
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(16);
    row->addWidget(new shell_parts::IconView(QStringLiteral("tablet_android"), 24, ColorRole::accent), 0,
                   Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new shell_parts::PlainText(device.name, AppType::titleMedium());
    name->setObjectName(QStringLiteral("link-device-name"));
    texts->addWidget(name);
    auto *address = new shell_parts::PlainText(device.address + QLatin1Char(':') + QString::number(device.port),
                                               AppType::bodySmall(), Qt::AlignLeft, ColorRole::inkSoft);
    address->setObjectName(QStringLiteral("link-device-address"));
    texts->addWidget(address);
    row->addLayout(texts, 1);
    auto *pressable = new Pressable(content);
    pressable->setObjectName(QStringLiteral("link-device"));
    pressable->setHoverTint(ColorRole::ink, 12);
    pressable->setSemanticLabel(device.name);
    pressable->setOnTap(std::move(onTap));
    return pressable;
}

// A button of the screen; a press runs `press` on the screen while it exists.
AppButton *screenButton(LinkScreen *screen, const QString &label, const QString &icon, AppButtonVariant variant,
                        const QString &name, std::function<void(LinkScreen &)> press)
{
    QPointer<LinkScreen> self(screen);
    auto *button = new AppButton(AppButton::Fields{label,
                                                   [self, press = std::move(press)] {
                                                       if (self)
                                                           press(*self);
                                                   },
                                                   icon, false, variant});
    button->setObjectName(name);
    return button;
}

} // namespace

namespace link_screen {

QCoro::Task<void> openLink(QWidget *context)
{
    core::Navigator *navigator = core::Navigator::of(context);
    if (!navigator)
        co_return;
    QCoro::Task<std::optional<std::monostate>> route = navigator->push(new LinkScreen);
    co_await std::move(route);
}

std::optional<QByteArray> pictureOf(const json::Value &image)
{
    if (!image.is_string())
        return std::nullopt;
    const boost::json::string &text = image.get_string();
    // Every 4 letters give 3 bytes; padding makes whole groups.
    if (text.empty() || text.size() % 4 != 0 || qint64(text.size()) / 4 * 3 > maxPictureBytes + 2)
        return std::nullopt;
    QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        QByteArray::fromRawData(text.data(), qsizetype(text.size())), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() > maxPictureBytes)
        return std::nullopt;
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    const QByteArray &png = *decoded;
    if (!png.startsWith(signature) || png.mid(12, 4) != "IHDR")
        return std::nullopt;
    const std::optional<QSize> size = import_files::imageSizeOf(png);
    if (!size || size->width() > maxPictureSide || size->height() > maxPictureSide
        || qint64(size->width()) * size->height() > maxPicturePixels)
        return std::nullopt;
    return std::move(decoded.decoded);
}

} // namespace link_screen

// ---- the screen ----------------------------------------------------------------------------

LinkScreen::LinkScreen(QWidget *parent)
    : KitWidget(parent), _address(new TextController(QString(), this)), _code(new TextController(QString(), this)),
      _screen(ScreenService::instance())
{
    setObjectName(QStringLiteral("link-screen"));
    _root = new QVBoxLayout(this);
    _root->setContentsMargins(0, 0, 0, 0);
    _root->setSpacing(0);
    _views = new QStackedLayout;
    _root->addLayout(_views, 1); // first: the views get their parent as they are added
    _views->addWidget(_pairing());
    _views->addWidget(_connected());
    retranslate();
    (void)_search();
}

LinkScreen::~LinkScreen()
{
    if (_subscription)
        _subscription->cancel();
    if (_client)
        _client->close();
    if (_hotkey)
        releaseHotkey();
    dropLiveFolder();
}

void LinkScreen::setState(const std::function<void()> &change)
{
    if (change)
        change();
    sync();
}

void LinkScreen::retranslate()
{
    _bar = AppTopBar::replace(_root, _bar,
                              AppTopBar::ofRoute(this, translate(QStringLiteral("Conectar con la tablet")), {},
                                                 QStringLiteral("link-back")));
    _bar->follow(_pairingScroll);
    sync();
}

void LinkScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), colors().background);
}

void LinkScreen::resizeEvent(QResizeEvent *e)
{
    const int m = AppSpace::margin(this);
    auto *pairing = static_cast<QVBoxLayout *>(_pairingColumn->layout());
    pairing->setContentsMargins(m, 8, m, m);
    _pairingColumn->setMaximumWidth(pairingWidth + 2 * m);
    arrange();
    KitWidget::resizeEvent(e);
}

// ---- pairing view -------------------------------------------------------------------------

QWidget *LinkScreen::_pairing()
{
    _pairingScroll = panel::transparentScrollArea();
    _pairingScroll->setObjectName(QStringLiteral("link-pairing"));
    auto *page = new QWidget;
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addStretch(1);
    _pairingColumn = new QWidget;
    _pairingColumn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addWidget(_pairingColumn, 100);
    centre->addStretch(1);
    auto *column = new QVBoxLayout(_pairingColumn);
    column->setSpacing(16);

    auto *intro = new AppText(QStringLiteral("En la tablet, abre un cuaderno y toca «Conectar con el PC». Ambos deben "
                                             "estar en la misma red wifi."),
                              AppType::bodyMedium());
    intro->setColorRole(ColorRole::inkSoft);
    column->addWidget(intro);

    QPointer<LinkScreen> self(this);
    _devicesHeader = new SectionHeader(QStringLiteral("Tablets en esta red"), QString(),
                                       QStringLiteral("Buscar de nuevo"), [self] {
                                           if (self && !self->_searching)
                                               (void)self->_search();
                                       });
    _devicesHeader->actionButton()->setObjectName(QStringLiteral("link-search-again"));
    column->addWidget(_devicesHeader);
    _searchProgress = new LinearProgress;
    _searchProgress->setObjectName(QStringLiteral("link-searching"));
    column->addWidget(_searchProgress);
    _noDevices = new AppText(QStringLiteral("No encontramos ninguna. Escribe la dirección que muestra la tablet."),
                             AppType::bodyMedium());
    _noDevices->setColorRole(ColorRole::inkSoft);
    _noDevices->setObjectName(QStringLiteral("link-no-devices"));
    column->addWidget(_noDevices);
    auto *rows = new QWidget;
    rows->setObjectName(QStringLiteral("link-devices"));
    _deviceRows = new QVBoxLayout(rows);
    _deviceRows->setContentsMargins(0, 0, 0, 0);
    _deviceRows->setSpacing(4);
    column->addWidget(rows);

    AppTextField::Fields address;
    address.controller = _address;
    address.label = QStringLiteral("Dirección de la tablet");
    address.hint = QStringLiteral("192.168.1.35:47400");
    auto *addressField = new AppTextField(address);
    addressField->setObjectName(QStringLiteral("link-address"));
    column->addWidget(addressField);

    AppTextField::Fields code;
    code.controller = _code;
    code.label = QStringLiteral("Código de la tablet");
    code.maxLength = 6;
    code.keyboardType = KeyboardKind::number;
    auto *codeField = new AppTextField(code);
    codeField->setObjectName(QStringLiteral("link-code"));
    column->addWidget(codeField);

    _pairingMessageSlot = new QVBoxLayout;
    _pairingMessageSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_pairingMessageSlot);

    _connectButton = screenButton(this, QStringLiteral("Conectar"), QStringLiteral("link"), AppButtonVariant::primary,
                                  QStringLiteral("link-connect"), [](LinkScreen &screen) {
                                      if (!screen._busy)
                                          (void)screen._connect();
                                  });
    column->addWidget(_connectButton, 0, Qt::AlignLeft);
    column->addStretch(1);

    _pairingScroll->setWidget(page);
    return _pairingScroll;
}

void LinkScreen::syncDevices()
{
    if (_devicesBuilt && _shownDevices == _devices)
        return;
    _devicesBuilt = true;
    _shownDevices = _devices;
    while (QLayoutItem *item = _deviceRows->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    QPointer<LinkScreen> self(this);
    for (const LinkDevice &device : _devices) {
        const QString address = device.address + QLatin1Char(':') + QString::number(device.port);
        _deviceRows->addWidget(deviceRow(device, [self, address] {
            if (self)
                self->_address->setText(address);
        }));
    }
}

// ---- connected view -----------------------------------------------------------------------

QWidget *LinkScreen::_connected()
{
    _connectedView = new QWidget;
    _connectedView->setObjectName(QStringLiteral("link-connected"));
    auto *holder = new QVBoxLayout(_connectedView);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->setSpacing(0);

    _controls = new QWidget;
    _controls->setObjectName(QStringLiteral("link-controls"));
    auto *column = new QVBoxLayout(_controls);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto *titleSlot = new QVBoxLayout;
    titleSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(titleSlot);
    _sendScreenButton = screenButton(this, QStringLiteral("Enviar mi pantalla a la tablet"),
                                     QStringLiteral("screen_share"), AppButtonVariant::primary,
                                     QStringLiteral("link-send-screen"), [](LinkScreen &screen) {
                                         if (screen._busy)
                                             return;
                                         ScreenService *service = &screen._screen;
                                         (void)screen._send([service] { return service->capture(true); });
                                     });
    column->addWidget(_sendScreenButton, 0, Qt::AlignLeft);
    _sendFileButton = screenButton(this, QStringLiteral("Enviar una imagen…"), QStringLiteral("image"),
                                   AppButtonVariant::tonal, QStringLiteral("link-send-file"), [](LinkScreen &screen) {
                                       if (!screen._busy)
                                           (void)screen._sendFile();
                                   });
    column->addWidget(_sendFileButton, 0, Qt::AlignLeft);
    _hotkeyNote = new AppText(QString(), AppType::bodySmall());
    _hotkeyNote->setColorRole(ColorRole::inkFaint);
    _hotkeyNote->setObjectName(QStringLiteral("link-hotkey-note"));
    column->addWidget(_hotkeyNote);
    _connectedMessageSlot = new QVBoxLayout;
    _connectedMessageSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_connectedMessageSlot);
    auto *disconnect = screenButton(this, QStringLiteral("Desconectar"), QStringLiteral("link_off"),
                                    AppButtonVariant::ghost, QStringLiteral("link-disconnect"),
                                    [](LinkScreen &screen) { screen._disconnect(); });
    column->addWidget(disconnect, 0, Qt::AlignLeft);
    column->addStretch(1);

    _pageArea = new LivePage;

    // Wide: the page at the left, the controls in a column of their own at the right.
    _wide = new QWidget;
    auto *wideRow = new QHBoxLayout(_wide);
    wideRow->setSpacing(24);
    _controlsScroll = panel::transparentScrollArea();
    _controlsScroll->setObjectName(QStringLiteral("link-controls-scroll"));
    _controlsScroll->setFixedWidth(controlsWidth);
    wideRow->addStretch(1); // the page goes before it
    wideRow->addWidget(_controlsScroll);
    holder->addWidget(_wide);

    // Narrow: one list of the controls, then the page in a box.
    _narrow = panel::transparentScrollArea();
    _narrow->setObjectName(QStringLiteral("link-connected-scroll"));
    auto *narrowPage = new QWidget;
    _narrowColumn = new QVBoxLayout(narrowPage);
    _narrowColumn->setSpacing(24);
    _narrowPageBox = new QWidget;
    _narrowPageBox->setFixedHeight(narrowPageHeight);
    auto *boxLayout = new QVBoxLayout(_narrowPageBox);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    _narrowColumn->addWidget(_narrowPageBox);
    _narrowColumn->addStretch(1);
    _narrow->setWidget(narrowPage);
    holder->addWidget(_narrow);
    _wide->hide();
    _narrow->hide();

    // The title line is built again by sync when the tablet's name or the language changes.
    _title = new shell_parts::PlainText(QString(), AppType::title());
    titleSlot->addWidget(_title);
    return _connectedView;
}

// Puts the controls and the page in the arrangement for the screen's width.
void LinkScreen::arrange()
{
    const bool wide = width() >= wideFrom;
    const int m = AppSpace::margin(this);
    _wide->layout()->setContentsMargins(m, 8, m, m);
    _narrowColumn->setContentsMargins(m, 8, m, m);
    if (_arranged && wide == _wideLayout)
        return;
    const bool moving = _arranged;
    _arranged = true;
    _wideLayout = wide;
    auto *row = static_cast<QHBoxLayout *>(_wide->layout());
    if (wide) {
        _narrow->hide();
        if (moving) {
            _narrowColumn->removeWidget(_controls);
            _narrowPageBox->layout()->removeWidget(_pageArea);
        }
        delete row->takeAt(0); // the stretch that kept the page's place
        row->insertWidget(0, _pageArea, 1);
        _controlsScroll->setWidget(_controls); // resizable: the controls take its width
        _wide->show();
    } else {
        _wide->hide();
        if (moving) {
            _controlsScroll->takeWidget();
            row->removeWidget(_pageArea);
            row->insertStretch(0, 1);
        }
        _narrowColumn->insertWidget(0, _controls);
        _narrowPageBox->layout()->addWidget(_pageArea);
        _narrow->show();
    }
    _controls->show();
    _pageArea->show();
}

// ---- refreshing -------------------------------------------------------------------------

void LinkScreen::sync()
{
    const bool connected = bool(_client);
    _views->setCurrentIndex(connected ? 1 : 0);

    // Pairing.
    _devicesHeader->actionButton()->setVisible(!_searching);
    _searchProgress->setVisible(_searching);
    _noDevices->setVisible(!_searching && _devices.empty());
    syncDevices();
    _connectButton->setBusy(_busy);

    // Connected.
    const QString title = translate(QStringLiteral("Conectado con")) + QLatin1Char(' ') + _tabletName;
    if (static_cast<shell_parts::PlainText *>(_title)->text() != title) {
        auto *fresh = new shell_parts::PlainText(title, AppType::title());
        fresh->setObjectName(QStringLiteral("link-title"));
        _title->parentWidget()->layout()->replaceWidget(_title, fresh);
        _title->hide();
        _title->deleteLater();
        _title = fresh;
    }
    _sendScreenButton->setBusy(_busy);
    _sendFileButton->setEnabled(!_busy);
    _hotkeyNote->setText(_hotkey ? QStringLiteral("Atajo: Ctrl+Alt+S envía la pantalla desde cualquier programa, por "
                                                  "ejemplo durante una clase virtual.")
                                 : QStringLiteral("El atajo Ctrl+Alt+S no está disponible: otro programa lo usa."));

    // The message: a warning while pairing, a note when connected.
    if (_message != _shownMessage) {
        _shownMessage = _message;
        for (InlineMessage **shown : {&_pairingMessage, &_connectedMessage}) {
            if (*shown) {
                (*shown)->hide();
                (*shown)->deleteLater();
                *shown = nullptr;
            }
        }
        if (_message) {
            _pairingMessage = new InlineMessage(*_message, MessageTone::warning);
            _pairingMessage->setObjectName(QStringLiteral("link-message"));
            _pairingMessageSlot->addWidget(_pairingMessage);
            _connectedMessage = new InlineMessage(*_message, MessageTone::info);
            _connectedMessage->setObjectName(QStringLiteral("link-message"));
            _connectedMessageSlot->addWidget(_connectedMessage);
        }
    }
    syncPage();
    arrange();
}

void LinkScreen::syncPage() { static_cast<LivePage *>(_pageArea)->setPage(_client ? _livePage : nullptr); }

void LinkScreen::setMessage(const QString &message)
{
    setState([&] { _message = message; });
}

// ---- operations ---------------------------------------------------------------------------

QCoro::Task<void> LinkScreen::_search()
{
    QPointer<LinkScreen> self(this);
    setState([this] { _searching = true; });
    try {
        QCoro::Task<std::vector<LinkDevice>> discovering = LinkClient::discover();
        std::vector<LinkDevice> found = co_await std::move(discovering);
        if (!self)
            co_return;
        _devices = std::move(found);
        if (_devices.size() == 1 && _address->text().isEmpty())
            _address->setText(_devices[0].address + QLatin1Char(':') + QString::number(_devices[0].port));
    } catch (...) {
        // The previous list stays.
    }
    if (self)
        setState([this] { _searching = false; });
}

QCoro::Task<void> LinkScreen::_connect()
{
    QPointer<LinkScreen> self(this);
    const QStringList parts = _address->text().trimmed().split(QLatin1Char(':'));
    bool portOk = false;
    const int port = parts.size() == 2 ? parts[1].toInt(&portOk) : 0;
    if (parts.size() != 2 || parts[0].isEmpty() || !portOk) {
        setMessage(QStringLiteral("Escribe la dirección que muestra la tablet."));
        co_return;
    }
    const QString code = _code->text().trimmed();
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    if (!sixDigits.match(code).hasMatch()) {
        setMessage(QStringLiteral("Escribe el código de 6 dígitos de la tablet."));
        co_return;
    }
    setState([this] {
        _busy = true;
        _message.reset();
    });

    auto client = std::make_unique<LinkClient>(parts[0], port, code);
    QPointer<LinkStream> stream;
    bool registered = false;
    std::optional<QString> failure;
    try {
        QCoro::Task<QString> greeting = client->hello();
        const QString name = co_await std::move(greeting);
        if (!self)
            co_return; // the client closes with the frame
        QCoro::Task<LinkStream *> opening = client->live();
        stream = co_await std::move(opening);
        if (!self)
            co_return;
        replaceLiveFolder();
        stream->listen([this](json::Object &message) { _showPage(message); }, [this] { _lost(); }, [] {});
        _subscription = stream;
        QPointer<LinkScreen> screen(this);
        QCoro::Task<bool> hotkey = _screen.registerHotkey([screen] {
            if (screen)
                (void)screen->_sendHotkey();
        });
        registered = co_await std::move(hotkey);
        if (!self) {
            if (stream)
                stream->cancel();
            client->close();
            if (registered)
                (void)releaseHotkeyOf(ScreenService::instance());
            co_return;
        }
        setState([&] {
            _client = std::move(client);
            _tabletName = name;
            _hotkey = registered;
        });
    } catch (const FormatError &e) {
        failure = e.message();
    } catch (...) {
        failure = kConnectFailed;
    }
    if (!self)
        co_return;
    if (failure) {
        if (stream)
            stream->cancel();
        if (client)
            client->close();
        _message = failure;
    }
    setState([this] { _busy = false; });
}

void LinkScreen::replaceLiveFolder()
{
    // A folder of its own for every connection; the last one's pictures go with it.
    dropLiveFolder();
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/velora-live-XXXXXX"));
    if (!folder.isValid())
        throw IoError(QStringLiteral("No se pudo crear la carpeta de la página en vivo."));
    folder.setAutoRemove(false);
    _liveFolder = folder.path();
    import_files::addShownFolder(*_liveFolder);
}

void LinkScreen::dropLiveFolder()
{
    if (!_liveFolder)
        return;
    import_files::removeShownFolder(*_liveFolder);
    QDir(*_liveFolder).removeRecursively();
    _liveFolder.reset();
    _lastPicture.reset();
}

void LinkScreen::releaseHotkey() { (void)releaseHotkeyOf(_screen); }

void LinkScreen::_disconnect()
{
    if (_subscription)
        _subscription->cancel();
    if (_client)
        _client->close();
    if (_hotkey)
        releaseHotkey();
    setState([this] {
        _subscription = nullptr;
        _client.reset();
        _livePage.reset();
        _hotkey = false;
        _message.reset();
    });
}

QCoro::Task<void> LinkScreen::_send(std::function<QCoro::Task<QByteArray>()> producer)
{
    if (!_client)
        co_return;
    QPointer<LinkScreen> self(this);
    QPointer<LinkClient> client = _client.get();
    setState([this] {
        _busy = true;
        _message.reset();
    });
    QString outcome;
    try {
        QCoro::Task<QByteArray> producing = producer();
        const QByteArray bytes = co_await std::move(producing);
        if (!client)
            throw LinkError(LinkError::Kind::closed, QStringLiteral("La conexión se cerró."));
        QCoro::Task<void> sending = client->sendSlide(bytes);
        co_await std::move(sending);
        outcome = QStringLiteral("Enviada a la tablet.");
    } catch (const FormatError &e) {
        outcome = e.message();
    } catch (...) {
        outcome = kSendFailed;
    }
    if (!self)
        co_return;
    // A send that outlived its connection leaves the screen as it is now.
    if (!client || _client.get() != client)
        co_return;
    setState([&] {
        _message = outcome;
        _busy = false;
    });
}

QCoro::Task<void> LinkScreen::_sendHotkey()
{
    ScreenService *screen = &_screen;
    QCoro::Task<void> sending = _send([screen] { return screen->capture(false); });
    co_await std::move(sending);
}

QCoro::Task<void> LinkScreen::_sendFile()
{
    QPointer<LinkScreen> self(this);
    file_dialogs::Request request;
    request.kind = file_dialogs::Request::Kind::openOne;
    request.groups = {{QStringLiteral("Imagen"), {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg")}}};
    QCoro::Task<QStringList> picking = file_dialogs::show(request);
    const QStringList files = co_await std::move(picking);
    if (!self || files.isEmpty())
        co_return;
    const QString file = files.first();
    QCoro::Task<void> sending = _send([file]() -> QCoro::Task<QByteArray> {
        return core::onWorker([file] {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                throw IoError(file);
            return f.readAll();
        });
    });
    co_await std::move(sending);
}

void LinkScreen::_showPage(json::Object &message)
{
    std::optional<QString> received; // the picture this message brought
    try {
        if (const json::Value *image = json_read::find(message, "image"); image && image->is_string()) {
            const std::optional<QByteArray> png = link_screen::pictureOf(*image);
            if (!png || !_liveFolder)
                return;
            const QString path = *_liveFolder + QLatin1Char('/') + models::newId() + QStringLiteral(".png");
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                return;
            received = path;
            if (file.write(*png) != png->size() || !file.flush())
                throw IoError(path);
        }
        json::Value *pageValue = message.if_contains("page");
        if (!pageValue || !pageValue->is_object())
            throw FormatError(QString());
        json::Object &page = pageValue->get_object();
        const json::Value *hasImage = json_read::find(message, "hasImage");
        const std::optional<QString> picture = received ? received : _lastPicture;
        // Only this screen says where the page's picture is.
        page["pdfImage"] = hasImage && hasImage->is_bool() && hasImage->get_bool() && picture ? json::val(*picture)
                                                                                                : json::Value(nullptr);
        NotePagePtr shown = NotePage::fromJson(page);
        if (received) {
            // The live folder keeps the last picture only.
            if (_lastPicture && *_lastPicture != *received)
                QFile::remove(*_lastPicture);
            _lastPicture = received;
        }
        setState([&] { _livePage = std::move(shown); });
    } catch (...) {
        if (received)
            QFile::remove(*received);
    }
}

void LinkScreen::_lost() { setMessage(QStringLiteral("Se perdió la conexión con la tablet.")); }
