/*
 * Builds and runs the password recovery page, which has two forms chosen once at construction.
 * Signed out, a user sets a new password with a code, from the administrator or requested by
 * e-mail; signed in, a user registers and verifies a recovery address. A button press goes to
 * _run, which raises the busy flag, awaits the matching _step and turns a thrown failure into the
 * message. _step calls AccountService and changes only state and field texts, so nothing new is
 * visible until _run calls _sync, which derives visibility, enabling, handlers and messages from
 * the members.
 */
#include "screens/account/recovery_screen.h"

#include "account_service.h"
#include "app_language.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/elided_label.h"
#include "ui/components/inline_message.h"
#include "ui/components/linear_progress.h"
#include "ui/components/segmented_pills.h"
#include "ui/icons.h"

#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace {

const QString kPasswordHelper = QStringLiteral("Mínimo 12 caracteres");

AppText *secondary(const QString &text)
{
    auto *t = new AppText(text, AppType::bodyMedium());
    t->setColorRole(ColorRole::inkSoft);
    return t;
}

// Builds a text field whose key becomes its object name. A password field also gets the
// minimum-length helper text, and an e-mail field gets input hints that ask an on-screen keyboard
// for address characters without automatic capitals. The hints do not validate what is typed.
AppTextField *field(const char *key, const QString &label, bool password = false, bool email = false)
{
    AppTextField::Fields fields;
    fields.label = label;
    fields.password = password;
    if (password)
        fields.helperText = kPasswordHelper;
    auto *f = new AppTextField(fields);
    f->setObjectName(QLatin1String(key));
    if (email)
        f->editor()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    return f;
}

// Reads an optional string from a server reply without throwing: an absent key, a null or a value
// of another type all give nullopt. An empty string still counts as a value.
std::optional<QString> textOrNone(const json::Object &o, std::string_view key)
{
    const json::Value *v = json_read::find(o, key);
    if (v && v->is_string())
        return json::qstr(v->get_string());
    return std::nullopt;
}

// The large check mark of the done view.
class CheckMark : public KitWidget {
public:
    CheckMark() { setFixedSize(72, 72); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The colour is looked up at each paint rather than stored, so a repaint picks up the
        // current palette.
        icons::paint(p, QRectF(rect()), QStringLiteral("check_circle"), 64, colors().success);
    }
};

} // namespace

// The fallback text _run hands to failureText along with the caught exception.
const QString RecoveryScreen::generalFailure = QStringLiteral("No se pudo completar la operación.");
const QString RecoveryScreen::mismatch = QStringLiteral("Las contraseñas no coinciden.");
const QString RecoveryScreen::lengthRule = QStringLiteral("La contraseña debe tener entre 12 y 128 caracteres.");

// Returns the reason a new password is refused, or nullopt when it is acceptable. Equality is
// tested first, so two different short entries report the mismatch and not the length. Both limits
// are inclusive: 12 and 128 pass, 11 and 129 do not. QString::size counts UTF-16 units, so a
// character outside the basic plane, such as an emoji, counts as two.
std::optional<QString> RecoveryScreen::passwordProblem(const QString &password, const QString &repeated)
{
    if (password != repeated)
        return mismatch;
    if (password.size() < 12 || password.size() > 128)
        return lengthRule;
    return std::nullopt;
}

