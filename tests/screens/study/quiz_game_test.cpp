#include "screens/study/quiz_game.h"
#include "study/quiz_scoring.h"

#include "ui/components/answer_tile.h"
#include "ui/components/pressable.h"
#include "ui/widget_fixture.h"

#include <QPointer>
#include <QTest>

namespace {

using json::Object;

TEST(QuizPoints, RightAnswersScoreByTimeLeftAndStreak)
{
    const struct {
        bool right;
        int secondsLeft, streak;
        bool timed;
        int points;
    } cases[] = {
        {false, 20, 3, true, 0},   {true, 0, 1, false, 1000}, {true, 0, 3, false, 1200},
        {true, 20, 1, true, 1000}, {true, 19, 1, true, 980},  {true, 1, 1, true, 530},
        {true, 0, 8, true, 1000},  {true, -4, 1, true, 500},  {true, 25, 1, true, 1000},
        {true, 7, 6, true, 1180},  {true, 10, 0, true, 750},
    };
    for (const auto &c : cases)
        EXPECT_EQ(quiz_scoring::quizPoints(c.right, c.secondsLeft, c.streak, c.timed), c.points)
            << c.right << " " << c.secondsLeft << " s, streak " << c.streak << (c.timed ? " timed" : "");
}

json::Array options(int n)
{
    static const char *texts[] = {"Mitosis", ("Meiosis, que reparte los cromosomas en dos divisiones sucesivas y "
                                              "da cuatro células con la mitad de la dotación"),
                                  "Fisión", "Gemación", "Esporulación"};
    json::Array out;
    for (int i = 0; i < n; ++i)
        out.push_back(Object{{"id", std::string(1, char('a' + i))}, {"text", texts[i]}});
    return out;
}

AnswerGrid::Fields gridOf(json::Array options, std::function<void(const QString &)> onSelect = {})
{
    AnswerGrid::Fields f;
    f.options = std::move(options);
    f.onSelect = std::move(onSelect);
    return f;
}

class AnswerGridTest : public UiTest {};

TEST_F(AnswerGridTest, TwoColumnsOfEqualHeightFromTheWindowsWidth)
{
    window->resize(800, 900);
    QStringList chosen;
    auto *grid = place(new AnswerGrid(gridOf(options(3), [&](const QString &id) { chosen << id; })), QRect(0, 0, 600, 10));
    grid->resize(600, grid->heightForWidth(600));
    settle();
    ASSERT_EQ(grid->tiles().size(), 3u);
    EXPECT_EQ(grid->columns(), 2);
    const QRect a = grid->tiles()[0]->geometry(), b = grid->tiles()[1]->geometry(), c = grid->tiles()[2]->geometry();
    // The odd option spans the grid, so the grid keeps room for its grown
    // picture on both sides: 9 = ceil(600 * 0.03 / 2.06).
    const int m = 9;
    EXPECT_EQ(a.left(), m);
    EXPECT_EQ(a.width(), (600 - 2 * m - 12) / 2);
    EXPECT_EQ(b.right(), 599 - m);
    EXPECT_EQ(b.left() - a.right() - 1, 12);
    EXPECT_EQ(a.top(), b.top());
    // The longer text makes its tile taller; the row takes its height.
    EXPECT_GT(b.height(), grid->tiles()[0]->heightForWidth(a.width()));
    EXPECT_EQ(a.height(), b.height());
    // The odd option takes the next row whole, 12 below.
    EXPECT_EQ(c.top(), a.bottom() + 1 + 12);
    EXPECT_EQ(c.left(), m);
    EXPECT_EQ(c.width(), 600 - 2 * m);
    EXPECT_EQ(grid->heightForWidth(600), c.bottom() + 1);

    QTest::mouseClick(grid->tiles()[2]->pressable(), Qt::LeftButton, {}, grid->tiles()[2]->rect().center());
    EXPECT_EQ(chosen, QStringList{"c"});

    // A narrow window: one option per row.
    window->resize(340, 900);
    settle();
    EXPECT_EQ(grid->columns(), 1);
    grid->resize(300, grid->heightForWidth(300));
    settle();
    EXPECT_EQ(grid->tiles()[1]->geometry().top(), grid->tiles()[0]->geometry().bottom() + 1 + 12);
    EXPECT_EQ(grid->tiles()[1]->width(), 300 - 2 * 5); // 5 = ceil(300 * 0.03 / 2.06)

    // An even number of options in two columns: the tiles reach the grid's edges.
    window->resize(800, 900);
    grid->setFields(gridOf(options(4)));
    grid->resize(600, grid->heightForWidth(600));
    settle();
    EXPECT_EQ(grid->tiles()[0]->geometry().left(), 0);
    EXPECT_EQ(grid->tiles()[3]->geometry().right(), 599);
    EXPECT_EQ(grid->tiles()[3]->geometry().bottom() + 1, grid->heightForWidth(600));
}

TEST_F(AnswerGridTest, RevealMarksByTheCorrectAndSelectedIdsAndLocksTheGrid)
{
    QStringList chosen;
    auto *grid = place(new AnswerGrid(gridOf(options(4), [&](const QString &id) { chosen << id; })), QRect(0, 0, 600, 400));
    AnswerTile *first = grid->tiles()[0];
    AnswerGrid::Fields revealed = gridOf(options(4));
    revealed.selectedId = QStringLiteral("b");
    revealed.correctOptionId = QStringLiteral("c");
    revealed.revealed = true;
    revealed.lightSurface = true;
    grid->setFields(revealed);
    settle();
    ASSERT_EQ(grid->tiles()[0], first); // the same tiles, so the reveal animates
    const struct {
        bool selected, correct;
    } marks[] = {{false, false}, {true, false}, {false, true}, {false, false}};
    for (int i = 0; i < 4; ++i) {
        const AnswerTile::Fields &f = grid->tiles()[size_t(i)]->fields();
        EXPECT_EQ(f.index, i);
        EXPECT_EQ(f.selected, marks[i].selected) << i;
        EXPECT_EQ(f.correct, marks[i].correct) << i;
        EXPECT_TRUE(f.revealed);
        EXPECT_TRUE(f.lightSurface);
        EXPECT_FALSE(f.onTap);
    }
    EXPECT_EQ(grid->tiles()[1]->statusIcon(), "cancel");
    EXPECT_EQ(grid->tiles()[2]->statusIcon(), "check_circle");
    QTest::mouseClick(grid->tiles()[0]->pressable(), Qt::LeftButton, {}, grid->tiles()[0]->rect().center());
    EXPECT_TRUE(chosen.isEmpty());
    // Options that are not maps, or ids that are not texts, show empty and never match.
    AnswerGrid::Fields odd = gridOf(json::Array{json::Value(3), Object{{"id", 1}, {"text", "uno"}}});
    odd.correctOptionId = QStringLiteral("");
    odd.revealed = true;
    grid->setFields(odd);
    ASSERT_EQ(grid->tiles().size(), 2u);
    EXPECT_EQ(grid->tiles()[0]->fields().text, "");
    EXPECT_FALSE(grid->tiles()[0]->fields().correct);
    EXPECT_FALSE(grid->tiles()[1]->fields().correct);
}

TEST_F(AnswerGridTest, TheGrownRightOptionStaysInsideTheGrid)
{
    // The grid cuts what its tiles draw beyond it, so the right option's
    // grown picture must lie within the grid wherever the tile sits: either
    // column, the top or bottom row, a lone row, a tile as wide as the grid.
    const struct {
        int windowWidth, options;
    } cases[] = {{800, 4}, {800, 3}, {800, 2}, {800, 5}, {340, 3}};
    for (const auto &c : cases) {
        window->resize(c.windowWidth, 900);
        const int w = c.windowWidth - 40;
        auto *grid = place(new AnswerGrid(gridOf(options(c.options))), QRect(0, 0, w, 10));
        grid->resize(w, grid->heightForWidth(w));
        settle();
        for (int right = 0; right < c.options; ++right) {
            AnswerGrid::Fields f = gridOf(options(c.options));
            f.correctOptionId = QString(QChar(u'a' + right));
            f.revealed = true;
            grid->setFields(f);
            settle();
            const AnswerTile *tile = grid->tiles()[size_t(right)];
            ASSERT_DOUBLE_EQ(tile->childScale(), AnswerReveal::grownScale);
            const QRectF picture = tile->childPicture().translated(tile->pos());
            const QRectF inside = QRectF(grid->rect()).adjusted(-1e-6, -1e-6, 1e-6, 1e-6);
            EXPECT_TRUE(inside.contains(picture)) << c.windowWidth << " wide, " << c.options << " options, right "
                                                  << right << ": picture " << picture.left() << "," << picture.top()
                                                  << " to " << picture.right() << "," << picture.bottom() << " in "
                                                  << grid->width() << "x" << grid->height();
            // It still grows by the whole 3 %.
            EXPECT_NEAR(picture.width(), tile->width() * AnswerReveal::grownScale, 1e-6);
        }
        delete grid;
    }
}

class QuizGameHeaderTest : public UiTest {};

TEST_F(QuizGameHeaderTest, AHeaderNoIntroShowedGoesWithTheGame)
{
    // A game with nothing to ask shows its empty state, never the intro that
    // holds the header: the header is the game's all the same, and hidden.
    QuizGame::Fields fields;
    fields.header = new QWidget;
    QPointer<QWidget> header(fields.header);
    auto *game = place(new QuizGame(std::move(fields)), window->rect());
    settle();
    ASSERT_TRUE(header);
    EXPECT_TRUE(game->isAncestorOf(header));
    EXPECT_FALSE(header->isVisible());
    delete game;
    EXPECT_TRUE(header.isNull());
}

} // namespace
