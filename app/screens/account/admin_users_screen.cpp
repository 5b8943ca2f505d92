/*
 * Shows the accounts the account service returns and lets the viewer approve one, revoke it or
 * issue a recovery code for it. A load replaces _users, rebuilds the rows and ends in _sync(),
 * which carries _loading and _error over to the widgets. A row's menu button opens the action
 * sheet, and the choice made there leads to _authorize() or _recovery(). These coroutines share
 * _loading as the busy flag, which takes the tap handlers off the buttons. The page may be closed
 * during a co_await, so they hold a QPointer to it and test it before they touch members again.
 */
#include "screens/account/admin_users_screen.h"

#include "account_service.h"
#include "app_language.h"
#include "core/json_read.h"
#include "screens/home/shell_parts.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_text.h"
#include "ui/components/elided_label.h"
#include "ui/components/icon_button.h"
#include "ui/components/inline_message.h"
#include "ui/components/linear_progress.h"
#include "ui/components/status_pill.h"
#include "ui/components/text_button.h"
#include "ui/overlay_host.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QString text(const json::Object &user, std::string_view key) { return json_read::stringIfText(user, key); }

// The name a row shows: the "name" text, another value in its JSON form, or
// the user name when there is none.
QString shownName(const json::Object &user)
{
    const json::Value *name = json_read::find(user, "name");
    // A text name is used as it stands, even when it is empty; only an absent or null name falls
    // through to the user name. A number such as 42 is shown as "42".
    if (name && name->is_string())
        return json::qstr(name->get_string());
    if (!json_read::isNullOrAbsent(name))
        return QString::fromStdString(json::write(*name));
    return text(user, "username");
}

// The role decides here, not the status: an owner's row is labelled "Administrador" whatever its
// status and gets no actions button.
bool isOwner(const json::Object &user) { return text(user, "role") == QLatin1String("owner"); }

// One account: initials, name, "@" user name, status pill and, unless it is
// the owner's, the actions button.
QWidget *userRow(const json::Object &user, IconButton *actions)
{
    auto *row = new QWidget;
    auto *l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(14);
    auto *avatar = new account_parts::Avatar(44, AppType::labelLarge());
    avatar->setName(shownName(user));
    l->addWidget(avatar, 0, Qt::AlignTop);
    auto *texts = new QWidget;
    auto *t = new QVBoxLayout(texts);
    t->setContentsMargins(0, 0, 0, 0);
    t->setSpacing(2);
    auto *name = new ElidedLabel(shownName(user), AppType::titleMedium());
    name->setObjectName(QStringLiteral("admin-user-name"));
    t->addWidget(name);
    t->addWidget(new ElidedLabel(QStringLiteral("@") + text(user, "username"), AppType::bodySmall(), ColorRole::inkSoft));
    t->addSpacing(6);
    auto *pill = new StatusPill(AdminUsersScreen::pillLabel(user), AdminUsersScreen::pillTone(user));
    pill->setObjectName(QStringLiteral("admin-user-status"));
    t->addWidget(pill, 0, Qt::AlignLeft);
    // The stretch of 1 gives the texts the spare width, while the avatar and the button keep their
    // own size.
    l->addWidget(texts, 1);
    // Null for the owner's row; see _rebuildRows().
    if (actions)
        l->addWidget(actions, 0, Qt::AlignVCenter);
    auto *card = new AppCard(row);
    card->setObjectName(QStringLiteral("admin-user"));
    // The cards share one object name, so this property tells which account a card stands for.
    card->setProperty("username", text(user, "username"));
    return card;
}

QWidget *secondary(const QString &spanish)
{
    auto *t = new AppText(spanish, AppType::bodySmall());
    t->setColorRole(ColorRole::inkSoft);
    return t;
}

} // namespace

const QString AdminUsersScreen::loadFailure = QStringLiteral("No se pudieron cargar los usuarios.");
const QString AdminUsersScreen::changeFailure = QStringLiteral("No se pudo cambiar el acceso.");
const QString AdminUsersScreen::codeFailure = QStringLiteral("No se pudo completar la operación.");

