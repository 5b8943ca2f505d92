/*
 * Builds the sections of the page once and afterwards only shows, hides and refills them. _sync()
 * carries the state over to the widgets; changes of the account, the library and the appearance
 * lead to it, and so do the page's own operations. Signing in, registering, refreshing and signing
 * out go through _run(), which holds _busy while _operation() talks to the account service. Names
 * and preferences are written to the library of the notes controller, which may be absent. Code
 * that changes _busy, _message, _registering or _acceptedTerms must call _sync() afterwards.
 */
#include "screens/account/profile_screen.h"

#include "account_service.h"
#include "screens/account/admin_users_screen.h"
#include "screens/home/announcements.h"
#include "app_language.h"
#include "app_version.h"
#include "controller.h"
#include "core/json_read.h"
#include "screens/account/licenses_page.h"
#include "models.h"
#include "notices.h"
#include "screens/account/recovery_screen.h"
#include "screens/share/share_flow.h"
#include "tour/tours.h"
#include "screens/home/shell_parts.h"
#include "screens/trash/trash_screen.h"
#include "ui/app_motion.h"
#include "ui/app_type.h"
#include "ui/appearance.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/elided_label.h"
#include "ui/components/inline_message.h"
#include "ui/components/save_indicator.h"
#include "ui/components/section_header.h"
#include "ui/components/segmented_pills.h"
#include "ui/components/status_pill.h"
#include "ui/components/text_button.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/panel.h"
#include "url_launcher.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

// ---- the profile screen -----------------------------------------------------------

namespace {

AppText *secondaryText(const QString &text, const TextStyle &style = AppType::bodySmall())
{
    auto *t = new AppText(text, style);
    t->setColorRole(ColorRole::inkSoft);
    return t;
}

AppText *label(const QString &text)
{
    auto *t = new AppText(text, AppType::labelLarge());
    return t;
}

// Gives the text form that the appearance pills use as their values. It is needed when there is no
// library to read that text from.
QString nameOf(const appearance::ThemeMode mode)
{
    switch (mode) {
    case appearance::ThemeMode::light:
        return QStringLiteral("light");
    case appearance::ThemeMode::dark:
        return QStringLiteral("dark");
    case appearance::ThemeMode::system:
        break;
    }
    // Reached for system, and for a value outside the enum.
    return QStringLiteral("system");
}

// Pushes a page on the navigator of context's window (nothing without one).
void pushPage(QWidget *context, QWidget *page)
{
    // The page arrives without a parent. The navigator takes it, or it is deleted here, as nobody
    // else would free it.
    if (core::Navigator *navigator = core::Navigator::of(context))
        navigator->pushRoute(page);
    else
        delete page;
}

} // namespace

// The signed-in header: the initials in a circle, the shown name, "@" and the
// user name, and the status pill.
class AccountHeader : public KitWidget {
public:
    // The texts start empty; _sync() fills them through set() while a user is signed in.
    AccountHeader()
    {
        setObjectName(QStringLiteral("profile-header"));
        auto *l = panel::column(this, 0);
        _avatar = new account_parts::Avatar(72, AppType::headline());
        _avatar->setObjectName(QStringLiteral("profile-avatar"));
        l->addWidget(_avatar, 0, Qt::AlignHCenter);
        l->addSpacing(12);
        _name = new ElidedLabel(QString(), AppType::headline());
        _name->setObjectName(QStringLiteral("profile-shown-name"));
        l->addWidget(_name, 0, Qt::AlignHCenter);
        l->addSpacing(2);
        _username = new ElidedLabel(QString(), AppType::bodyMedium(), ColorRole::inkSoft);
        _username->setObjectName(QStringLiteral("profile-username-line"));
        l->addWidget(_username, 0, Qt::AlignHCenter);
        l->addSpacing(12);
        _pill = new StatusPill(QString(), StatusTone::warning);
        _pill->setObjectName(QStringLiteral("profile-status"));
        l->addWidget(_pill, 0, Qt::AlignHCenter);
    }

    void set(const QString &name, const QString &username, const QString &status, StatusTone tone)
    {
        _avatar->setName(name);
        _name->setText(name);
        _username->setText(QStringLiteral("@") + username);
        _pill->setLabel(status);
        _pill->setTone(tone);
    }

private:
    // Children of the header through its layout, so Qt deletes them together with it.
    account_parts::Avatar *_avatar;
    ElidedLabel *_name;
    ElidedLabel *_username;
    StatusPill *_pill;
};

const QString ProfileScreen::generalFailure = QStringLiteral("No se pudo completar la operación.");

