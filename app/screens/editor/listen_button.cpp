/*
 * A button that reads its text parts aloud through a speech service and, while speech runs, turns
 * into a stop button. A press either stops the speech or launches the start coroutine, which
 * registers the end and failure callbacks before asking for speech. Both paths, and the callbacks,
 * set the speaking flag and then call sync to redraw label and icon from it.
 */
#include "screens/editor/listen_button.h"

#include "core/errors.h"
#include "speech_service.h"
#include "ui/overlay_host.h"

#include <QPointer>

ListenButton::ListenButton(QStringList parts, QString language, QWidget *parent)
    : ListenButton(std::move(parts), std::move(language), SpeechService::instance(), parent)
{
}

ListenButton::ListenButton(QStringList parts, QString language, SpeechService &service, QWidget *parent)
    : AppButton(Fields{QString(), {}, QString(), false, AppButtonVariant::tonal}, parent), _parts(std::move(parts)),
      _language(std::move(language)), _service(service)
{
    setObjectName(QStringLiteral("listen-button"));
    setOnPressed([this] { pressed(); });
    sync();
}

ListenButton::~ListenButton()
{
    // Starting counts too, since speech may begin after the button is gone. Empty callbacks go in
    // before the stop.
    if (_speaking || _starting) {
        _service.onDone({});
        _service.onFailed({});
        _service.stop();
    }
}

void ListenButton::sync()
{
    setLabel(_speaking ? QStringLiteral("Detener lectura") : QStringLiteral("Escuchar"));
    setIcon(_speaking ? QStringLiteral("stop") : QStringLiteral("volume_up"));
}

void ListenButton::pressed()
{
    if (_speaking) {
        _service.onDone({});
        _service.onFailed({});
        _service.stop();
        _speaking = false;
        sync();
        return;
    }
    (void)start();
}

QCoro::Task<void> ListenButton::start()
{
    // The button can be deleted during the await, so the guarded pointer and a local service
    // reference are what the code after it relies on until self is checked.
    QPointer<ListenButton> self(this);
    SpeechService &service = _service;
    service.onDone([self] {
        if (self) {
            self->_speaking = false;
            self->sync();
        }
    });
    service.onFailed([self](const QString &failure) {
        if (!self)
            return;
        self->_speaking = false;
        self->sync();
        core::showAppSnack(self, failure);
    });
    _starting = true;
    bool started = false;
    QString failure;
    try {
        auto speaking = service.speak(_parts, _language);
        started = co_await std::move(speaking);
    } catch (const PlatformError &e) {
        failure = e.message().isEmpty() ? QStringLiteral("No se pudo leer en voz alta.") : e.message();
    } catch (const std::exception &e) {
        // Nothing here can tell the user more than the failure itself.
        qWarning("read aloud: %s", e.what());
    }
    if (!self) {
        // The button left the screen while speech was starting.
        service.onDone({});
        service.onFailed({});
        service.stop();
        co_return;
    }
    // Members are touched only past the check above. A false result without an exception leaves
    // the label at "Escuchar" and shows no message.
    _starting = false;
    _speaking = started;
    sync();
    if (!failure.isEmpty())
        core::showAppSnack(this, failure);
}
