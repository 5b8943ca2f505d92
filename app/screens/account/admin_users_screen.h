#pragma once

#include "screens/account/account_parts.h"
#include "core/json.h"

#include <QList>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <optional>

class AccountService;
class IconButton;
class InlineMessage;
class LinearProgress;
enum class StatusTone;

// The owner's list of every account on the server: approve pending accounts,
// revoke access, and issue one-time recovery codes. The screen does not check
// the role itself: the server refuses anyone but the owner, and the refusal
// shows above the (then empty) list.
class AdminUsersScreen : public account_parts::ScreenPage {
    Q_OBJECT
public:
    static constexpr int maxWidth = 680;
    static const QString loadFailure;
    static const QString changeFailure;
    static const QString codeFailure;

    // What the action sheet of an account offers.
    enum class Action { recoveryCode = 1, approve, revoke };

    // Works with the process-wide account service unless given another.
    explicit AdminUsersScreen(AccountService *account = nullptr, QWidget *parent = nullptr);
    ~AdminUsersScreen() override;

    const QList<json::Object> &users() const { return _users; }
    bool loading() const { return _loading; }
    const std::optional<QString> &error() const { return _error; }

    // The status pill of an account: label (Spanish) and tone.
    static QString pillLabel(const json::Object &user);
    static StatusTone pillTone(const json::Object &user);
    // The actions the sheet offers for an account, in order.
    static QList<Action> actionsFor(const json::Object &user);

    // Loads the list again.
    QCoro::Task<void> _load();
    // Approves (true) or revokes (false) an account, then reloads.
    QCoro::Task<void> _authorize(json::Object user, bool approve);
    // The action sheet of an account; runs the chosen action once it has closed.
    QCoro::Task<void> _actions(json::Object user);
    // After a confirmation, issues a recovery code and shows it.
    QCoro::Task<void> _recovery(json::Object user);

protected:
    QString barTitle() const override;
    QList<QWidget *> barActions() override;

private:
    void _sync();
    void _rebuildRows();
    void _setLoading(bool loading);

    AccountService &_account;
    QList<json::Object> _users;
    bool _loading = true;
    std::optional<QString> _error;

    QPointer<IconButton> _refresh;
    LinearProgress *_progress;
    QVBoxLayout *_errorSlot;
    QPointer<InlineMessage> _errorView;
    QVBoxLayout *_rows;
    QList<QPointer<IconButton>> _rowActions;
};