// Adds the sections in the order they appear on the page, then connects the signals, then fills in
// the state. The filling comes last because _sync() uses widgets of every section.
ProfileScreen::ProfileScreen(NotesController *controller, QWidget *parent)
    : ScreenPage(QStringLiteral("profile-screen"), maxWidth, parent), _controller(controller)
{
    QVBoxLayout *col = column();

    // 1. Signed out: the form; signed in: the header.
    _loginCard = _login();
    col->addWidget(_loginCard);
    _header = new AccountHeader;
    col->addWidget(_header);

    // 2. The message.
    auto *messageHolder = new QWidget;
    _messageSlot = panel::column(messageHolder, 0);
    col->addWidget(messageHolder);

    // 3. to 9.: the sections, each built by its own function.
    col->addWidget(_pendingSteps());
    col->addWidget(_account());
    col->addWidget(_preferences());
    col->addWidget(_backup());
    col->addWidget(_administration());
    // The tours need a controller, so without one this section is not built at all. The backup
    // section is built in either case and hidden by _sync().
    if (_controller)
        col->addWidget(_help());
    col->addWidget(_about());

    // 10. Signing out.
    _signOut = new account_parts::EntryRow(
        {QStringLiteral("logout"), QStringLiteral("Cerrar sesión"), QString(), false, ColorRole::danger}, {});
    _signOut->setObjectName(QStringLiteral("profile-sign-out"));
    _signOutCard = new AppCard(_signOut, {}, QString(), QMargins(12, 4, 12, 4));
    col->addWidget(_signOutCard);
    col->addStretch(1);

    // The screen is the receiver of these connections, so Qt drops them when it is destroyed,
    // although the senders live on.
    connect(&AccountService::instance(), &AccountService::changed, this, &ProfileScreen::_changed);
    connect(&NoticeCenter::instance(), &NoticeCenter::changed, this, &ProfileScreen::_syncNotices);
    // Needs the notices button that _about() has made.
    _syncNotices();
    if (_controller)
        connect(_controller, &NotesController::updated, this, &ProfileScreen::_sync);
    connect(&appearance::appAppearance(), &appearance::AppAppearance::changed, this, &ProfileScreen::_sync);
    // Has to come before _sync(), which looks up the current study language among the entries
    // added here.
    _syncStudyLanguages();
    _sync();
}

// The three steps are fixed texts; what changes is whether the card is visible, which _sync()
// decides.
QWidget *ProfileScreen::_pendingSteps()
{
    auto *steps = new QWidget;
    auto *l = panel::column(steps, 10);
    l->addWidget(new StatusPill(QStringLiteral("Cuenta creada"), StatusTone::success), 0, Qt::AlignLeft);
    l->addWidget(new StatusPill(QStringLiteral("Esperando autorización"), StatusTone::warning), 0, Qt::AlignLeft);
    l->addWidget(new StatusPill(QStringLiteral("Listo para estudiar"), StatusTone::neutral), 0, Qt::AlignLeft);
    _pendingCard = new AppCard(steps);
    _pendingCard->setObjectName(QStringLiteral("profile-pending"));
    return _pendingCard;
}

// The rows are made with empty handlers. _sync() installs the real ones and takes them away again
// while an operation runs.
QWidget *ProfileScreen::_account()
{
    auto *card = new QWidget;
    auto *l = panel::column(card, 0);
    _recoveryEntry = new account_parts::EntryRow(
        {QStringLiteral("mail_outline"), QStringLiteral("Correo de recuperación"), QString(), true}, {});
    _recoveryEntry->setObjectName(QStringLiteral("profile-recovery-email"));
    l->addWidget(_recoveryEntry);
    _refreshEntry =
        new account_parts::EntryRow({QStringLiteral("refresh"), QStringLiteral("Actualizar estado"), QString()}, {});
    _refreshEntry->setObjectName(QStringLiteral("profile-refresh"));
    l->addWidget(_refreshEntry);
    _accountSection = _section(QStringLiteral("Cuenta"), QStringLiteral("TU ESPACIO"), card, "profile-account");
    return _accountSection;
}