// Builds the widgets from top to bottom, shows the initial loading state and starts the first load
// without waiting for it. A QCoro task runs at once up to its first suspension, so the widgets
// that _load() and _sync() use must exist before the call. The account service is kept by
// reference and has to outlive the screen.
AdminUsersScreen::AdminUsersScreen(AccountService *account, QWidget *parent)
    : ScreenPage(QStringLiteral("admin-users-screen"), maxWidth, parent),
      _account(account ? *account : AccountService::instance())
{
    column()->addWidget(new InlineMessage(
        QStringLiteral("Solo las cuentas autorizadas pueden generar material con la API compartida."), MessageTone::info));
    _progress = new LinearProgress;
    _progress->setObjectName(QStringLiteral("admin-progress"));
    column()->addWidget(_progress);
    // The holder keeps a fixed place between the progress bar and the rows, so _sync() can add and
    // delete the message without disturbing the column.
    auto *errorHolder = new QWidget;
    _errorSlot = new QVBoxLayout(errorHolder);
    _errorSlot->setContentsMargins(0, 0, 0, 0);
    column()->addWidget(errorHolder);
    auto *rows = new QWidget;
    rows->setObjectName(QStringLiteral("admin-users"));
    _rows = new QVBoxLayout(rows);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(12);
    column()->addWidget(rows);
    column()->addStretch(1);
    _sync();
    (void)_load();
}

AdminUsersScreen::~AdminUsersScreen() = default;

QString AdminUsersScreen::barTitle() const { return QStringLiteral("Administrar usuarios"); }

// Makes a new refresh button and hands it over to the bar. Until this has run _refresh is null and
// _sync() skips it.
QList<QWidget *> AdminUsersScreen::barActions()
{
    _refresh = new IconButton(QStringLiteral("refresh"), QStringLiteral("Actualizar usuarios"), {});
    _refresh->setObjectName(QStringLiteral("admin-refresh"));
    // The button starts without a handler, and the first load may be running or over by now, so
    // the current state is applied to it here.
    _sync();
    return {_refresh.data()};
}

// The role is looked at before the status: an owner with status "revoked" still reads
// "Administrador". A missing or unknown status reads "Pendiente".
QString AdminUsersScreen::pillLabel(const json::Object &user)
{
    if (isOwner(user))
        return QStringLiteral("Administrador");
    const QString status = text(user, "status");
    if (status == QLatin1String("approved"))
        return QStringLiteral("Autorizado");
    if (status == QLatin1String("revoked"))
        return QStringLiteral("Revocado");
    return QStringLiteral("Pendiente");
}

// Looks at the status alone, so "pending", "revoked" and unknown values share the warning tone.
StatusTone AdminUsersScreen::pillTone(const json::Object &user)
{
    return text(user, "status") == QLatin1String("approved") ? StatusTone::success : StatusTone::warning;
}

// Leaves out the action that would change nothing. An approved account gets the code and revoke, a
// revoked one the code and approve, and a pending or unknown one gets the code, approve and revoke
// in that order.
QList<AdminUsersScreen::Action> AdminUsersScreen::actionsFor(const json::Object &user)
{
    QList<Action> out{Action::recoveryCode};
    const QString status = text(user, "status");
    if (status != QLatin1String("approved"))
        out.append(Action::approve);
    if (status != QLatin1String("revoked"))
        out.append(Action::revoke);
    return out;
}

// Used to end an operation. The starts set _loading and clear _error themselves, so that one
// _sync() shows both changes.
void AdminUsersScreen::_setLoading(bool loading)
{
    _loading = loading;
    _sync();
}

