// Handwritten lines replayed as a person's mouse writes them: each page's
// strokes go as mouse events through the window onto the ink canvas of a
// math page, which records them as it records any stroke; the page is then
// read as "Leer la página con IA" reads it, and scored against the lines it
// says.
//
// With MATH_INK_REPLAY=FILE (a lines file, {"pages": [{"lines", "strokes":
// [[x, y, t, …]]}]}, page units 800 × 1132) it replays that file and prints,
// overall and for each writer, the lines read exactly, the symbols read
// right, the lines marked and the lines read wrong without a mark:
//
//   MATH_INK_REPLAY=lines.json build/tests/math_screens_test --gtest_filter='MathInkReplay.*'
//
// Without it, it replays the pages that the team's mouse writer wrote.
#include "build_paths.h"
#include "controller.h"
#include "ink_score.h"
#include "ink_canvas.h"
#include "math/math_data.h"
#include "storage.h"
#include "ui/widget_fixture.h"

#include "support/test_env.h"
#include "support/wait_task.h"

#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace {

class MathInkReplay : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        store = FileLibraryStore::at(test_env::freshDir(QStringLiteral("math-ink-replay")) + QStringLiteral("/library"));
        controller = std::make_unique<NotesController>(store, wait_task::wait(store->load()));
        controller->addNotebook(QStringLiteral("Álgebra"), 0xFF336699, std::nullopt);
        notebook = controller->library().notebooks.front();
        notebook->kind = NotebookKind::math;
        window->resize(kPage.toSize());
    }
    void TearDown() override
    {
        canvas = nullptr;
        wait_task::wait(controller->flush());
        UiTest::TearDown();
    }

    // A fresh math page on a canvas that fills the window, one unit a pixel.
    NotePagePtr freshPage()
    {
        NotePagePtr page = controller->addPage(*notebook);
        delete canvas;
        canvas = place(new InkCanvas(page), QRect(QPoint(), kPage.toSize()));
        canvas->setLogicalSize(kPage);
        canvas->setOnChanged([this, page](const StrokeList &strokes) {
            page->strokes = strokes;
            ++page->inkRevision;
            controller->changed(*page);
        });
        settle();
        return page;
    }

    // Each stroke as the mouse writes it: down at its first point, through
    // the others, up at its last, each event as long after the one before as
    // the file says (the events' time stamps; nothing waits).
    void replay(const math_ink::Strokes &strokes)
    {
        QWindow *w = window->windowHandle();
        const auto at = [](const math_ink::Point &p) { return QPoint(int(std::lround(p.x)), int(std::lround(p.y))); };
        // The events' clock, a millisecond at least between two events, as
        // near the file's times as that allows.
        double sent = strokes.empty() || strokes.front().empty() ? 0 : strokes.front().front().t;
        const auto after = [&](double t) {
            const int delay = std::max(1, int(std::lround(t - sent)));
            sent += delay;
            return delay;
        };
        for (const math_ink::Stroke &s : strokes) {
            QTest::mousePress(w, Qt::LeftButton, {}, at(s.front()), after(s.front().t));
            for (std::size_t i = 1; i < s.size(); ++i)
                QTest::mouseMove(w, at(s[i]), after(s[i].t));
            QTest::mouseRelease(w, Qt::LeftButton, {}, at(s.back()), after(s.back().t));
            // QTest moves its events' clock on by a double click's time after a
            // release; the file's own pause follows instead, however short.
            QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
        }
        settle();
    }

    // The page read as the math page's reading button reads it: its lines
    // and, for each, whether it was marked.
    std::pair<std::vector<QString>, std::vector<bool>> read(const NotePagePtr &page)
    {
        wait_task::wait(math_data::transcribeMathPage(*controller, page));
        const std::optional<json::Object> transcript = math_data::transcriptOf(*page);
        std::vector<QString> lines;
        for (const QString &part : math_data::mathMarkdownOf(*page).value_or(QString()).split(QStringLiteral("\n\n")))
            if (part.startsWith(u'$') && part.endsWith(u'$') && part.size() >= 2)
                lines.push_back(part.mid(1, part.size() - 2));
        std::vector<bool> marked(lines.size(), false);
        static const QRegularExpression number(QStringLiteral("^Línea (\\d+):"));
        if (const json::Value *list = transcript ? transcript->if_contains("uncertainties") : nullptr; list && list->is_array())
            for (const json::Value &u : list->get_array())
                if (const auto m = number.match(json::qstr(u.get_string())); m.hasMatch() && m.captured(1).toInt() >= 1
                    && m.captured(1).toInt() <= int(marked.size()))
                    marked[std::size_t(m.captured(1).toInt() - 1)] = true;
        return {lines, marked};
    }

    // Replays the pages and scores their readings, overall and by writer.
    std::map<QString, ink_score::Tally> replayAll(const std::vector<ink_score::Page> &pages)
    {
        std::map<QString, ink_score::Tally> tallies;
        for (const ink_score::Page &p : pages) {
            const NotePagePtr page = freshPage();
            replay(p.strokes);
            EXPECT_EQ(page->strokes.size(), p.strokes.size()) << "every stroke is recorded";
            for (const InkStrokePtr &s : page->strokes)
                notWriting += s && !s->isWriting();
            const auto [lines, marked] = read(page);
            tallies[QString()].add(p.lines, lines, marked);
            if (!p.writer.isEmpty())
                tallies[p.writer].add(p.lines, lines, marked);
        }
        for (const auto &[writer, tally] : tallies)
            std::printf("%s\n", qPrintable(tally.row(writer.isEmpty() ? QStringLiteral("all") : writer)));
        // Strokes the canvas kept as a shape or a straight line (held still at their end) are not read.
        std::printf("strokes kept as shapes or lines, not writing: %d\n", notWriting);
        if (qEnvironmentVariableIsSet("MATH_INK_REPLAY_MISSES"))
            for (const QString &m : tallies[QString()].misses)
                std::printf("    %s\n", qPrintable(m));
        return tallies;
    }

    static constexpr QSizeF kPage{800, 1132};
    std::shared_ptr<FileLibraryStore> store;
    std::unique_ptr<NotesController> controller;
    NotebookPtr notebook;
    InkCanvas *canvas = nullptr;
    int notWriting = 0;
};