// Builds the controls for the shown name, the two languages and the appearance. The pills hand
// their value to _preference(), the list hands its key to _studyLanguage().
QWidget *ProfileScreen::_preferences()
{
    QPointer<ProfileScreen> self(this);
    auto *card = new QWidget;
    auto *l = panel::column(card, 12);
    AppTextField::Fields name;
    name.label = QStringLiteral("Nombre visible");
    name.helperText = QStringLiteral("Solo en este dispositivo. No cambia tu cuenta.");
    name.maxLength = 80;
    name.icon = QStringLiteral("badge");
    _displayName = new AppTextField(name);
    _displayName->setObjectName(QStringLiteral("profile-display-name"));
    // The stored name is read once, here. _sync() leaves this field alone, so an update of the
    // library does not overwrite what is being typed.
    if (_controller)
        _displayName->setText(_controller->library().displayName);
    l->addWidget(_displayName);
    _saveNameButton = new AppButton(QStringLiteral("Guardar nombre"), {}, AppButtonVariant::tonal);
    _saveNameButton->setObjectName(QStringLiteral("profile-save-name"));
    l->addWidget(_saveNameButton, 0, Qt::AlignLeft);
    l->addSpacing(4);
    l->addWidget(label(QStringLiteral("Idioma de la app")));
    // The handlers hold a QPointer to the screen, so a call after its end does nothing.
    auto *language = new SegmentedPills<QString>(
        {{QStringLiteral("es"), QStringLiteral("Español")}, {QStringLiteral("en"), QStringLiteral("English")}},
        app_language::appLanguage().value(), [self](const QString &code) {
            if (self)
                (void)self->_preference(code);
        });
    language->setObjectName(QStringLiteral("profile-language"));
    _languagePills = language;
    l->addWidget(language);
    l->addWidget(secondaryText(QStringLiteral("El idioma de tus notas y del reconocimiento se elige por separado.")));

    // Kept in a box of its own, so the label, the list and the note can be hidden together when
    // there is no controller.
    _studyLanguageBox = new QWidget;
    auto *sl = panel::column(_studyLanguageBox, 8);
    sl->setContentsMargins(0, 4, 0, 0);
    sl->addWidget(label(QStringLiteral("Idioma del material de estudio")));
    _studyLanguageChoice = new QComboBox;
    _studyLanguageChoice->setObjectName(QStringLiteral("profile-study-language"));
    _studyLanguageChoice->setMinimumHeight(44);
    // activated is sent for a choice by the user, not when code sets the index, so _sync() does
    // not trigger a change here. The index fits studyLanguages() because the entries are added in
    // that order; -1 is turned away by the range test.
    connect(_studyLanguageChoice, &QComboBox::activated, this, [this](int index) {
        const auto &languages = models::studyLanguages();
        if (index >= 0 && index < int(languages.size()))
            _studyLanguage(languages[std::size_t(index)].key);
    });
    sl->addWidget(_studyLanguageChoice);
    sl->addWidget(secondaryText(QStringLiteral("Para estudiar un texto en otro idioma sin cambiar los menús. El "
                                               "material ya preparado en otro idioma se conserva aparte.")));
    l->addWidget(_studyLanguageBox);

    l->addSpacing(4);
    l->addWidget(label(QStringLiteral("Apariencia")));
    // Starts on "system" for the moment; the _sync() at the end of the constructor selects the
    // stored value.
    auto *look = new SegmentedPills<QString>({{QStringLiteral("system"), QStringLiteral("Sistema")},
                                              {QStringLiteral("light"), QStringLiteral("Claro")},
                                              {QStringLiteral("dark"), QStringLiteral("Oscuro")}},
                                             QStringLiteral("system"), [self](const QString &value) {
                                                 // The true selects the appearance branch of
                                                 // _preference(), which the language pills share.
                                                 if (self)
                                                     (void)self->_preference(value, true);
                                             });
    look->setObjectName(QStringLiteral("profile-appearance"));
    _appearancePills = look;
    l->addWidget(look);
    return _section(QStringLiteral("Preferencias de usuario"), QStringLiteral("A TU MANERA"), card,
                            "profile-preferences");
}

// Builds the section with backup, restore and trash. Each of them works on the library, so the
// section stays hidden without a controller.
QWidget *ProfileScreen::_backup()
{
    QPointer<ProfileScreen> self(this);
    auto *card = new QWidget;
    auto *l = panel::column(card, 8);
    l->addWidget(secondaryText(QStringLiteral("Tus cuadernos solo están en este dispositivo. Guarda una copia para "
                                              "no perderlos si cambias o pierdes la tablet. Las grabaciones de "
                                              "clase no se incluyen."),
                               AppType::bodyMedium()));
    // Left empty here; _sync() writes the state of the last backup into it.
    _backupLine = new AppText(QString(), AppType::labelLarge());
    _backupLine->setObjectName(QStringLiteral("profile-backup-line"));
    l->addWidget(_backupLine);
    auto *backUp = new account_parts::EntryRow(
        {QStringLiteral("save_alt"), QStringLiteral("Guardar copia en el dispositivo"), QString()}, [self] {
            if (self)
                (void)self->_backUp();
        });
    backUp->setObjectName(QStringLiteral("profile-back-up"));
    l->addWidget(backUp);
    auto *restore =
        new account_parts::EntryRow({QStringLiteral("restore"), QStringLiteral("Restaurar una copia"), QString()}, [self] {
            // The controller is dereferenced for the call, so its presence is tested at the moment
            // of the tap.
            if (self && self->_controller)
                (void)share_flow::openPackageFile(self, *self->_controller);
        });
    restore->setObjectName(QStringLiteral("profile-restore"));
    l->addWidget(restore);
    auto *trash = new account_parts::EntryRow({QStringLiteral("delete_outline"), QStringLiteral("Papelera"),
                                               QStringLiteral("Lo eliminado se guarda 30 días"), true},
                                              [self] {
                                                  if (self && self->_controller)
                                                      (void)trash_screen::openTrash(self, *self->_controller);
                                              });
    trash->setObjectName(QStringLiteral("profile-trash"));
    l->addWidget(trash);
    _backupSection = _section(QStringLiteral("Copia de seguridad"), QStringLiteral("TUS DATOS"), card,
                              "profile-backup");
    return _backupSection;
}

