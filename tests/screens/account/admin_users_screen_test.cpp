// The owner's user administration against velora-server over TLS: the list
// with its pills and action sheets, approving, the recovery code with its
// confirmation and clipboard, and the server's refusal of anyone else.
#include "account_screens_fixture.h"

#include "screens/account/admin_users_screen.h"
#include "core/files.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/icon_button.h"
#include "ui/components/inline_message.h"
#include "ui/components/status_pill.h"

#include <QClipboard>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>

namespace {

class AdminUsersScreenTest : public AccountScreensTest {
protected:
    void SetUp() override
    {
        AccountScreensTest::SetUp();
        addUser(QStringLiteral("bea"), QStringLiteral("Bea Ruiz"), QStringLiteral("bea-password-1"));
        addUser(QStringLiteral("carlos"), QStringLiteral("Carlos"), QStringLiteral("carlos-password-1"),
                QStringLiteral("approved"));
        addUser(QStringLiteral("dora"), QStringLiteral("Dora"), QStringLiteral("dora-password-1"),
                QStringLiteral("revoked"));
    }

    // The list has arrived and each of its accounts has its row on screen (a
    // row added to a shown list is shown on a later turn of the event loop).
    bool listShown(AdminUsersScreen *screen) const
    {
        if (screen->loading())
            return false;
        for (const json::Object &user : screen->users())
            if (!row(json::qstr(user.at("username").as_string())))
                return false;
        return true;
    }

    // The screen as the owner on this device sees it, once its list has arrived.
    AdminUsersScreen *open()
    {
        awaitTask(AccountService::instance().login(QStringLiteral("owner"), ownerPassword));
        auto *screen = new AdminUsersScreen;
        navigator->pushRoute(screen);
        EXPECT_TRUE(screen->loading());
        EXPECT_TRUE(test_env::waitUntil([&] { return listShown(screen); }, 30000));
        return screen;
    }

    // The card of an account in the list.
    QWidget *row(const QString &username) const
    {
        for (QWidget *card : window->findChildren<QWidget *>(QStringLiteral("admin-user")))
            if (card->isVisible() && card->property("username").toString() == username)
                return card;
        return nullptr;
    }

    StatusPill *pill(const QString &username) const
    {
        QWidget *r = row(username);
        return r ? r->findChild<StatusPill *>(QStringLiteral("admin-user-status")) : nullptr;
    }

    IconButton *actionsOf(const QString &username) const
    {
        QWidget *r = row(username);
        return r ? r->findChild<IconButton *>(QStringLiteral("admin-user-actions")) : nullptr;
    }

    // The buttons of the open action sheet, top to bottom.
    QStringList sheetButtons() const
    {
        QWidget *sheet = shown("admin-actions-sheet");
        QStringList out;
        if (!sheet)
            return out;
        for (AppButton *b : sheet->findChildren<AppButton *>())
            out << b->objectName();
        return out;
    }

    void closeSheet()
    {
        core::closeOverlay(shown("admin-actions-sheet"));
        test_env::waitUntil([&] { return modalCount() == 0; });
    }

