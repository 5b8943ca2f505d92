#pragma once

#include "ui/kit_widget.h"

#include <QLocale>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class NotesController;
class QStackedLayout;
class QVBoxLayout;
class QVariantAnimation;

namespace setup_screen {

// "es" when the language of the platform's primary locale is Spanish (any
// region), else "en".
QString deviceLanguage();
// The same rule for a given locale.
QString languageOf(const QLocale &locale);
// Test seam: the platform's locale that deviceLanguage() reads; none: the system's.
void setDeviceLocaleForTests(std::optional<QLocale> locale);

} // namespace setup_screen

namespace setup_parts {
class Progress;
}

// First-run setup: five steps, one page each (language, how the application
// works, appearance, account, ready). Language and appearance apply as soon
// as they are chosen; the last step marks the setup done, sets the pending
// tours, saves and calls onDone.
class SetupScreen : public KitWidget {
    Q_OBJECT
public:
    // Opens the account dialog (create-account form when the flag is set);
    // yields true when a user is signed in when it closes.
    using SignIn = std::function<QCoro::Task<bool>(QWidget *context, bool registerMode)>;

    static constexpr int stepCount = 5;

    SetupScreen(NotesController &controller, std::function<void()> onDone, SignIn signIn, QWidget *parent = nullptr);
    ~SetupScreen() override;

    int step() const { return _step; }
    bool forward() const { return _forward; }
    // The page of the step shown now (keyed "setup-step-<index>").
    QWidget *stepPage() const { return _page; }
    bool isTransitioning() const;

    // Shows the step when 0 <= target < 5.
    void _go(int target);
    // Ends the setup: marks it done, sets the pending tours, saves, onDone.
    QCoro::Task<void> _finish(bool startTour);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void retranslate() override;

private:
    QWidget *_buildStep(int index);
    QWidget *_languageStep();
    QWidget *_howStep();
    QWidget *_appearanceStep();
    QWidget *_accountStep();
    QWidget *_readyStep();
    QWidget *_heading(const QString &title, const QString &body);
    QWidget *_accountForm();
    void _language(const QString &code);
    void _appearance(const QString &value);
    QCoro::Task<void> _account(bool registerMode);
    void _showStep(bool animate);
    void _refreshChoices();
    void _accountChanged();
    void _syncFrame();
    void _syncHeadingStyles();
    bool _back();

    NotesController &_controller;
    std::function<void()> _onDone;
    SignIn _signIn;
    int _step = 0;
    bool _forward = true;
    bool _signedIn = false;

    QWidget *_backSlot;
    QWidget *_backButton = nullptr;
    setup_parts::Progress *_progress;
    QWidget *_body;
    QPointer<QWidget> _page;
    QPointer<QWidget> _leaving;
    QPointer<QVariantAnimation> _transition;
    QWidget *_bottom;
    QPointer<QWidget> _accountHolder;
    QPointer<QWidget> _accountFormView;
};
