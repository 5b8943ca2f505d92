#pragma once

#include "screens/account/account_parts.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

#include <optional>

class AppButton;
class AppText;
class AppTextField;
class ElidedLabel;
class InlineMessage;
class LinearProgress;
class SegmentedPillsBase;

// Password recovery as a page of its own. Signed out, a user who forgot the
// password sets a new one with a one-time code that comes by e-mail (to an
// address verified earlier) or from the administrator. Signed in, the user
// verifies a recovery e-mail address. Every call goes through the account
// service; nothing is stored on this device.
class RecoveryScreen : public account_parts::ScreenPage {
    Q_OBJECT
public:
    static constexpr int maxWidth = 440;
    static const QString generalFailure;
    static const QString mismatch;
    static const QString lengthRule;

    enum class Step { load, requestCode, reset, start, verify };

    RecoveryScreen(bool signedIn, const QString &username, QWidget *parent = nullptr);
    ~RecoveryScreen() override;

    bool signedIn() const { return _signedIn; }
    bool busy() const { return _busy; }
    bool byEmail() const { return _byEmail; }
    bool done() const { return _done; }
    const std::optional<QString> &message() const { return _message; }
    const std::optional<QString> &verifiedEmail() const { return _verifiedEmail; }

    // The local rules for a new password, in order: both entries equal, then
    // 12 to 128 UTF-16 code units. Yields the sentence of the first rule
    // broken, or none.
    static std::optional<QString> passwordProblem(const QString &password, const QString &repeated);

    // Runs one step with the busy flag set; a failure becomes the message.
    QCoro::Task<void> _run(Step step);

protected:
    QString barTitle() const override;
    void retranslate() override;

private:
    QCoro::Task<void> _step(Step step);
    void _setByEmail(bool byEmail);
    void _sync();
    QString _language() const;

    const bool _signedIn;
    bool _busy = false;
    bool _byEmail = true;
    bool _done = false;
    std::optional<QString> _message;
    std::optional<QString> _verifiedEmail;

    QWidget *_form;
    QWidget *_doneView;
    SegmentedPillsBase *_mode = nullptr;
    AppText *_explanation = nullptr;
    ElidedLabel *_status = nullptr;
    AppTextField *_username = nullptr;
    AppTextField *_email;
    AppTextField *_code;
    AppTextField *_password;
    AppTextField *_repeated = nullptr;
    AppButton *_sendCode = nullptr; // request code (signed out) or start (signed in)
    AppButton *_submit;             // reset (signed out) or verify (signed in)
    AppButton *_backToSignIn;
    LinearProgress *_progress;
    InlineMessage *_messageView;
};