QWidget *ProfileScreen::_administration()
{
    // The single row is the whole content of the section. It gets its handler from _sync(), like
    // the rows of the account section.
    _adminEntry = new account_parts::EntryRow(
        {QStringLiteral("supervisor_account"), QStringLiteral("Administrar usuarios"), QString(), true}, {});
    _adminEntry->setObjectName(QStringLiteral("profile-admin-users"));
    _adminSection = _section(QStringLiteral("Administración"), QString(), _adminEntry, "profile-admin");
    return _adminSection;
}

QWidget *ProfileScreen::_help()
{
    QPointer<ProfileScreen> self(this);
    auto *card = new QWidget;
    auto *l = panel::column(card, 10);
    l->addWidget(secondaryText(QStringLiteral("Te mostramos dónde está cada cosa, paso a paso: la biblioteca, el "
                                              "cuaderno, el modo lectura y Estudio.")));
    auto *tours = new AppButton(AppButton::Fields{QStringLiteral("Cómo usar Velora"), [self] {
                                                      if (self && self->_controller)
                                                          Tours::restart(*self->_controller);
                                                  },
                                                  QStringLiteral("explore"), false, AppButtonVariant::tonal});
    tours->setObjectName(QStringLiteral("profile-tours"));
    l->addWidget(tours, 0, Qt::AlignLeft);
    return _section(QStringLiteral("Ayuda"), QString(), card, "profile-help");
}

QWidget *ProfileScreen::_about()
{
    QPointer<ProfileScreen> self(this);
    auto *card = new QWidget;
    auto *l = panel::column(card, 10);
    auto *version = new ElidedLabel(QStringLiteral("Velora · ") + app_version::text(), AppType::titleMedium());
    version->setObjectName(QStringLiteral("profile-version"));
    l->addWidget(version);
    l->addWidget(
        secondaryText(QStringLiteral("Funciona sin internet: tus cuadernos se guardan en este dispositivo")));
    // Kept as a member, unlike the other buttons of this section, because _syncNotices() rewrites
    // its label.
    _noticesButton = new AppButton(AppButton::Fields{QStringLiteral("Avisos"), [self] {
                                                         if (self)
                                                             (void)notices::showNotices(self);
                                                     },
                                                     QStringLiteral("campaign"), false, AppButtonVariant::tonal});
    _noticesButton->setObjectName(QStringLiteral("profile-notices"));
    l->addWidget(_noticesButton, 0, Qt::AlignLeft);
    auto *whatsNew = new AppButton(QStringLiteral("Novedades de esta versión"), [self] {
        if (self)
            (void)announcements::showWhatsNew(self);
    }, AppButtonVariant::tonal);
    whatsNew->setObjectName(QStringLiteral("profile-whats-new"));
    l->addWidget(whatsNew, 0, Qt::AlignLeft);
    auto *comingSoon = new AppButton(QStringLiteral("Próximamente"), [self] {
        if (self)
            (void)announcements::showComingSoon(self);
    }, AppButtonVariant::tonal);
    comingSoon->setObjectName(QStringLiteral("profile-coming-soon"));
    l->addWidget(comingSoon, 0, Qt::AlignLeft);
    auto *licenses = new TextButton(QStringLiteral("Licencias"), [self] {
        // The page is made at the moment of the tap and handed over to pushPage(), which also
        // disposes of it when it cannot be shown.
        if (self)
            pushPage(self, new LicensesPage);
    });
    licenses->setObjectName(QStringLiteral("profile-licenses"));
    l->addWidget(licenses, 0, Qt::AlignLeft);
    return _section(QStringLiteral("Acerca de"), QString(), card, "profile-about");
}

ProfileScreen::~ProfileScreen() = default;

NotesController *ProfileScreen::controller() const { return _controller; }

QString ProfileScreen::barTitle() const { return QStringLiteral("Mi perfil"); }

// Wraps the content in a card under a heading. The result has no parent until the caller adds it
// to a layout, and the key becomes its object name.
QWidget *ProfileScreen::_section(const QString &title, const QString &eyebrow, QWidget *content, const char *key)
{
    auto *section = new QWidget;
    section->setObjectName(QLatin1String(key));
    auto *l = panel::column(section, 10);
    l->setContentsMargins(0, 8, 0, 0);
    l->addWidget(new SectionHeader(title, eyebrow));
    l->addWidget(new AppCard(content));
    return section;
}

