#pragma once

#include "screens/account/account_parts.h"
#include "ui/kit_widget.h"

#include <QPointer>
#include <QTextLayout>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class AccountHeader;
class AppButton;
class AppCard;
class AppText;
class AppTextField;
class InlineMessage;
class NotesController;
class QComboBox;
class QVBoxLayout;
class SectionHeader;
class SegmentedPillsBase;
class TextButton;

namespace profile_screen {

// The initials the account header shows for a name.
inline QString _initials(const QString &name) { return account_parts::initials(name); }

} // namespace profile_screen

// The account and settings screen "Mi perfil": the home view's third tab,
// also pushed as a page of its own. Signed out it offers an inline form to
// sign in or create an account; signed in it shows who is signed in and
// whether the owner approved the account. In both states it edits the
// preferences kept in the library (display name, app language, study
// language, appearance) and leads to backups, restoring one, the trash, the
// licences and, for the owner, the user administration. Without a controller
// the parts that need the library are hidden or disabled.
class ProfileScreen : public account_parts::ScreenPage {
    Q_OBJECT
public:
    static constexpr int maxWidth = 488;
    static const QString generalFailure;

    // The account operations the screen runs with its busy flag.
    enum class Operation { submit, refresh, logout };

    explicit ProfileScreen(NotesController *controller, QWidget *parent = nullptr);
    ~ProfileScreen() override;

    NotesController *controller() const;
    bool busy() const { return _busy; }
    bool registering() const { return _registering; }
    bool acceptedTerms() const { return _acceptedTerms; }
    const std::optional<QString> &message() const { return _message; }

    // "Estudio autorizado", "Acceso revocado" or "Autorización pendiente".
    QString _status() const;
    // The name the header shows: the display name on this device when there
    // is one, else the account's name.
    QString _shownName() const;

    // Runs one account operation with the busy flag set; a failure becomes the message.
    QCoro::Task<void> _run(Operation operation);
    // Stores the trimmed display name and saves.
    QCoro::Task<void> _saveName();
    // Stores the app language (with the default page titles following it) or
    // the appearance, saves, and then switches the application to it.
    QCoro::Task<void> _preference(QString value, bool appearance = false);
    // Stores the language of study material (saved by the ordinary autosave).
    void _studyLanguage(const QString &value);

protected:
    QString barTitle() const override;
    void retranslate() override;

private:
    QCoro::Task<void> _operation(Operation operation);
    QCoro::Task<void> _backUp();
    void _changed();
    void _setRegistering(bool registering);
    void _setMessage(std::optional<QString> message);
    void _sync();
    void _syncNotices();
    void _syncStudyLanguages();
    void _animateName(bool shown);
    QWidget *_login();
    // The steps from registration to study, shown while waiting for approval.
    QWidget *_pendingSteps();
    // The account: the recovery e-mail and refreshing its state.
    QWidget *_account();
    // Preferences: the display name, the languages and the appearance.
    QWidget *_preferences();
    // Backup, restore and the trash.
    QWidget *_backup();
    // The owner's administration.
    QWidget *_administration();
    // Help: the tours again (with a library to tour).
    QWidget *_help();
    // About: the version, the notices, what is new and coming, the licences.
    QWidget *_about();
    QWidget *_section(const QString &title, const QString &eyebrow, QWidget *content, const char *key);

    QPointer<NotesController> _controller;
    bool _registering = false;
    bool _busy = false;
    bool _acceptedTerms = false;
    std::optional<QString> _message;

    // Signed-out card.
    QWidget *_loginCard;
    SegmentedPillsBase *_mode;
    QWidget *_nameHolder;
    AppTextField *_name;
    AppTextField *_username;
    AppTextField *_password;
    TermsCheckbox *_terms;
    AppButton *_submit;
    TextButton *_forgot;
    // Signed in.
    AccountHeader *_header;
    QVBoxLayout *_messageSlot;
    QPointer<InlineMessage> _messageView;
    QWidget *_pendingCard;
    QWidget *_accountSection;
    account_parts::EntryRow *_recoveryEntry;
    account_parts::EntryRow *_refreshEntry;
    // Preferences.
    AppTextField *_displayName;
    AppButton *_saveNameButton;
    SegmentedPillsBase *_languagePills;
    QWidget *_studyLanguageBox;
    QComboBox *_studyLanguageChoice;
    SegmentedPillsBase *_appearancePills;
    // Backup, administration, about, sign out.
    QWidget *_backupSection;
    AppText *_backupLine;
    QWidget *_adminSection;
    account_parts::EntryRow *_adminEntry;
    account_parts::EntryRow *_signOut;
    QWidget *_signOutCard;
    AppButton *_noticesButton;
};