TEST_F(MathInkReplay, LinesWrittenWithTheMouseAreReadFromThePage)
{
    const QString given = qEnvironmentVariable("MATH_INK_REPLAY");
    const QString file = given.isEmpty() ? QString::fromUtf8(MATH_TEST_DATA) + QStringLiteral("/ink_sources/mouse_lines.json") : given;
    std::vector<ink_score::Page> pages = ink_score::readPages(file);
    ASSERT_FALSE(pages.empty()) << file.toStdString();
    if (given.isEmpty())
        pages.resize(std::min<std::size_t>(pages.size(), 6));  // one page of each writer
    const auto tallies = replayAll(pages);
    const ink_score::Tally &all = tallies.at(QString());
    EXPECT_GT(all.lines, 0);
    if (given.isEmpty()) {
        // The team's mouse writer's lines, replayed and read, beside their
        // strokes read directly.
        ink_score::Tally direct;
        for (const ink_score::Page &p : pages)
            direct.add(p.lines, math_ink::read(p.strokes));
        std::printf("%s\n", qPrintable(direct.row(QStringLiteral("strokes"))));
        EXPECT_EQ(all.lines, direct.lines);
        EXPECT_GT(all.right, 0);
    }
}

// What the mouse writes through the window reaches the reader as written: the
// same strokes in the same order, each point where the mouse was (to the
// pixel the mouse reports), and the same times, the pen's pauses between
// strokes included, which tell the reader which strokes make one symbol.
TEST_F(MathInkReplay, StrokesWrittenThroughTheWindowReachTheReaderAsWritten)
{
    std::vector<ink_score::Page> pages =
        ink_score::readPages(QString::fromUtf8(MATH_TEST_DATA) + QStringLiteral("/ink_sources/mouse_lines.json"));
    ASSERT_GE(pages.size(), 2u);
    for (std::size_t k : {std::size_t(0), pages.size() - 1}) {
        const math_ink::Strokes &written = pages[k].strokes;
        const NotePagePtr page = freshPage();
        replay(written);
        const math_ink::Strokes read = math_data::inkOf(*page);
        ASSERT_EQ(read.size(), written.size());
        double worstPoint = 0, worstPause = 0, worstLength = 0;
        for (std::size_t i = 0; i < read.size(); ++i) {
            const math_ink::Stroke &r = read[i], &w = written[i];
            ASSERT_FALSE(r.empty());
            // Each recorded point is one the mouse passed through, rounded to its pixel.
            for (const math_ink::Point &p : r) {
                double nearest = 1e9;
                for (const math_ink::Point &q : w)
                    nearest = std::min(nearest, std::hypot(p.x - q.x, p.y - q.y));
                worstPoint = std::max(worstPoint, nearest);
            }
            worstPoint = std::max({worstPoint, std::hypot(r.front().x - w.front().x, r.front().y - w.front().y),
                                   std::hypot(r.back().x - w.back().x, r.back().y - w.back().y)});
            for (std::size_t j = 1; j < r.size(); ++j)
                EXPECT_GE(r[j].t, r[j - 1].t);
            worstLength = std::max(worstLength, std::abs((r.back().t - r.front().t) - (w.back().t - w.front().t)));
            if (i > 0)
                worstPause = std::max(worstPause, std::abs((r.front().t - read[i - 1].front().t)
                                                           - (w.front().t - written[i - 1].front().t)));
        }
        EXPECT_LE(worstPoint, 0.75) << "page " << k;
        // Times within a few milliseconds (the events' clock steps a
        // millisecond at least; a last point on the pixel before is not kept).
        EXPECT_LE(worstLength, 50) << "page " << k;
        EXPECT_LE(worstPause, 20) << "page " << k;
    }
}

} // namespace