// Takes the fields from the shared sign-in form and places them in this card. The three callbacks
// use members that are set further down, which works because they run on user input, after the
// card is complete.
QWidget *ProfileScreen::_login()
{
    QPointer<ProfileScreen> self(this);
    auto *content = new QWidget;
    auto *l = panel::column(content, 14);
    l->addWidget(new shell_parts::MarkView(56), 0, Qt::AlignHCenter);
    l->addWidget(new AppText(QStringLiteral("Velora"), AppType::headline(), Qt::AlignHCenter));
    auto *tagline = new AppText(QStringLiteral("Tus ideas, tu espacio para aprender."), AppType::bodyMedium(),
                                Qt::AlignHCenter);
    tagline->setColorRole(ColorRole::inkSoft);
    l->addWidget(tagline);

    const account_parts::SignInForm form = account_parts::signInForm(
        QStringLiteral("profile"), false,
        [self](bool registering) {
            // The mode cannot change during an operation, since _operation() reads _registering to
            // choose between registering and signing in.
            if (self && !self->_busy)
                self->_setRegistering(registering);
        },
        [self](bool accepted) {
            if (!self)
                return;
            // The choice is stored and the page updated, because the submit button depends on it.
            self->_acceptedTerms = accepted;
            self->_sync();
        },
        [self] {
            // This way of submitting asks the button whether it is active, so it follows the state
            // _sync() gave the button.
            if (self && self->_submit->isActive())
                (void)self->_run(Operation::submit);
        });
    _mode = form.mode;
    l->addWidget(_mode);
    // The holder exists for _animateName(): its maximum height is animated while the field inside
    // it fades.
    _nameHolder = new QWidget;
    _name = form.name;
    panel::column(_nameHolder, 0)->addWidget(_name);
    _nameHolder->hide();
    l->addWidget(_nameHolder);
    _username = form.username;
    l->addWidget(_username);
    _password = form.password;
    l->addWidget(_password);
    _terms = form.terms;
    _terms->hide();
    l->addWidget(_terms);
    // Made without a handler; _sync() sets its label, its busy state and its action.
    _submit = new AppButton(QStringLiteral("Entrar"), {});
    _submit->setObjectName(QStringLiteral("profile-submit"));
    l->addWidget(_submit);
    _forgot = form.forgot;
    l->addWidget(_forgot, 0, Qt::AlignHCenter);

    auto *card = new AppCard(content, {}, QString(), QMargins(24, 24, 24, 20));
    card->setObjectName(QStringLiteral("profile-login"));
    return card;
}

void ProfileScreen::_setRegistering(bool registering)
{
    // Compared before the assignment, so choosing the current mode again starts no animation. The
    // animation also has to start before _sync(), which would otherwise show or hide the holder at
    // once.
    if (registering != _registering)
        _animateName(registering);
    _registering = registering;
    // A message about the previous attempt does not carry over to the other mode.
    _message.reset();
    _sync();
}

// Opens or closes the space of the name field. It limits the height of the holder and fades the
// field, then removes both the limit and the effect.
void ProfileScreen::_animateName(bool shown)
{
    // The card grows or shrinks over 340 ms while the field fades over the
    // standard duration (both at once when motion is reduced).
    const int heightMs = AppMotion::duration(this, 340);
    const int fadeMs = AppMotion::duration(this);
    const int target = shown ? _name->sizeHint().height() : 0;
    // An earlier run that has not ended is found by its name and deleted, so that two runs never
    // set the same height. Deleting null does nothing.
    auto *old = _nameHolder->findChild<QVariantAnimation *>(QStringLiteral("name-height"));
    delete old;
    // No animation: the end state is set directly. The limit and the effect are removed here as
    // well, since a run that was just deleted may have left them behind.
    if (heightMs == 0) {
        _nameHolder->setMaximumHeight(QWIDGETSIZE_MAX);
        _nameHolder->setVisible(shown);
        _name->setGraphicsEffect(nullptr);
        return;
    }
    // Starts from the height on screen, so a change of mode in mid-run turns back without a jump.
    // If the field was 30 high while opening, it closes from 30 to 0.
    const int from = _nameHolder->isVisible() ? _nameHolder->height() : 0;
    // Set before show(), or the holder could appear at full height first.
    _nameHolder->setMaximumHeight(from);
    _nameHolder->show();
    auto *effect = new QGraphicsOpacityEffect;
    effect->setOpacity(shown ? 0.0 : 1.0);
    // The widget takes ownership of the effect and deletes the one it had before.
    _name->setGraphicsEffect(effect);

    auto *height = new QVariantAnimation(_nameHolder);
    height->setObjectName(QStringLiteral("name-height"));
    height->setDuration(heightMs);
    height->setStartValue(from);
    height->setEndValue(target);
    height->setEasingCurve(QEasingCurve::OutCubic);
    QPointer<QWidget> holder(_nameHolder);
    QPointer<AppTextField> field(_name);
    // The bare height pointer is valid here, because the animation itself sends the signal that
    // runs this code.
    connect(height, &QVariantAnimation::valueChanged, _nameHolder, [holder, heightMs, fadeMs, shown, field,
                                                                    height](const QVariant &v) {
        if (!holder)
            return;
        holder->setMaximumHeight(v.toInt());
        // The fade has its own duration within the run. With a fadeMs of 170, t is 0.5 after 85 ms
        // and stays at 1 from 170 ms on; max() rules out a division by zero.
        const qreal t = std::min<qreal>(1, height->currentTime() / qreal(std::max(1, fadeMs)));
        if (field)
            if (auto *e = qobject_cast<QGraphicsOpacityEffect *>(field->graphicsEffect()))
                e->setOpacity(shown ? t : 1 - t);
        (void)heightMs;
    });
    connect(height, &QVariantAnimation::finished, _nameHolder, [holder, field, shown] {
        if (!holder)
            return;
        // The limit has to go, or the field could not grow later on. The holder is hidden only
        // now, after it has shrunk.
        holder->setMaximumHeight(QWIDGETSIZE_MAX);
        holder->setVisible(shown);
        if (field)
            field->setGraphicsEffect(nullptr);
    });
    // The animation deletes itself at the end, so the lookup by name in _sync() finds nothing and
    // visibility is again decided there.
    height->start(QAbstractAnimation::DeleteWhenStopped);
}

