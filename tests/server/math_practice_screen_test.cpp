// The practice screen against the real velora-server over TLS, on a real
// library folder: a page explained by the server, then "Crear 3 ejercicios
// parecidos" and "Crear más" twice give nine different exercises, stored
// under their key, and the harder list is its own.
#include "math/math_study.h"
#include "account_service.h"
#include "controller.h"
#include "screens/home/home_hooks.h"
#include "math/math_data.h"
#include "math/math_text.h"
#include "storage.h"
#include "ui/components/app_card.h"
#include "ui/components/toggle_switch.h"
#include "ui/navigator.h"
#include "ui/widget_fixture.h"

#include "support/study_server.h"
#include "support/test_env.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

const QString kPassword = QStringLiteral("long-password-1");

void tap(QWidget *w)
{
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

class PracticeScreenOnServer : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        QFile::remove(test_env::home() + QStringLiteral("/session.json"));
        home_hooks::requestSignInHook = nullptr;
        server = std::make_unique<StudyServer>();
        AccountService &account = AccountService::instance();
        account.setBaseUrlForTests(server->baseUrl());
        account.setCaCertificatesForTests({server->certificate()});
        awaitTask(account.registerAccount(QStringLiteral("owner"), QStringLiteral("Owner"), kPassword, true));
        awaitTask(account.login(QStringLiteral("owner"), kPassword));
        store = FileLibraryStore::at(test_env::freshDir(QStringLiteral("practice-screen")) + QStringLiteral("/library"));
        controller = std::make_unique<NotesController>(store, awaitTask(store->load()));
        book = controller->addNotebook(QStringLiteral("Álgebra"), 0xFF336699, std::nullopt);
        book->kind = NotebookKind::math;
        page = book->pages.front();
    }
    void TearDown() override
    {
        navigator.reset();
        awaitTask(controller->flush());
        if (AccountService::instance().token())
            awaitTask(AccountService::instance().logout());
        UiTest::TearDown();
    }

    template<class W = QWidget>
    W *find(const QString &name) const
    {
        for (W *w : navigator->findChildren<W *>(name))
            if (w->isVisibleTo(navigator.get()))
                return w;
        return nullptr;
    }
    QStringList cards() const
    {
        QStringList out;
        for (int i = 0;; ++i) {
            auto *card = find<AppCard>(QStringLiteral("math-practice-%1").arg(i));
            if (!card)
                return out;
            auto *statement = card->findChild<MathMarkdown *>(QStringLiteral("math-practice-statement"));
            out << (statement ? statement->text() : QString());
        }
    }
    bool waitIdle()
    {
        const bool idle = QTest::qWaitFor([&] {
            for (const PracticeScreen *s : navigator->findChildren<PracticeScreen *>())
                if (s->_busy)
                    return false;
            return true;
        }, 60000);
        settle();
        return idle;
    }

    std::unique_ptr<StudyServer> server;
    std::shared_ptr<FileLibraryStore> store;
    std::unique_ptr<NotesController> controller;
    NotebookPtr book;
    NotePagePtr page;
    std::unique_ptr<core::Navigator> navigator;
};

} // namespace

TEST_F(PracticeScreenOnServer, threeCreateTapsGiveNineExercisesAndHarderItsOwnList)
{
    math_data::saveMathTranscript(*controller, *page, QStringLiteral("Resuelve $2x + 3 = 11$.\n$2x = 8$\n$x = 4$"));
    awaitTask(math_data::explainMathPage(*controller, page));
    const std::vector<MathExercise> explained = math_data::exercisesOf(*page);
    ASSERT_EQ(explained.size(), 1u);
    const QSize size(900, 1300);
    window->resize(size);
    navigator.reset(place(new core::Navigator(new QWidget), QRect(QPoint(), size)));
    (void)navigator->push(new PracticeScreen(*controller, MathItem{book, explained.front(), page}));
    settle();

    tap(find(QStringLiteral("math-practice-create")));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(cards().size(), 3);
    for (int more = 0; more < 2; ++more) {
        tap(find(QStringLiteral("math-practice-more")));
        ASSERT_TRUE(waitIdle());
    }
    const QStringList shown = cards();
    ASSERT_EQ(shown.size(), 9);
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), 9) << shown.join(u'\n').toStdString();
    const QString key = math_data::practiceKey(explained.front(), false);
    EXPECT_EQ(math_data::practiceOf(*page, key).size(), 9u);

    // The harder list starts empty and fills with exercises of its own.
    tap(find<ToggleSwitch>(QStringLiteral("math-practice-harder")));
    settle();
    EXPECT_TRUE(cards().isEmpty());
    tap(find(QStringLiteral("math-practice-create")));
    ASSERT_TRUE(waitIdle());
    const QStringList harder = cards();
    ASSERT_EQ(harder.size(), 3);
    for (const QString &s : harder)
        EXPECT_FALSE(shown.contains(s));
    EXPECT_EQ(math_data::practiceOf(*page, math_data::practiceKey(explained.front(), true)).size(), 3u);
    EXPECT_EQ(math_data::practiceOf(*page, key).size(), 9u);
}
