#pragma once

// The study tools against velora-server over TLS: a window with the real
// navigator over a controller on a real store, and the process's account
// signed in as "ana", the server's first account and so approved.
#include "support/study_server.h"
#include "support/test_env.h"
#include "ui/widget_fixture.h"

#include "account_service.h"
#include "controller.h"
#include "models.h"
#include "storage.h"
#include "ui/components/app_text.h"
#include "ui/components/snack_bar.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"

#include <QVBoxLayout>

// A notebook whose pages hold these recognised texts, one page each.
inline NotebookPtr notebookWith(const QString &title, const QStringList &texts)
{
    NotebookPtr notebook = Notebook::fresh(title, 0xFF336699, std::nullopt);
    notebook->pages.clear();
    for (int i = 0; i < texts.size(); ++i) {
        NotePagePtr page = NotePage::fresh(i + 1);
        page->recognizedText = texts[i];
        notebook->pages.push_back(page);
    }
    return notebook;
}

class StudyToolsTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        window->resize(900, 800);
        server = std::make_unique<StudyServer>();
        AccountService &account = AccountService::instance();
        account.setBaseUrlForTests(server->baseUrl());
        account.setCaCertificatesForTests({server->certificate()});
        awaitTask(account.logout());
        awaitTask(account.registerAccount(QStringLiteral("ana"), QStringLiteral("Ana"), password, true));
        awaitTask(account.login(QStringLiteral("ana"), password));
        home = new QWidget;
        new QVBoxLayout(home);
        navigator = new core::Navigator(home);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(navigator);
    }
    void TearDown() override
    {
        window.reset();
        controller.reset();
        try {
            awaitTask(AccountService::instance().logout());
        } catch (const std::exception &) {
            // The server is gone: signed out on this side all the same.
        }
        UiTest::TearDown();
    }

    // A controller on a new library folder holding the library.
    NotesController &open(Library library, const QString &folder = QStringLiteral("study-library"))
    {
        directory = test_env::freshDir(folder);
        controller = std::make_unique<NotesController>(FileLibraryStore::at(directory), std::move(library));
        return *controller;
    }
    // What the library folder holds now.
    Library onDisk() { return awaitTask(FileLibraryStore::at(directory)->load()); }

    QString snackText()
    {
        SnackBar *bar = core::OverlayHost::of(window.get())->currentSnack();
        return bar ? bar->messageText()->shownText() : QString();
    }
    // Whether the snack is shown, now or once those before it have gone.
    bool snackShows(const QString &text) { return test_env::waitUntil([&] { return snackText() == text; }, 15'000); }

    const QString password = QStringLiteral("ana-password-1");
    std::unique_ptr<StudyServer> server;
    std::unique_ptr<NotesController> controller;
    QString directory;
    QWidget *home = nullptr;
    core::Navigator *navigator = nullptr;
};