void ProfileScreen::_changed()
{
    _sync();
}

QString ProfileScreen::_status() const
{
    const AccountService &account = AccountService::instance();
    // Approval comes first, then an explicit "revoked". Whatever is left reads as pending,
    // including an account whose user data is not there.
    if (account.approved())
        return QStringLiteral("Estudio autorizado");
    const auto &user = account.user();
    if (user && json_read::stringIfText(*user, "status") == QLatin1String("revoked"))
        return QStringLiteral("Acceso revocado");
    return QStringLiteral("Autorización pendiente");
}

QString ProfileScreen::_shownName() const
{
    // The name kept on this device wins over the one in the account. An empty local name counts as
    // none; without user data the result is empty.
    if (_controller && !_controller->library().displayName.isEmpty())
        return _controller->library().displayName;
    const auto &user = AccountService::instance().user();
    return user ? json_read::stringIfText(*user, "name") : QString();
}

void ProfileScreen::_setMessage(std::optional<QString> message)
{
    _message = std::move(message);
    _sync();
}

void ProfileScreen::_syncStudyLanguages()
{
    // Clearing and adding entries moves the current index; the blocker keeps those changes from
    // being signalled.
    const QSignalBlocker block(_studyLanguageChoice);
    // This loses the selection, so a caller has to run _sync() afterwards to select the stored
    // language again.
    _studyLanguageChoice->clear();
    // The translated label is what shows, while the key is kept as item data. _sync() searches by
    // the key and so does not depend on the language of the menus.
    for (const auto &language : models::studyLanguages())
        _studyLanguageChoice->addItem(app_language::tr(language.label), language.key);
}

void ProfileScreen::retranslate()
{
    ScreenPage::retranslate();
    // The labels were translated when they were added, so a change of language needs the list
    // filled again; _sync() then restores the selection.
    _syncStudyLanguages();
    _sync();
}

void ProfileScreen::_syncNotices()
{
    const int badge = NoticeCenter::instance().badge();
    // A badge of 0 gives the plain label, and 3 gives "Avisos (3 nuevos)".
    _noticesButton->setLabel(badge < 1 ? QStringLiteral("Avisos")
                                       : QStringLiteral("Avisos ({0} nuevos)").replace(QStringLiteral("{0}"),
                                                                                        QString::number(badge)));
}