// Applies _loading and _error to the widgets. It may run any number of times and has to follow
// each change of the two, since nothing else updates the handlers, the progress bar or the
// message.
void AdminUsersScreen::_sync()
{
    QPointer<AdminUsersScreen> self(this);
    if (_refresh) {
        // While loading, the button gets an empty function. The handler tests _loading once more
        // when it is tapped, because it may have been installed before the flag changed.
        _refresh->setOnTap(_loading ? std::function<void()>() : [self] {
            if (self && !self->_loading)
                (void)self->_load();
        });
        _refresh->setIcon(QStringLiteral("refresh")); // repaints in the new state
    }
    for (const QPointer<IconButton> &button : _rowActions) {
        if (!button)
            continue;
        // The handler keeps the position and not the account: it reads _users at the moment of the
        // tap. The range test covers a list that has shrunk; with an empty list, index 0 already
        // fails it.
        const int index = button->property("userIndex").toInt();
        button->setOnTap(_loading ? std::function<void()>() : [self, index] {
            if (self && !self->_loading && index < self->_users.size())
                (void)self->_actions(self->_users.at(index));
        });
        // Setting the icon it already has makes the button repaint, as for the refresh button.
        button->setIcon(button->icon());
    }
    _progress->setVisible(_loading);
    // A message is replaced, not edited. Deleting the view turns the QPointer null, which lets the
    // next test build a new one; a view that already shows the right text is kept.
    if (_errorView && (!_error || _errorView->messageText()->text() != *_error))
        delete _errorView.data();
    if (_error && !_errorView) {
        _errorView = new InlineMessage(*_error, MessageTone::warning);
        _errorView->setObjectName(QStringLiteral("admin-error"));
        _errorSlot->addWidget(_errorView);
    }
}

