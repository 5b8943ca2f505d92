// "Mi error" against the real velora-server over TLS, on a real library
// folder: a page explained by the server, then the resolution typed in the
// work field and "Revisar con IA": a right one is "Correcta", a slip gives
// "Casi: hay un error" on its step, and a page gets the sentence.
#include "math/math_study.h"
#include "account_service.h"
#include "controller.h"
#include "home_hooks.h"
#include "math/math_data.h"
#include "math/math_text.h"
#include "storage.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/inline_message.h"
#include "ui/components/segmented_pills.h"
#include "ui/components/status_pill.h"
#include "ui/components/text_button.h"
#include "ui/navigator.h"
#include "ui/widget_fixture.h"

#include "support/study_server.h"
#include "support/test_env.h"

#include <QComboBox>

#include <gtest/gtest.h>

namespace {

const QString kPassword = QStringLiteral("long-password-1");

void tap(QWidget *w)
{
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

class MistakeScreenOnServer : public UiTest {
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
        store = FileLibraryStore::at(test_env::freshDir(QStringLiteral("check-screen")) + QStringLiteral("/library"));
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
    bool waitIdle()
    {
        const bool idle = QTest::qWaitFor([&] {
            for (const CheckWork *c : navigator->findChildren<CheckWork *>())
                if (c->state().busy)
                    return false;
            return true;
        }, 60000);
        settle();
        return idle;
    }
    // Types the work and sends it; the verdict shown, or "".
    QString checkTyped(const QString &work)
    {
        auto *field = find<AppTextField>(QStringLiteral("math-check-work"));
        if (!field)
            return QStringLiteral("no work field");
        field->setText(work);
        settle();
        tap(find(QStringLiteral("math-check-send")));
        if (!waitIdle())
            return QStringLiteral("still busy");
        auto *pill = find<StatusPill>(QStringLiteral("math-check-verdict"));
        return pill ? pill->shownLabel() : QString();
    }
    bool markedWrong(int step) const
    {
        QWidget *box = find(QStringLiteral("math-check-step-%1").arg(step));
        return box && box->findChild<QWidget *>(QStringLiteral("math-check-wrong"));
    }

    std::unique_ptr<StudyServer> server;
    std::shared_ptr<FileLibraryStore> store;
    std::unique_ptr<NotesController> controller;
    NotebookPtr book;
    NotePagePtr page;
    std::unique_ptr<core::Navigator> navigator;
};

} // namespace

TEST_F(MistakeScreenOnServer, aTypedResolutionIsGradedAndAPageGetsTheSentence)
{
    math_data::saveMathTranscript(*controller, *page, QStringLiteral("Resuelve $3x - 5 = 10$.\n$3x = 15$\n$x = 5$"));
    awaitTask(math_data::explainMathPage(*controller, page));
    const std::vector<MathExercise> explained = math_data::exercisesOf(*page);
    ASSERT_EQ(explained.size(), 1u);
    const QSize size(900, 1300);
    window->resize(size);
    navigator.reset(place(new core::Navigator(new QWidget), QRect(QPoint(), size)));
    (void)navigator->push(new MistakeScreen(*controller, MathItem{book, explained.front(), page}));
    settle();

    EXPECT_EQ(checkTyped(QStringLiteral("3x = 10 + 5\nx = 15/3\nx = 5")), QStringLiteral("Correcta"));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(markedWrong(i)) << i;
    EXPECT_FALSE(find(QStringLiteral("math-check-next")));

    // A slip in the second step: the warning pill, that step marked, the way on.
    EXPECT_EQ(checkTyped(QStringLiteral("3x = 15\nx = 3")), QStringLiteral("Casi: hay un error"));
    EXPECT_FALSE(markedWrong(0));
    EXPECT_TRUE(markedWrong(1));
    auto *next = find<MathMarkdown>(QStringLiteral("math-check-next"));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->text(), QStringLiteral("$x = 5$"));

    // A handwritten page: the server has no reading service here.
    auto stroke = std::make_shared<InkStroke>();
    stroke->points = {QPointF(100, 100), QPointF(200, 160)};
    page->strokes.push_back(stroke);
    controller->changed(*page);
    settle();
    tap(find<SegmentedPillsBase>(QStringLiteral("math-check-mode"))->segment(1));
    settle();
    auto *pages = find<QComboBox>(QStringLiteral("math-check-page"));
    ASSERT_TRUE(pages);
    pages->setCurrentIndex(0);
    emit pages->activated(0);
    tap(find(QStringLiteral("math-check-send")));
    ASSERT_TRUE(waitIdle());
    auto *error = find<InlineMessage>(QStringLiteral("math-check-error"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->messageText()->text(),
              QStringLiteral("Sin el servicio de lectura no se puede revisar una resolución desde una página. Elige "
                             "«Escribirla» y escribe tus pasos."));
}