// Brings the widgets in line with the account, the library and the page's own fields. It runs on
// every change, so it has to cope with repeated calls: it sets values again and rebuilds nothing
// but a message that has changed.
void ProfileScreen::_sync()
{
    const AccountService &account = AccountService::instance();
    // The token decides whether someone is signed in, not the user data, which is handled
    // separately below.
    const bool signedIn = account.token().has_value();
    // Takes the place of missing user data, so the lookups below need no test for it. It must live
    // as long as the reference that may be bound to it.
    const json::Object noUser;
    const json::Object &user = account.user() ? *account.user() : noUser;
    QPointer<ProfileScreen> self(this);
    // Gives an empty function while an operation runs, which leaves the entry without an action.
    // The choice is made at this moment, so a change of _busy takes effect with the next _sync().
    const auto when = [this](std::function<void()> action) { return _busy ? std::function<void()>() : action; };

    // The form, or the header.
    _loginCard->setVisible(!signedIn);
    _header->setVisible(signedIn);
    if (signedIn)
        _header->set(_shownName(), json_read::stringIfText(user, "username"), _status(),
                     account.approved() ? StatusTone::success : StatusTone::warning);
    _mode->setSelectedIndex(_registering ? 1 : 0);
    // A running animation controls the visibility itself. Hiding the holder here would cut off the
    // closing animation at its start.
    if (!_nameHolder->findChild<QVariantAnimation *>(QStringLiteral("name-height")))
        _nameHolder->setVisible(_registering);
    for (AppTextField *f : {_name, _username, _password})
        f->setFieldEnabled(!_busy);
    _terms->setVisible(_registering);
    _terms->setValue(_acceptedTerms);
    _terms->setActive(!_busy);
    _submit->setLabel(_registering ? QStringLiteral("Crear mi cuenta") : QStringLiteral("Entrar"));
    _submit->setBusy(_busy);
    // Registering without accepted terms leaves the button without an action. _busy is tested in
    // the handler as well, so a second press does not start another operation.
    _submit->setOnPressed(_registering && !_acceptedTerms ? std::function<void()>() : [self] {
        if (self && !self->_busy)
            (void)self->_run(Operation::submit);
    });
    _forgot->setVisible(!_registering);
    // The user name is read when the link is pressed, so the recovery page receives what has been
    // typed by then.
    _forgot->setOnPressed(when([self] {
        if (self)
            pushPage(self, new RecoveryScreen(false, self->_username->text()));
    }));

    // The message, in the success tone for a new account.
    const MessageTone tone = _message && _message->startsWith(QLatin1String("Cuenta creada")) ? MessageTone::success
                                                                                              : MessageTone::info;
    // The tone is compared too, because the same text in another tone also needs a new view.
    // Deleting the view empties the QPointer, and the next test then builds the replacement.
    if (_messageView && (!_message || _messageView->messageText()->text() != *_message || _messageView->tone() != tone))
        delete _messageView.data();
    if (_message && !_messageView) {
        _messageView = new InlineMessage(*_message, tone);
        _messageView->setObjectName(QStringLiteral("profile-message"));
        _messageSlot->addWidget(_messageView);
        // It shows under the form, maybe below the fold where the button was
        // pressed: the page scrolls to it (and to "Olvidé mi contraseña").
        panel::revealWhenLaidOut(scrollArea(), {_messageView, _forgot});
    }

    // The card shows only while an approval is awaited: a signed-in user with status "revoked"
    // sees the status in the header but not these steps.
    const QString status = json_read::stringIfText(user, "status");
    _pendingCard->setVisible(signedIn && !account.approved() && status != QLatin1String("revoked"));

    _accountSection->setVisible(signedIn);
    _recoveryEntry->setOnPressed(when([self] {
        if (self)
            pushPage(self, new RecoveryScreen(true, QString()));
    }));
    _refreshEntry->setOnPressed(when([self] {
        if (self)
            (void)self->_run(Operation::refresh);
    }));

    // Preferences.
    _saveNameButton->setOnPressed(_controller ? std::function<void()>([self] {
        if (self)
            (void)self->_saveName();
    })
                                              : std::function<void()>());
    // The index follows the order of the pills: 0 is Spanish, 1 is English. A value other than
    // "en" selects 0.
    _languagePills->setSelectedIndex(app_language::appLanguage().value() == QLatin1String("en") ? 1 : 0);
    _studyLanguageBox->setVisible(bool(_controller));
    if (_controller) {
        const QString study = _controller->library().studyLanguage;
        // findData() gives -1 for a key that is not in the list; max() below turns that into 0,
        // the first entry.
        const int index = _studyLanguageChoice->findData(study);
        const QSignalBlocker block(_studyLanguageChoice);
        _studyLanguageChoice->setCurrentIndex(std::max(0, index));
    }
    // With a controller the stored text is shown, otherwise the mode now in use. A value other
    // than "light" or "dark" selects 0, the system entry.
    const QString look = _controller ? _controller->library().appAppearance
                                     : nameOf(appearance::appAppearance().value());
    _appearancePills->setSelectedIndex(look == QLatin1String("light") ? 1 : look == QLatin1String("dark") ? 2 : 0);

    // Backup.
    _backupSection->setVisible(bool(_controller));
    if (_controller) {
        _backupLine->setText(SaveIndicator::backupLineFor(_controller));
        // The line keeps the warning colour until the library has the time of a backup.
        _backupLine->setColorRole(_controller->library().lastBackupAt ? ColorRole::inkSoft : ColorRole::warning);
    }

    // The owner's section and signing out.
    _adminSection->setVisible(account.isOwner());
    // The page is made anew on each visit, so it loads the accounts again every time.
    _adminEntry->setOnPressed(when([self] {
        if (self)
            pushPage(self, new AdminUsersScreen);
    }));
    _signOutCard->setVisible(signedIn);
    _signOut->setOnPressed(when([self] {
        if (self)
            (void)self->_run(Operation::logout);
    }));
}