void AdminUsersScreen::_rebuildRows()
{
    // takeAt() hands over the layout item but does not delete its widget, so both are released
    // here. The old row is hidden at once but deleted later, so a handler of one of its buttons
    // that is still running keeps its widget.
    while (QLayoutItem *item = _rows->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The old buttons live on until the event loop deletes them, so their pointers are not null
    // yet. Without this, _sync() would go on installing handlers on them.
    _rowActions.clear();
    for (int i = 0; i < _users.size(); ++i) {
        const json::Object &user = _users.at(i);
        IconButton *actions = nullptr;
        if (!isOwner(user)) {
            actions = new IconButton(QStringLiteral("more_vert"), QStringLiteral("Acciones de usuario"), {});
            actions->setObjectName(QStringLiteral("admin-user-actions"));
            // The position in _users, not among the buttons: with the owner at 0, the first button
            // carries 1. It stays right because the rows are rebuilt after each replacement of the
            // list.
            actions->setProperty("userIndex", i);
            _rowActions.append(actions);
        }
        _rows->addWidget(userRow(user, actions));
    }
    // The new buttons have no handlers until this call.
    _sync();
}

// Handles its own failures: the message goes into _error and the list is emptied, so an awaiting
// caller sees no exception from the request.
QCoro::Task<void> AdminUsersScreen::_load()
{
    QPointer<AdminUsersScreen> self(this);
    _loading = true;
    _error.reset();
    _sync();
    try {
        QCoro::Task<QList<json::Object>> call = _account.users();
        QList<json::Object> users = co_await std::move(call);
        if (!self)
            co_return;
        // The members are replaced only after the check above, since the page may have gone during
        // the request.
        _users = std::move(users);
    } catch (...) {
        // (No co_return inside a handler: g++ 12 then destroys the try
        // block's locals a second time.)
        if (self) {
            // After a failure the previous rows go too, rather than staying as if they were
            // current.
            _users.clear();
            _error = account_parts::failureText(std::current_exception(), loadFailure);
        }
    }
    if (!self)
        co_return;
    // The rows are built while _loading is still set, so their buttons start without handlers; the
    // next line gives them theirs.
    _rebuildRows();
    _setLoading(false);
}

// The account comes by value because the reload replaces _users while this coroutine is still
// running.
QCoro::Task<void> AdminUsersScreen::_authorize(json::Object user, bool approve)
{
    QPointer<AdminUsersScreen> self(this);
    _loading = true;
    _error.reset();
    _sync();
    try {
        QCoro::Task<> call = _account.authorize(text(user, "id"), approve);
        co_await std::move(call);
        if (!self)
            co_return;
        // The reload clears _error and reports a failure of its own with loadFailure. The catch
        // below is thus for the change itself; in that case the old rows stay.
        QCoro::Task<void> reload = _load();
        co_await std::move(reload);
    } catch (...) {
        if (self)
            _error = account_parts::failureText(std::current_exception(), changeFailure);
    }
    // After a reload the flag is already clear; this call matters when the change failed, and it
    // also shows the message.
    if (self)
        _setLoading(false);
}

QCoro::Task<void> AdminUsersScreen::_actions(json::Object user)
{
    QPointer<AdminUsersScreen> self(this);
    // Copied before the sheet opens: the builder below captures these values and not the screen.
    const QList<Action> offered = actionsFor(user);
    const QString name = shownName(user), username = text(user, "username");
    QCoro::Task<std::optional<int>> sheet = core::showAppSheet<int>(this, [=](QWidget *) -> QWidget * {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("admin-actions-sheet"));
        auto *l = new QVBoxLayout(content);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(10);
        l->addWidget(new ElidedLabel(name, AppType::title()));
        l->addWidget(new ElidedLabel(QStringLiteral("@") + username, AppType::bodyMedium(), ColorRole::inkSoft));
        l->addSpacing(8);
        for (const Action action : offered) {
            AppButton::Fields fields;
            const char *key = "";
            switch (action) {
            case Action::recoveryCode:
                fields = {QStringLiteral("Generar código de recuperación"), {}, QStringLiteral("vpn_key"), false,
                          AppButtonVariant::tonal};
                key = "admin-action-code";
                break;
            case Action::approve:
                fields = {QStringLiteral("Autorizar"), {}, QString(), false, AppButtonVariant::primary};
                key = "admin-action-approve";
                break;
            case Action::revoke:
                fields = {QStringLiteral("Revocar acceso"), {}, QString(), false, AppButtonVariant::danger};
                key = "admin-action-revoke";
                break;
            }
            auto *button = new AppButton(fields);
            button->setObjectName(QLatin1String(key));
            QPointer<AppButton> guard(button);
            button->setOnPressed([guard, action] {
                // The result is an int, the type the sheet was asked for. Action::approve travels
                // as 2 and is turned back into an Action below.
                if (guard)
                    core::closeOverlay(guard, std::any(int(action)));
            });
            l->addWidget(button);
        }
        return content;
    });
    const std::optional<int> chosen = co_await std::move(sheet);
    // A sheet closed without a choice gives no value, and nothing is run.
    if (!self || !chosen)
        co_return;
    switch (Action(*chosen)) {
    case Action::recoveryCode: {
        QCoro::Task<void> run = _recovery(user);
        co_await std::move(run);
        break;
    }
    case Action::approve:
    case Action::revoke: {
        // Both actions share one call: approve passes true, revoke passes false.
        QCoro::Task<void> run = _authorize(user, Action(*chosen) == Action::approve);
        co_await std::move(run);
        break;
    }
    }
}

