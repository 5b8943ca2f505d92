#pragma once

#include "ui/kit_widget.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

#include <optional>

class AppButton;
class AppDialog;
class AppTextField;
class InlineMessage;
class NotesController;
class QVBoxLayout;
class SegmentedPillsBase;
class TermsCheckbox;
class TextButton;

namespace sign_in_dialog {

// Shows the account dialog (the create-account form when registerMode is
// set, else the sign-in form) and yields true only when it closed with the
// user signed in; closing it any other way yields false.
QCoro::Task<bool> showSignInDialog(QWidget *context, bool registerMode = false);

// The gate in front of study work that needs the server: yields true for a
// signed-in user whom the administrator approved. A signed-out user first
// gets the sign-in dialog; a signed-in user who is not approved gets a dialog
// that says why, and false.
QCoro::Task<bool> ensureCanStudy(QWidget *context, NotesController &controller);

} // namespace sign_in_dialog

// The account dialog's content and behaviour (sign in, or create an account
// and sign in).
class SignInDialog : public KitWidget {
    Q_OBJECT
public:
    static const QString generalFailure;

    explicit SignInDialog(bool registerMode, QWidget *parent = nullptr);
    ~SignInDialog() override;

    bool registerMode() const { return _register; }
    bool busy() const { return _busy; }
    const std::optional<QString> &error() const { return _error; }
    AppDialog *dialog() const { return _dialog; }

    // Signs in (after creating the account in create-account mode); closes
    // the dialog with true when that worked, else shows the failure.
    QCoro::Task<void> _submit();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void _setMode(bool registerMode);
    void _forgotPassword();
    void _sync();
    QRect _dialogRect() const;

    bool _register;
    bool _busy = false;
    bool _terms = false;
    std::optional<QString> _error;

    AppDialog *_dialog;
    SegmentedPillsBase *_mode;
    AppTextField *_name;
    AppTextField *_user;
    AppTextField *_password;
    TermsCheckbox *_termsBox;
    QVBoxLayout *_errorSlot;
    QPointer<InlineMessage> _errorView;
    TextButton *_forgot;
    TextButton *_notNow;
    AppButton *_primary;
};