// The frame around an account operation: it lets one run at a time, shows the busy state and turns
// a failure into the message.
QCoro::Task<void> ProfileScreen::_run(Operation operation)
{
    // The code up to the first suspension runs inside the caller, so _busy is set before a second
    // press can be handled. Such a press ends here.
    if (_busy)
        co_return;
    QPointer<ProfileScreen> self(this);
    _busy = true;
    _message.reset();
    _sync();
    // The exception is kept and handled after the try block, where the page's existence has been
    // checked.
    std::exception_ptr failure;
    try {
        QCoro::Task<void> work = _operation(operation);
        co_await std::move(work);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // After a success _message is left alone, because _operation() may have put a text of its own
    // there.
    if (failure)
        _message = account_parts::failureText(failure, generalFailure);
    // Cleared before _sync(), which then gives the entries their actions back.
    _busy = false;
    _sync();
}

// Does the work for _run() and lets exceptions pass to it. Refreshing and signing out change
// nothing on the page themselves; _run() updates it afterwards.
QCoro::Task<void> ProfileScreen::_operation(Operation operation)
{
    QPointer<ProfileScreen> self(this);
    AccountService &account = AccountService::instance();
    switch (operation) {
    case Operation::refresh: {
        QCoro::Task<> call = account.refresh();
        co_await std::move(call);
        co_return;
    }
    case Operation::logout: {
        QCoro::Task<> call = account.logout();
        co_await std::move(call);
        co_return;
    }
    case Operation::submit:
        break;
    }
    // The fields exactly as typed: the server judges them.
    const QString username = _username->text(), password = _password->text(), name = _name->text();
    // The three texts were copied before the first wait, so the later calls do not need the
    // fields, which may be gone by then.
    if (_registering) {
        QCoro::Task<> registering = account.registerAccount(username, name, password, true);
        co_await std::move(registering);
        // Registering is followed by a separate sign-in with the same data. If either call throws,
        // the rest is skipped and _run() shows the failure.
        QCoro::Task<> login = account.login(username, password);
        co_await std::move(login);
        try {
            QCoro::Task<> refresh = account.refresh();
            co_await std::move(refresh);
        } catch (...) {
            // The account exists and the user is signed in: a failed refresh is not shown.
        }
        // From here on members are used again, so the page has to exist still.
        if (!self)
            co_return;
        // Puts the form back into its sign-in state for the next time it is shown, which is after
        // signing out.
        _registering = false;
        _acceptedTerms = false;
        // _sync() picks the success tone by the opening words "Cuenta creada"; a text that begins
        // differently would get the info tone.
        if (!account.approved())
            _message = QStringLiteral("Cuenta creada. Tu acceso está pendiente de autorización.");
    } else {
        QCoro::Task<> login = account.login(username, password);
        co_await std::move(login);
        if (!self)
            co_return;
    }
    // Reached only after a success. A failed call leaves through its exception, so the typed
    // password stays for another try.
    _password->setText(QString());
}

// Stores the name in the library, waits for the save and reports how it went. The account on the
// server is not involved.
QCoro::Task<void> ProfileScreen::_saveName()
{
    if (!_controller)
        co_return;
    QPointer<ProfileScreen> self(this);
    // Spaces at both ends are dropped: "  Ana " is stored as "Ana", and a field of nothing but
    // spaces counts as empty and is refused below.
    const QString name = _displayName->text().trimmed();
    if (name.isEmpty()) {
        _setMessage(QStringLiteral("Introduce tu nombre."));
        co_return;
    }
    // The controller is not owned by this page and may go away during the wait, so it is watched
    // like the page itself.
    QPointer<NotesController> controller = _controller;
    controller->changeOutsidePages([&](Library &library) { library.displayName = name; });
    QCoro::Task<void> save = controller->flush();
    co_await std::move(save);
    if (!self || !controller)
        co_return;
    // flush() is awaited first, so saveError() tells about this save. Its text, if there is one,
    // replaces the confirmation.
    const QString text = controller->saveError() ? *controller->saveError()
                                                 : QStringLiteral("Nombre guardado en este dispositivo.");
    _setMessage(text);
    // The same text also appears as a snack, since the message slot lies above this section and
    // may be scrolled out of view.
    core::showAppSnack(this, text);
}

// Stores a preference first and then applies it to the running program. The value comes by copy,
// because the coroutine may outlive the string of the caller.
QCoro::Task<void> ProfileScreen::_preference(QString value, bool appearance)
{
    QPointer<ProfileScreen> self(this);
    QPointer<NotesController> controller = _controller;
    // Without a controller nothing is stored here; the value is just applied below.
    if (controller) {
        if (appearance)
            controller->changeOutsidePages([&](Library &library) { library.appAppearance = value; });
        else
            controller->setAppLanguage(value);
        QCoro::Task<void> save = controller->flush();
        co_await std::move(save);
        // A failed save is reported but does not stop the change: the new value is still applied
        // below.
        if (self && controller && controller->saveError())
            _setMessage(*controller->saveError());
    }
    if (!self)
        co_return;
    // One function serves both kinds of pills, and the flag decides which setting the text belongs
    // to.
    if (appearance)
        appearance::appAppearance().setValue(appearance::modeFromText(value));
    else
        app_language::appLanguage().setValue(value);
    // Brings the pills in line with the value just set.
    _sync();
}

// Hands the key to the library and updates the page at once; nothing is awaited, so no message
// follows.
void ProfileScreen::_studyLanguage(const QString &value)
{
    if (!_controller)
        return;
    _controller->changeOutsidePages([&](Library &library) { library.studyLanguage = value; });
    _sync();
}

QCoro::Task<void> ProfileScreen::_backUp()
{
    if (!_controller)
        co_return;
    QPointer<ProfileScreen> self(this);
    QCoro::Task<bool> backUp = share_flow::backUpLibrary(this, *_controller, true);
    // The result is not needed: whether a copy was made or not, _sync() reads the backup line from
    // the library again.
    co_await std::move(backUp);
    if (self)
        _sync();
}
