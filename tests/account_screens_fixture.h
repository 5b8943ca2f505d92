#pragma once

// The account screens against velora-server over TLS: the application's
// account service set to a fresh server whose owner ("owner", Olga) is
// registered and signed in with a session of their own, a navigator filling
// the window, and finding, typing and tapping by identifier.
#include "support/study_server.h"
#include "support/test_env.h"
#include "ui/widget_fixture.h"

#include "account_service.h"
#include "core/json_read.h"
#include "ui/components/app_text_field.h"
#include "ui/components/text_button.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"

#include <QScrollArea>
#include <QVBoxLayout>

class AccountScreensTest : public UiTest {
public:
    static inline const QString ownerPassword = QStringLiteral("owner-password-1");

    void SetUp() override
    {
        UiTest::SetUp();
        AccountService &account = AccountService::instance();
        account.setBaseUrlForTests(server.baseUrl());
        account.setCaCertificatesForTests({server.certificate()});
        awaitTask(account.logout());
        owner = accountServiceFor(server);
        awaitTask(owner->registerAccount(QStringLiteral("owner"), QStringLiteral("Olga"), ownerPassword, true));
        awaitTask(owner->login(QStringLiteral("owner"), ownerPassword));
        home = new QWidget;
        home->setObjectName(QStringLiteral("test-home"));
        navigator = new core::Navigator(home);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(navigator);
    }

    void TearDown() override
    {
        awaitTask(AccountService::instance().logout());
        UiTest::TearDown();
    }

    // Another person on another device: an account service of its own.
    std::unique_ptr<AccountService> person() const { return accountServiceFor(server); }

    // Registers an account with the owner's answer to it: "approved", "revoked" or "pending".
    QString addUser(const QString &username, const QString &name, const QString &password,
                    const QString &status = QStringLiteral("pending"))
    {
        awaitTask(person()->registerAccount(username, name, password, true));
        const QString id = idOf(username);
        if (status == QLatin1String("approved") || status == QLatin1String("revoked"))
            awaitTask(owner->authorize(id, true));
        if (status == QLatin1String("revoked"))
            awaitTask(owner->authorize(id, false));
        return id;
    }

    // The user's id as the owner's list shows it.
    QString idOf(const QString &username) const
    {
        for (const json::Object &u : awaitTask(owner->users()))
            if (json_read::stringIfText(u, "username") == username)
                return json_read::stringIfText(u, "id");
        return QString();
    }

    template<class W = QWidget>
    W *find(const char *name) const
    {
        return window->findChild<W *>(QLatin1String(name));
    }

    // The one visible view with the identifier, once there is exactly one.
    template<class W = QWidget>
    W *shown(const char *name, int timeoutMs = 20000) const
    {
        W *found = nullptr;
        test_env::waitUntil(
            [&] {
                found = nullptr;
                int count = 0;
                for (W *w : window->findChildren<W *>(QLatin1String(name)))
                    if (w->isVisible()) {
                        found = w;
                        ++count;
                    }
                return count == 1;
            },
            timeoutMs);
        return found;
    }

    void type(const char *field, const QString &text)
    {
        auto *f = shown<AppTextField>(field);
        ASSERT_NE(f, nullptr) << field;
        QTest::keyClicks(f->editor(), text);
    }

    // Replaces what a field holds.
    void retype(const char *field, const QString &text)
    {
        auto *f = shown<AppTextField>(field);
        ASSERT_NE(f, nullptr) << field;
        f->setText(QString());
        QTest::keyClicks(f->editor(), text);
    }

    static void click(QWidget *w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }

    void tap(const char *name)
    {
        QWidget *w = shown(name);
        ASSERT_NE(w, nullptr) << name;
        click(w);
    }

    // Whether the whole widget shows in the area's view.
    static bool inView(QWidget *w, QScrollArea *area)
    {
        QWidget *view = area->viewport();
        return w && w->isVisible() && view->rect().contains(QRect(w->mapTo(view, QPoint()), w->size()));
    }

    QWidget *topModal() const { return core::OverlayHost::of(window.get())->topModal(); }
    int modalCount() const { return core::OverlayHost::of(window.get())->modalCount(); }

    static StudyServer::Options ownerNamed(const QString &name)
    {
        StudyServer::Options options;
        options.owner = name;
        return options;
    }

    StudyServer server{ownerNamed(QStringLiteral("owner"))};
    std::unique_ptr<AccountService> owner;
    QWidget *home = nullptr;
    core::Navigator *navigator = nullptr;
};