RecoveryScreen::RecoveryScreen(bool signedIn, const QString &username, QWidget *parent)
    : ScreenPage(QStringLiteral("recovery-screen"), maxWidth, parent), _signedIn(signedIn)
{
    QPointer<RecoveryScreen> self(this);
    // Makes the press handler for a step. The guarded pointer turns a late call into a no-op once
    // the screen is gone, and the busy test keeps two steps from overlapping. The returned task is
    // discarded on purpose: a QCoro coroutine keeps running without its Task object, and _run
    // catches the failures of the step itself.
    const auto run = [self](Step step) {
        return [self, step] {
            if (self && !self->_busy)
                (void)self->_run(step);
        };
    };

    _form = new QWidget;
    _form->setObjectName(QStringLiteral("recovery-form"));
    auto *form = new QVBoxLayout(_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(16);

    // The two branches create different widgets. _mode, _explanation, _username and _repeated
    // exist only signed out, and _status only signed in, so shared code such as _sync has to test
    // these pointers before using them.
    if (!_signedIn) {
        // The order of the options matters: _sync selects by index, 0 for the administrator's code
        // and 1 for e-mail.
        auto *mode = new SegmentedPills<bool>(
            {{false, QStringLiteral("Código del administrador")}, {true, QStringLiteral("Por correo electrónico")}},
            _byEmail, [self](const bool &value) {
                if (self && !self->_busy)
                    self->_setByEmail(value);
            });
        mode->setObjectName(QStringLiteral("recovery-mode"));
        _mode = mode;
        form->addWidget(mode);
        _explanation = secondary(QString());
        _explanation->setObjectName(QStringLiteral("recovery-explanation"));
        form->addWidget(_explanation);
        _username = field("recovery-username", QStringLiteral("Usuario"));
        _username->setText(username);
        form->addWidget(_username);
        _email = field("recovery-email", QStringLiteral("Correo electrónico"), false, true);
        form->addWidget(_email);
        _sendCode = new AppButton(QStringLiteral("Enviar código de recuperación"), run(Step::requestCode),
                                  AppButtonVariant::tonal);
        _sendCode->setObjectName(QStringLiteral("recovery-send-code"));
        form->addWidget(_sendCode);
        form->addWidget(secondary(QStringLiteral("El código caduca en 15 minutos y solo se puede usar una vez.")));
        _code = field("recovery-code", QStringLiteral("Código recibido"));
        form->addWidget(_code);
        _password = field("recovery-password", QStringLiteral("Nueva contraseña"), true);
        form->addWidget(_password);
        _repeated = field("recovery-repeat", QStringLiteral("Repetir nueva contraseña"), true);
        form->addWidget(_repeated);
        _submit = new AppButton(QStringLiteral("Cambiar contraseña"), run(Step::reset));
        _submit->setObjectName(QStringLiteral("recovery-reset"));
        form->addWidget(_submit);
    } else {
        form->addWidget(secondary(QStringLiteral(
            "Verifica un correo mientras tienes acceso a tu cuenta. Lo usarás si olvidas tu contraseña.")));
        _status = new ElidedLabel(QString(), AppType::labelLarge());
        _status->setObjectName(QStringLiteral("recovery-status"));
        form->addWidget(_status);
        _email = field("recovery-email", QStringLiteral("Correo electrónico"), false, true);
        form->addWidget(_email);
        _password = field("recovery-password", QStringLiteral("Contraseña actual"), true);
        form->addWidget(_password);
        _sendCode = new AppButton(QStringLiteral("Enviar código de verificación"), run(Step::start));
        _sendCode->setObjectName(QStringLiteral("recovery-start"));
        form->addWidget(_sendCode);
        _code = field("recovery-code", QStringLiteral("Código recibido"));
        form->addWidget(_code);
        _submit = new AppButton(QStringLiteral("Verificar correo"), run(Step::verify), AppButtonVariant::tonal);
        _submit->setObjectName(QStringLiteral("recovery-verify"));
        form->addWidget(_submit);
    }
    column()->addWidget(_form);

    _doneView = new QWidget;
    _doneView->setObjectName(QStringLiteral("recovery-done"));
    auto *done = new QVBoxLayout(_doneView);
    done->setContentsMargins(0, 24, 0, 0);
    done->setSpacing(20);
    done->addWidget(new CheckMark, 0, Qt::AlignHCenter);
    done->addWidget(new AppText(QStringLiteral("Contraseña actualizada. Inicia sesión con tu nueva contraseña."),
                                AppType::bodyLarge(), Qt::AlignHCenter));
    _backToSignIn = new AppButton(QStringLiteral("Volver al inicio de sesión"), [self] {
        if (self)
            self->closePage();
    });
    _backToSignIn->setObjectName(QStringLiteral("recovery-back-to-sign-in"));
    done->addWidget(_backToSignIn);
    _doneView->hide();
    column()->addWidget(_doneView);

    _progress = new LinearProgress;
    _progress->setObjectName(QStringLiteral("recovery-progress"));
    _progress->hide();
    column()->addWidget(_progress);
    _messageView = new InlineMessage(QString(), MessageTone::info);
    _messageView->setObjectName(QStringLiteral("recovery-message"));
    _messageView->hide();
    column()->addWidget(_messageView);
    column()->addStretch(1);

    // The explanation and the status line were created empty, so this first pass fills them and
    // applies the initial visibility. It must come after all widgets are built, because _sync uses
    // _progress, _messageView and both views without a null test.
    _sync();
    if (_signedIn)
        (void)_run(Step::load);
}

RecoveryScreen::~RecoveryScreen() = default;

QString RecoveryScreen::barTitle() const
{
    return _signedIn ? QStringLiteral("Correo de recuperación") : QStringLiteral("Recuperar contraseña");
}

void RecoveryScreen::retranslate()
{
    ScreenPage::retranslate();
    // The status line joins translated words with an address, so it has to be composed again in
    // the new language.
    _sync();
}

QString RecoveryScreen::_language() const { return app_language::appLanguage().value(); }

// Switches between the two signed-out ways of getting a code. The choice affects only what is
// shown: Step::reset sends the same user name, code and password in both modes.
void RecoveryScreen::_setByEmail(bool byEmail)
{
    // Everything typed stays; only the message goes.
    _byEmail = byEmail;
    _message.reset();
    _sync();
}

void RecoveryScreen::_sync()
{
    const bool doneView = _done;
    _form->setVisible(!doneView);
    _doneView->setVisible(doneView);

    if (_mode) {
        _mode->setSelectedIndex(_byEmail ? 1 : 0);
        _explanation->setText(_byEmail ? QStringLiteral("Usa el correo que verificaste en tu perfil. Si no tienes "
                                                        "uno, elige Código del administrador.")
                                       : QStringLiteral("Pide al administrador un código temporal por tu medio "
                                                        "habitual de contacto. No necesitas compartir tu nueva "
                                                        "contraseña."));
        _email->setVisible(_byEmail);
        _sendCode->setVisible(_byEmail);
    }
    // The address is shown as the server sent it; only the words around it are translated.
    if (_status)
        _status->setText(_verifiedEmail ? translate(QStringLiteral("Correo verificado")) + QStringLiteral(": ")
                                              + *_verifiedEmail
                                        : translate(QStringLiteral("Sin correo verificado")));

    for (AppTextField *f : {_username, _email, _code, _password, _repeated})
        if (f)
            f->setFieldEnabled(!_busy);
    // The handlers are replaced on every pass: an empty function while busy, the step's own
    // handler otherwise. The handler still tests _busy when it is called.
    QPointer<RecoveryScreen> self(this);
    const auto run = [self](Step step) -> std::function<void()> {
        return [self, step] {
            if (self && !self->_busy)
                (void)self->_run(step);
        };
    };
    const Step send = _signedIn ? Step::start : Step::requestCode;
    const Step submit = _signedIn ? Step::verify : Step::reset;
    _sendCode->setOnPressed(_busy ? std::function<void()>() : run(send));
    _submit->setOnPressed(_busy ? std::function<void()>() : run(submit));

    _progress->setVisible(_busy);
    if (_message) {
        _messageView->messageText()->setText(*_message);
        _messageView->show();
    } else {
        _messageView->hide();
    }
}

// Runs one step from start to finish. The old message is cleared before the step, so whatever
// message the step leaves is the one shown at the end; a failure overwrites it. Callers test _busy
// first, since this method does not.
QCoro::Task<void> RecoveryScreen::_run(Step step)
{
    QPointer<RecoveryScreen> self(this);
    _busy = true;
    _message.reset();
    _sync();
    std::exception_ptr failure;
    try {
        QCoro::Task<void> work = _step(step);
        co_await std::move(work);
    } catch (...) {
        failure = std::current_exception();
    }
    // The screen can be destroyed while the step is suspended. No member may be touched before
    // this test, which is why the exception is only kept in a local until here; with the screen
    // gone it is dropped.
    if (!self)
        co_return;
    if (failure)
        _message = account_parts::failureText(failure, generalFailure);
    _busy = false;
    _sync();
}

// Does the work of one step. Inputs are copied into locals before the first await, and self is
// tested after each await before any member is used. Errors are left to propagate to _run, so the
// lines after an await run only when the call succeeded.
QCoro::Task<void> RecoveryScreen::_step(Step step)
{
    QPointer<RecoveryScreen> self(this);
    AccountService &account = AccountService::instance();
    switch (step) {
    case Step::load: {
        QCoro::Task<json::Object> call = account.recoveryEmail();
        const json::Object reply = co_await std::move(call);
        if (!self)
            co_return;
        _verifiedEmail = textOrNone(reply, "email");
        // Anything but a literal true counts as unavailable, including a missing key or a value of
        // another type. This is a notice and not a failure, and the address read above is kept
        // either way.
        const auto available = reply.if_contains("available");
        if (!available || !available->is_bool() || !available->get_bool())
            _message = QStringLiteral(
                "El correo de recuperación aún no está configurado. Usa un código del administrador.");
        co_return;
    }
    case Step::requestCode: {
        const QString username = _username->text(), email = _email->text(), language = _language();
        QCoro::Task<> call = account.requestRecovery(username, email, language);
        co_await std::move(call);
        if (!self)
            co_return;
        // The text stays conditional because no result of the request is read here, so the screen
        // cannot tell whether the user name and address matched.
        _message = QStringLiteral(
            "Si el usuario y el correo verificado coinciden, recibirás un código. Revisa también la carpeta de spam.");
        co_return;
    }
    case Step::reset: {
        const QString username = _username->text(), code = _code->text(), password = _password->text();
        // The check comes before the service call, so a refused password sends nothing. The
        // exception takes the same path through _run as a service error, and the typed texts stay
        // for correction.
        if (const auto problem = passwordProblem(password, _repeated->text()))
            throw FormatError(*problem);
        QCoro::Task<> call = account.resetPassword(username, code, password);
        co_await std::move(call);
        if (!self)
            co_return;
        // The secrets are cleared only after success; a failed attempt leaves them in place for
        // another try. Setting _done makes the next _sync swap the form for the done view, and
        // nothing here sets it back.
        _password->setText(QString());
        _repeated->setText(QString());
        _code->setText(QString());
        _done = true;
        co_return;
    }
    case Step::start: {
        const QString email = _email->text(), password = _password->text(), language = _language();
        QCoro::Task<> call = account.startRecoveryEmail(email, password, language);
        co_await std::move(call);
        if (!self)
            co_return;
        // Only the password is cleared. The address stays visible while the user waits for the
        // code that Step::verify needs.
        _password->setText(QString());
        _message = QStringLiteral("Código enviado. Revisa tu correo y la carpeta de spam.");
        co_return;
    }
    case Step::verify: {
        const QString code = _code->text();
        QCoro::Task<> confirm = account.confirmRecoveryEmail(code);
        co_await std::move(confirm);
        if (!self)
            co_return;
        // The address is read again from the service after confirmation, so the status line shows
        // what the server holds and not what is in the e-mail field, which may have been edited
        // since the code was sent.
        QCoro::Task<json::Object> load = account.recoveryEmail();
        const json::Object reply = co_await std::move(load);
        if (!self)
            co_return;
        _verifiedEmail = textOrNone(reply, "email");
        _code->setText(QString());
        _message = QStringLiteral("Correo verificado. Ya puedes usarlo para recuperar tu contraseña.");
        co_return;
    }
    }
}