// Runs in three stages: a confirmation, the request, and a dialog with the code. Each stage ends
// the coroutine if the page has gone or the stage did not succeed.
QCoro::Task<void> AdminUsersScreen::_recovery(json::Object user)
{
    QPointer<AdminUsersScreen> self(this);
    const QString username = text(user, "username");

    // Confirm first: the code lets whoever holds it set a new password.
    {
        auto *content = new QWidget;
        auto *l = new QVBoxLayout(content);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(12);
        l->addWidget(new shell_parts::PlainText(shownName(user) + QStringLiteral(" · @") + username,
                                                AppType::labelLarge()));
        l->addWidget(secondary(QStringLiteral("Verifica la identidad de esta persona antes de entregarle el código. "
                                              "Permitirá cambiar su contraseña.")));
        auto *cancel = new TextButton(QStringLiteral("Cancelar"), {});
        cancel->setObjectName(QStringLiteral("admin-code-cancel"));
        auto *generate = new AppButton(QStringLiteral("Generar código"), {});
        generate->setObjectName(QStringLiteral("admin-code-generate"));
        auto *dialog = new AppDialog(QStringLiteral("Generar código de recuperación"), content, {cancel, generate});
        dialog->setObjectName(QStringLiteral("admin-code-confirm"));
        QPointer<AppDialog> guard(dialog);
        cancel->setOnPressed([guard] {
            if (guard)
                core::closeOverlay(guard, std::any(false));
        });
        generate->setOnPressed([guard] {
            if (guard)
                core::closeOverlay(guard, std::any(true));
        });
        QCoro::Task<std::optional<bool>> confirm = core::showAppDialog<bool>(this, dialog);
        const std::optional<bool> confirmed = co_await std::move(confirm);
        // Cancelling gives false and closing the dialog in another way gives no value; value_or()
        // treats both as a refusal.
        if (!self || !confirmed.value_or(false))
            co_return;
    }

    // The screen counts as busy only from here on, not while the confirmation is open.
    _loading = true;
    _error.reset();
    _sync();
    QString code;
    bool failed = false;
    try {
        QCoro::Task<json::Object> call = _account.issueRecoveryCode(text(user, "id"));
        const json::Object reply = co_await std::move(call);
        if (!self)
            co_return;
        const json::Value *value = json_read::find(reply, "code");
        // Only non-empty text counts as a code. A reply with the number 123456, or with "", is
        // thrown into the handler below and ends like a failed request.
        if (!value || !value->is_string() || value->get_string().empty())
            throw std::runtime_error("the reply holds no code");
        code = json::qstr(value->get_string());
    } catch (...) {
        if (self) {
            _error = account_parts::failureText(std::current_exception(), codeFailure);
            _setLoading(false);
        }
        // Carries the outcome out of the handler, where no co_return may stand (see _load()).
        failed = true;
    }
    if (failed || !self)
        co_return;

    // The code lives in this dialog only; it is gone once the dialog closes.
    {
        auto *content = new QWidget;
        auto *l = new QVBoxLayout(content);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(12);
        l->addWidget(new ElidedLabel(QStringLiteral("@") + username, AppType::bodyMedium(), ColorRole::inkSoft));
        auto *codeLabel = new QLabel(code);
        codeLabel->setObjectName(QStringLiteral("admin-code"));
        // Without this QLabel guesses the format, and a code that looks like markup would be shown
        // altered.
        codeLabel->setTextFormat(Qt::PlainText);
        codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        codeLabel->setFont(AppType::code().font);
        codeLabel->setAlignment(Qt::AlignCenter);
        l->addWidget(new AppCard(codeLabel));
        l->addWidget(secondary(QStringLiteral("El código caduca en 15 minutos y solo se puede usar una vez.")));
        l->addWidget(secondary(QStringLiteral("Entrégalo únicamente a esta persona por un canal privado.")));
        // The button holds its own copy of the code and leaves the dialog open.
        auto *copy = new TextButton(QStringLiteral("Copiar código"), [code] {
            QGuiApplication::clipboard()->setText(code);
        });
        copy->setObjectName(QStringLiteral("admin-code-copy"));
        auto *close = new AppButton(QStringLiteral("Cerrar"), {});
        close->setObjectName(QStringLiteral("admin-code-close"));
        auto *dialog = new AppDialog(QStringLiteral("Código del administrador"), content, {copy, close});
        dialog->setObjectName(QStringLiteral("admin-code-dialog"));
        QPointer<AppDialog> guard(dialog);
        close->setOnPressed([guard] {
            if (guard)
                core::closeOverlay(guard);
        });
        // Only the closing matters here, so the result is dropped. _loading stays set while the
        // code is on show and is cleared afterwards.
        QCoro::Task<std::optional<bool>> shown = core::showAppDialog<bool>(this, dialog);
        co_await std::move(shown);
    }
    if (self)
        _setLoading(false);
}