    int codesIssued() { return server.log().filter(QStringLiteral("recovery code issued")).size(); }
};

TEST_F(AdminUsersScreenTest, TheListShowsEachStatusAndOffersTheActionsThatFitIt)
{
    awaitTask(AccountService::instance().login(QStringLiteral("owner"), ownerPassword));
    auto *screen = new AdminUsersScreen;
    navigator->pushRoute(screen);
    // While the first list is on its way: the bar runs, the refresh button waits.
    auto *refresh = shown<IconButton>("admin-refresh");
    ASSERT_NE(refresh, nullptr);
    EXPECT_TRUE(find<QWidget>("admin-progress")->isVisible());
    EXPECT_FALSE(refresh->hasOnTap());
    ASSERT_TRUE(test_env::waitUntil([&] { return listShown(screen); }, 30000));
    EXPECT_FALSE(find<QWidget>("admin-progress")->isVisible());
    EXPECT_TRUE(refresh->hasOnTap());

    const struct {
        QString username, pill;
        StatusTone tone;
        QStringList actions; // none: the owner has no actions button
    } rows[] = {
        {QStringLiteral("owner"), QStringLiteral("Administrador"), StatusTone::success, {}},
        {QStringLiteral("bea"), QStringLiteral("Pendiente"), StatusTone::warning,
         {"admin-action-code", "admin-action-approve", "admin-action-revoke"}},
        {QStringLiteral("carlos"), QStringLiteral("Autorizado"), StatusTone::success,
         {"admin-action-code", "admin-action-revoke"}},
        {QStringLiteral("dora"), QStringLiteral("Revocado"), StatusTone::warning,
         {"admin-action-code", "admin-action-approve"}},
    };
    ASSERT_EQ(screen->users().size(), 4);
    for (const auto &r : rows) {
        SCOPED_TRACE(r.username.toStdString());
        ASSERT_NE(pill(r.username), nullptr);
        EXPECT_EQ(pill(r.username)->shownLabel(), r.pill);
        EXPECT_EQ(pill(r.username)->tone(), r.tone);
        if (r.actions.isEmpty()) {
            EXPECT_EQ(actionsOf(r.username), nullptr);
            continue;
        }
        click(actionsOf(r.username));
        EXPECT_EQ(sheetButtons(), r.actions);
        closeSheet();
    }

    // "Autorizar" closes the sheet, approves, reloads: the pill turns to "Autorizado".
    click(actionsOf(QStringLiteral("bea")));
    tap("admin-action-approve");
    ASSERT_TRUE(test_env::waitUntil([&] { return modalCount() == 0; }));
    ASSERT_TRUE(test_env::waitUntil(
        [&] { return !screen->loading() && pill(QStringLiteral("bea")) &&
                     pill(QStringLiteral("bea"))->shownLabel() == QStringLiteral("Autorizado"); },
        30000));
    EXPECT_EQ(pill(QStringLiteral("bea"))->tone(), StatusTone::success);
    EXPECT_FALSE(screen->error().has_value());

    // "Revocar acceso" on the same account, as the server now reports it.
    click(actionsOf(QStringLiteral("bea")));
    EXPECT_EQ(sheetButtons(), (QStringList{"admin-action-code", "admin-action-revoke"}));
    tap("admin-action-revoke");
    ASSERT_TRUE(test_env::waitUntil(
        [&] { return !screen->loading() && pill(QStringLiteral("bea")) &&
                     pill(QStringLiteral("bea"))->shownLabel() == QStringLiteral("Revocado"); },
        30000));
}

TEST_F(AdminUsersScreenTest, TheRecoveryCodeIsConfirmedShownAndCopiedAndKeptNowhereElse)
{
    AdminUsersScreen *screen = open();
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));

    // Cancelling the confirmation sends nothing.
    click(actionsOf(QStringLiteral("carlos")));
    tap("admin-action-code");
    ASSERT_NE(shown("admin-code-confirm"), nullptr);
    EXPECT_FALSE(screen->loading());
    tap("admin-code-cancel");
    ASSERT_TRUE(test_env::waitUntil([&] { return modalCount() == 0; }));
    QTest::qWait(50);
    EXPECT_EQ(codesIssued(), 0);
    EXPECT_FALSE(screen->loading());
    EXPECT_FALSE(find<QWidget>("admin-progress")->isVisible());

    // Confirmed: the code dialog; the list waits while it is open.
    click(actionsOf(QStringLiteral("carlos")));
    tap("admin-action-code");
    tap("admin-code-generate");
    auto *codeLabel = shown<QLabel>("admin-code", 30000);
    ASSERT_NE(codeLabel, nullptr);
    const QString code = codeLabel->text();
    EXPECT_FALSE(code.isEmpty());
    EXPECT_EQ(codesIssued(), 1);
    EXPECT_TRUE(screen->loading());
    EXPECT_FALSE(find<IconButton>("admin-refresh")->hasOnTap());
    EXPECT_FALSE(actionsOf(QStringLiteral("bea"))->hasOnTap());

    tap("admin-code-copy");
    EXPECT_EQ(clipboard->text(), code);
    EXPECT_NE(shown("admin-code-dialog"), nullptr) << "copying leaves the dialog open";
    tap("admin-code-close");
    ASSERT_TRUE(test_env::waitUntil([&] { return modalCount() == 0 && !screen->loading(); }));
    EXPECT_TRUE(actionsOf(QStringLiteral("bea"))->hasOnTap());

    // The code is the server's: it sets Carlos's password once.
    EXPECT_NO_THROW(awaitTask(person()->resetPassword(QStringLiteral("carlos"), code,
                                                      QStringLiteral("carlos-new-password-2"))));
    // Nothing on this device holds it.
    QDirIterator files(core::files::appSupportDir(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        EXPECT_FALSE(f.readAll().contains(code.toUtf8())) << file.toStdString();
    }
}

TEST_F(AdminUsersScreenTest, AnyoneButTheOwnerGetsTheServersRefusalAndNoList)
{
    awaitTask(AccountService::instance().login(QStringLiteral("carlos"), QStringLiteral("carlos-password-1")));
    auto *screen = new AdminUsersScreen;
    navigator->pushRoute(screen);
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->loading(); }, 30000));
    auto *error = shown<InlineMessage>("admin-error");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->tone(), MessageTone::warning);
    ASSERT_TRUE(screen->error().has_value());
    EXPECT_NE(*screen->error(), AdminUsersScreen::loadFailure) << "the server's own sentence";
    EXPECT_EQ(error->messageText()->text(), *screen->error());
    EXPECT_TRUE(screen->users().isEmpty());
    EXPECT_EQ(row(QStringLiteral("bea")), nullptr);
    EXPECT_TRUE(find<IconButton>("admin-refresh")->hasOnTap());
    EXPECT_TRUE(AccountService::instance().token()) << "a refusal is not an expired session";

    // A list that loaded once empties when a later load fails.
    awaitTask(AccountService::instance().logout());
    awaitTask(AccountService::instance().login(QStringLiteral("owner"), ownerPassword));
    tap("admin-refresh");
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->loading() && screen->users().size() == 4; }, 30000));
    EXPECT_FALSE(shown<InlineMessage>("admin-error", 200));
    awaitTask(AccountService::instance().logout());
    awaitTask(AccountService::instance().login(QStringLiteral("carlos"), QStringLiteral("carlos-password-1")));
    tap("admin-refresh");
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->loading() && screen->users().isEmpty(); }, 30000));
    EXPECT_EQ(row(QStringLiteral("bea")), nullptr);
}

} // namespace
