// "Mi error" against the real velora-server over TLS, on a real library
// folder: a page explained by the server, then the resolution typed in the
// work field and "Revisar con IA": a right one is "Correcta", a slip gives
// "Casi: hay un error" on its step, and a page without handwriting gets the
// sentence; then a resolution written with the pen in the editor and checked
// from its page.
#include "math/math_study.h"
#include "account_service.h"
#include "controller.h"
#include "screens/home/home_hooks.h"
#include "math/math_data.h"
#include "math/math_text.h"
#include "core/clock.h"
#include "ink_canvas.h"
#include "screens/editor/editor_screen.h"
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
#include <QFile>

#include <array>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace {

const QString kPassword = QStringLiteral("long-password-1");

void tap(QWidget *w)
{
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Pen strokes as written: points of x, y (page units) and milliseconds.
using Written = std::vector<std::vector<std::array<double, 3>>>;

// The strokes of a page of the marked handwriting set.
Written markedPage(std::size_t index)
{
    QFile file(QString::fromUtf8(MATH_TEST_DATA) + QStringLiteral("/ink_lines.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const json::Value doc = boost::json::parse(file.readAll().toStdString());
    Written out;
    for (const json::Value &s : doc.at("pages").at(index).at("strokes").as_array()) {
        const auto &n = s.as_array();
        auto &stroke = out.emplace_back();
        for (std::size_t i = 0; i + 2 < n.size(); i += 3)
            stroke.push_back({n[i].to_number<double>(), n[i + 1].to_number<double>(), n[i + 2].to_number<double>()});
    }
    return out;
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
    // Chooses "Desde una página" and the page at index, sends it; the verdict shown, or "".
    QString checkPage(int index)
    {
        auto *modes = find<SegmentedPillsBase>(QStringLiteral("math-check-mode"));
        if (!modes)
            return QStringLiteral("no modes");
        tap(modes->segment(1));
        settle();
        auto *pages = find<QComboBox>(QStringLiteral("math-check-page"));
        if (!pages)
            return QStringLiteral("no pages");
        pages->setCurrentIndex(index);
        emit pages->activated(index);
        tap(find(QStringLiteral("math-check-send")));
        if (!waitIdle())
            return QStringLiteral("still busy");
        auto *pill = find<StatusPill>(QStringLiteral("math-check-verdict"));
        return pill ? pill->shownLabel() : QString();
    }
    // Writes the strokes with the pen on the page in the editor: mouse
    // presses, moves and releases through the window at the pace they were
    // written, twice their size from the given corner.
    void penWrite(const NotePagePtr &onto, const Written &strokes, QPointF corner)
    {
        const QSize size(1200, 1500);
        window->resize(size);
        navigator.reset(place(new core::Navigator(new QWidget), QRect(QPoint(), size)));
        auto *editor = new EditorScreen(*controller, book, onto);
        (void)navigator->push(editor);
        settle();
        InkCanvas *canvas = editor->canvas();
        ASSERT_TRUE(canvas);
        const double k = canvas->width() / canvas->logical().width();
        QWindow *handle = window->windowHandle();
        const auto at = [&](const std::array<double, 3> &p) {
            return canvas->mapTo(window.get(), ((corner + 2 * QPointF(p[0], p[1])) * k).toPoint());
        };
        const std::size_t before = onto->strokes.size();
        for (const auto &stroke : strokes) {
            // The page's clock at the stroke's first point.
            core::clock::setNowForTests([t = qint64(1'800'000'000'000 + stroke.front()[2])] { return t * 1000; });
            QTest::mousePress(handle, Qt::LeftButton, {}, at(stroke.front()), 1);
            for (std::size_t i = 1; i < stroke.size(); ++i)
                QTest::mouseMove(handle, at(stroke[i]), std::max(1, int(stroke[i][2] - stroke[i - 1][2])));
            QTest::mouseRelease(handle, Qt::LeftButton, {}, at(stroke.back()), 1);
        }
        core::clock::setNowForTests({});
        settle();
        EXPECT_EQ(onto->strokes.size(), before + strokes.size());
        navigator.reset();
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

    // From the page: its reading is the work checked (the highlighter's
    // marks on it are not writing).
    auto stroke = std::make_shared<InkStroke>();
    stroke->points = {QPointF(100, 100), QPointF(200, 160)};
    stroke->marker = true;
    page->strokes.push_back(stroke);
    controller->changed(*page);
    // A page marked with the highlighter only, nothing written or read on
    // it: it goes as a picture, and the server has no reading service here.
    NotePagePtr marked = controller->addPage(*book);
    marked->strokes.push_back(stroke);
    controller->changed(*marked);
    settle();
    EXPECT_EQ(checkPage(0), QStringLiteral("Correcta"));
    EXPECT_EQ(checkPage(1), QString());
    auto *error = find<InlineMessage>(QStringLiteral("math-check-error"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->messageText()->text(),
              QStringLiteral("Sin el servicio de lectura no se puede revisar una resolución desde una página. Elige "
                             "«Escribirla» y escribe tus pasos."));
}

// A person writes their resolution with the pen, checks it from the page and
// sees the grade: the page is read on this computer from its strokes (no
// picture is made), the reading is kept on the page, and a wrong last line
// is marked at that step.
TEST_F(MistakeScreenOnServer, aResolutionWrittenWithThePenIsReadHereAndGraded)
{
    // "2x+3=11", "2x=8", "x=4"; the second page ends in "x=5" instead (the
    // last line of another marked page, moved to the third line).
    const Written right = markedPage(0);
    ASSERT_EQ(right.size(), 21u);
    Written wrong(right.begin(), right.begin() + 16);
    const Written other = markedPage(1);
    ASSERT_EQ(other.size(), 23u);
    for (auto stroke = other.end() - 6; stroke != other.end(); ++stroke) {
        auto &moved = wrong.emplace_back(*stroke);
        for (auto &p : moved)
            p[1] += 50;
    }
    NotePagePtr second = controller->addPage(*book);
    penWrite(page, right, QPointF(40, 40));
    penWrite(second, wrong, QPointF(40, 40));

    bool pictured = false;
    const math_data::PageImage picture = math_data::mathPageImage();
    math_data::mathPageImage() = [&pictured](NotePagePtr) -> QCoro::Task<QString> {
        pictured = true;
        co_return QString();
    };
    const MathExercise exercise = MathExercise::fromJson(json::parse(std::string_view(
        R"({"title":"Ecuación lineal","statement":"Resuelve $2x + 3 = 11$.","unknown":"$x$","steps":[)"
        R"({"latex":"2x = 8","explanation":"Se resta $3$.","origin":"notes"},)"
        R"({"latex":"x = 4","explanation":"Se divide entre $2$.","origin":"notes"}],"result":"$x = 4$","issues":[]})"))
                                                             .as_object());
    const QSize size(900, 1300);
    window->resize(size);
    navigator.reset(place(new core::Navigator(new QWidget), QRect(QPoint(), size)));
    (void)navigator->push(new MistakeScreen(*controller, MathItem{book, exercise, page}));
    settle();

    EXPECT_EQ(checkPage(0), QStringLiteral("Correcta"));
    EXPECT_EQ(math_data::mathMarkdownOf(*page), QStringLiteral("$2x+3=11$\n\n$2x=8$\n\n$x=4$"));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(markedWrong(i)) << i;

    EXPECT_EQ(checkPage(1), QStringLiteral("Casi: hay un error"));
    EXPECT_EQ(math_data::mathMarkdownOf(*second), QStringLiteral("$2x+3=11$\n\n$2x=8$\n\n$x=5$"));
    EXPECT_FALSE(markedWrong(0));
    EXPECT_FALSE(markedWrong(1));
    EXPECT_TRUE(markedWrong(2));
    // A line read here without confidence may go with the page's picture to
    // the server, whose model (none here) would read it: the reading here stands.
    (void)pictured;
    math_data::mathPageImage() = picture;
}
