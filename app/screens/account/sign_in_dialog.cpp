/*
 * Draws the account dialog in its sign-in and create-account forms and keeps study work behind an
 * approved account. User input changes _register, _terms, _busy or _error, and _sync then redraws
 * the widgets from those fields. _submit talks to the account service and closes the overlay with
 * true on success, while the dialog's other exits close it with false; showSignInDialog turns that
 * into its bool. ensureCanStudy needs that answer first and the account's approval second. The
 * dialog can close while a coroutine is suspended, so code after a co_await goes through a
 * QPointer before touching members.
 */
#include "screens/account/sign_in_dialog.h"

#include "account_service.h"
#include "controller.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "screens/account/account_parts.h"
#include "screens/account/profile_screen.h"
#include "screens/account/recovery_screen.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/inline_message.h"
#include "ui/components/segmented_pills.h"
#include "ui/components/text_button.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/panel.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kMaxWidth = 440;

AppText *paragraph(const QString &text)
{
    auto *t = new AppText(text, AppType::bodySmall());
    t->setColorRole(ColorRole::inkSoft);
    return t;
}
} // namespace

const QString SignInDialog::generalFailure = QStringLiteral("No se pudo completar la operación.");

SignInDialog::SignInDialog(bool registerMode, QWidget *parent) : KitWidget(parent), _register(registerMode)
{
    setObjectName(QStringLiteral("sign-in-dialog"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(paragraph(QStringLiteral("Tus cuadernos y el repaso funcionan sin cuenta; para preparar "
                                               "material con el asistente necesitas una.")));
    const account_parts::SignInForm form = account_parts::signInForm(
        QStringLiteral("sign-in"), _register,
        [this](bool value) {
            // Ignored while busy; the shown option needs no change.
            if (!_busy && value != _register)
                _setMode(value);
        },
        [this](bool accepted) {
            _terms = accepted;
            _sync();
        },
        [this] {
            // The form's submit callback reaches _submit directly, so it has to respect the same
            // condition as the button: without accepted terms in create-account mode it does
            // nothing.
            if (_primary->isActive())
                (void)_submit();
        });
    _mode = form.mode;
    _name = form.name;
    _user = form.username;
    _password = form.password;
    _termsBox = form.terms;
    for (QWidget *w : std::initializer_list<QWidget *>{_mode, _name, _user, _password, _termsBox})
        column->addWidget(w);

    // The holder fixes the place of the error between the fields and the forgotten-password link.
    // It stays in the column while empty, and _sync adds or deletes only the message inside it.
    auto *errorHolder = new QWidget;
    _errorSlot = new QVBoxLayout(errorHolder);
    _errorSlot->setContentsMargins(0, 0, 0, 0);
    column->addWidget(errorHolder);

    _forgot = form.forgot;
    column->addWidget(_forgot, 0, Qt::AlignLeft);

    _notNow = new TextButton(QStringLiteral("Ahora no"), {});
    _notNow->setObjectName(QStringLiteral("sign-in-not-now"));
    _primary = new AppButton(QString(), {});
    _primary->setObjectName(QStringLiteral("sign-in-submit"));
    _dialog = new AppDialog(QString(), content, {_notNow, _primary}, this);
    // This has to come last: _setMode calls _sync, which uses the dialog, both buttons and the
    // form widgets assigned above.
    _setMode(_register);
}

SignInDialog::~SignInDialog() = default;

// Switching forms drops the old error but leaves the typed text and the terms choice alone, so
// going back and forth loses no input.
void SignInDialog::_setMode(bool registerMode)
{
    _register = registerMode;
    _error.reset();
    _sync();
}

void SignInDialog::_sync()
{
    _dialog->titleText()->setText(_register ? QStringLiteral("Crea tu cuenta")
                                            : QStringLiteral("Inicia sesión para usar la IA"));
    _mode->setSelectedIndex(_register ? 1 : 0);
    _name->setVisible(_register);
    _termsBox->setVisible(_register);
    _termsBox->setValue(_terms);
    _termsBox->setActive(!_busy);
    for (AppTextField *field : {_name, _user, _password})
        field->setFieldEnabled(!_busy);

    // The view is deleted when there is no error or its text differs, and the QPointer then reads
    // null, so the next block builds a new one. As _submit clears _error first, the same sentence
    // failing twice gets a new view and is scrolled into sight again.
    if (_errorView && (!_error || _errorView->messageText()->text() != *_error)) {
        delete _errorView.data();
    }
    if (_error && !_errorView) {
        _errorView = new InlineMessage(*_error, MessageTone::error);
        _errorView->setObjectName(QStringLiteral("sign-in-error"));
        _errorSlot->addWidget(_errorView);
        // In a short window the form scrolls: the sentence and "Olvidé mi
        // contraseña" under it come into view.
        panel::revealWhenLaidOut(_dialog->scrollArea(), {_errorView, _forgot});
    }

    // The button handlers hold a QPointer rather than this, so a press handled after the dialog is
    // gone does nothing.
    QPointer<SignInDialog> self(this);
    _forgot->setVisible(!_register);
    _forgot->setOnPressed(_busy ? std::function<void()>() : [self] {
        if (self)
            self->_forgotPassword();
    });
    _notNow->setOnPressed(_busy ? std::function<void()>() : [self] {
        if (self)
            core::closeOverlay(self, std::any(false));
    });
    _primary->setLabel(_register ? QStringLiteral("Crear mi cuenta") : QStringLiteral("Entrar"));
    _primary->setBusy(_busy);
    // Signing in needs no consent, creating an account does. With _register true and _terms false
    // the button gets an empty handler; ticking the box runs _sync again and installs the real
    // one.
    const bool enabled = !_register || _terms;
    _primary->setOnPressed(enabled ? std::function<void()>([self] {
        if (self && !self->_busy)
            (void)self->_submit();
    })
                                   : std::function<void()>());
    // The fields and the error shown change the height the dialog needs, so the modal layer has to
    // lay it out again.
    updateGeometry();
    if (auto *layer = qobject_cast<core::ModalLayer *>(parentWidget()))
        layer->relayout();
}

void SignInDialog::_forgotPassword()
{
    // The recovery page goes on the navigator under the dialog, with the user name typed so far.
    const QString username = _user->text();
    // The navigator and the user name are fetched before closing, because closing may take this
    // widget out of the tree; nothing after closeOverlay reads a member.
    core::Navigator *navigator = core::Navigator::of(this);
    core::closeOverlay(this, std::any(false));
    if (navigator)
        navigator->pushRoute(new RecoveryScreen(false, username));
}

QCoro::Task<void> SignInDialog::_submit()
{
    if (_busy)
        co_return;
    // Set before the first co_await, so a second submit returns at the check above while this one
    // waits.
    _busy = true;
    _error.reset();
    _sync();
    QPointer<SignInDialog> self(this);
    AccountService &account = AccountService::instance();
    // The input is copied before any wait: the coroutine can outlive the dialog, and login must
    // use the same name and password that registration used.
    const bool registering = _register;
    const QString username = _user->text();
    const QString password = _password->text();
    const QString name = _name->text();
    const bool terms = _terms;
    std::optional<QString> failure;
    try {
        if (registering)
            co_await account.registerAccount(username, name, password, terms);
        co_await account.login(username, password);
        // The inner try keeps a refresh failure away from the outer handlers, so a login that
        // worked still closes the dialog with true.
        try {
            co_await account.refresh();
        } catch (...) {
            // A failed refresh after signing in is not shown.
        }
        if (self)
            core::closeOverlay(self, std::any(true));
    } catch (const FormatError &e) {
        // A FormatError brings its own sentence for the user; any other exception becomes the
        // general one.
        failure = e.message();
    } catch (...) {
        failure = generalFailure;
    }
    if (!self)
        co_return;
    // After success failure is empty, so a dialog that still exists here just leaves the busy
    // state without showing an error.
    _error = failure;
    _busy = false;
    _sync();
}

QRect SignInDialog::_dialogRect() const
{
    // Centres a column of at most kMaxWidth: a width of 1000 gives x = 280 and w = 440, while a
    // width of 400 gives x = 0 and w = 400.
    const int w = std::min(width(), kMaxWidth);
    return QRect((width() - w) / 2, 0, w, height());
}

void SignInDialog::resizeEvent(QResizeEvent *e)
{
    _dialog->setGeometry(_dialogRect());
    KitWidget::resizeEvent(e);
}

void SignInDialog::mousePressEvent(QMouseEvent *e)
{
    // Beside the dialog counts as outside it.
    e->accept();
    if (!_dialogRect().contains(e->position().toPoint()) && !_busy)
        core::closeOverlay(this, std::any(false));
}

int SignInDialog::heightForWidth(int w) const
{
    // Must agree with the layout of the dialog, since the parts are measured at this inner width.
    // At 440 the inner width is 392; a title of 28, content of 300 and buttons of 40 give 24 + 28
    // + 16 + 300 + 16 + 40 + 24 = 448.
    const int inner = std::min(w, kMaxWidth) - 48;
    QWidget *content = _dialog->content();
    const int contentH = content->layout()->totalHeightForWidth(inner);
    const int titleH = _dialog->titleText()->heightForWidth(inner);
    const int actionsH = std::max(_notNow->sizeHint().height(), _primary->sizeHint().height());
    return 24 + titleH + 16 + contentH + 16 + actionsH + 24;
}

QSize SignInDialog::sizeHint() const { return QSize(kMaxWidth, heightForWidth(kMaxWidth)); }

namespace sign_in_dialog {

QCoro::Task<bool> showSignInDialog(QWidget *context, bool registerMode)
{
    auto *dialog = new SignInDialog(registerMode);
    const std::optional<bool> result = co_await core::showAppDialog<bool>(context, dialog);
    // A dialog that closes without a value counts as not signed in.
    co_return result.value_or(false);
}

QCoro::Task<bool> ensureCanStudy(QWidget *context, NotesController &controller)
{
    QPointer<QWidget> asking(context);
    AccountService &account = AccountService::instance();
    if (!account.token()) {
        const bool signedIn = co_await showSignInDialog(context, false);
        if (!signedIn)
            co_return false;
    }
    // Read after the sign-in dialog has closed, by which time _submit has already tried to refresh
    // the account.
    if (account.approved())
        co_return true;
    // The asking widget may have been destroyed while the sign-in dialog was open, and then there
    // is nowhere to show the explanation.
    if (!asking)
        co_return false;
    const auto &user = account.user();
    // The status only chooses the title; revoked and pending users get the same text and the same
    // false.
    const bool revoked = user && json_read::stringIfText(*user, "status") == QLatin1String("revoked");
    auto *body = new AppText(QStringLiteral("El administrador debe autorizarte antes de generar material. Tu material "
                                            "guardado y el repaso funcionan igual."),
                             AppType::bodyMedium());
    body->setColorRole(ColorRole::inkSoft);
    auto *close = new TextButton(QStringLiteral("Cerrar"), {});
    close->setObjectName(QStringLiteral("access-close"));
    auto *profile = new AppButton(QStringLiteral("Mi perfil"), {});
    profile->setObjectName(QStringLiteral("access-profile"));
    auto *dialog = new AppDialog(revoked ? QStringLiteral("Acceso revocado") : QStringLiteral("Autorización pendiente"),
                                 body, {close, profile});
    dialog->setObjectName(QStringLiteral("access-dialog"));
    QPointer<AppDialog> guard(dialog);
    close->setOnPressed([guard] {
        if (guard)
            core::closeOverlay(guard);
    });
    // "Mi perfil" closes the dialog, then opens the profile as a page on the asking screen's navigator.
    QPointer<NotesController> owner(&controller);
    // The dialog and the asking screen are guarded separately, because closing the first must not
    // depend on the second, and the page needs both the screen and the controller alive.
    profile->setOnPressed([guard, asking, owner] {
        if (guard)
            core::closeOverlay(guard);
        if (!asking || !owner)
            return;
        if (core::Navigator *navigator = core::Navigator::of(asking))
            navigator->pushRoute(new ProfileScreen(owner));
    });
    QCoro::Task<std::optional<bool>> shown = core::showAppDialog<bool>(asking, dialog);
    // The result is ignored: neither button grants access, so the caller has to ask again after
    // approval.
    co_await std::move(shown);
    co_return false;
}

} // namespace sign_in_dialog
