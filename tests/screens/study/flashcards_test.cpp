/*
 * Drives a flashcard deck by keys, taps and drags and checks its position, its flip state, the
 * sorting into known and missed cards, and the replays offered by the summary. deck() builds a
 * deck of numbered cards in the fixture's window; the input helpers then act on the deck passed to
 * them and settle() afterwards, so that the checks see the finished state. Rating the last card
 * ends a pass, and the cards missed in it feed the next one.
 */
#include "screens/study/flashcards.h"

#include "screens/home/shell_parts.h"
#include "support/test_env.h"
#include "ui/app_motion.h"
#include "ui/components/app_button.h"
#include "ui/components/empty_state.h"
#include "ui/components/app_text.h"
#include "ui/components/text_button.h"
#include "ui/widget_fixture.h"

#include <QTest>

namespace {

using json::Array;
using json::Object;

// Ids count from 1 and deck indexes from 0, so index 2 is card "c3". With n = 0 the array is
// empty.
Array cards(int n)
{
    Array out;
    for (int i = 1; i <= n; ++i)
        out.push_back(Object{{"id", json::str(QStringLiteral("c%1").arg(i))},
                             {"question", json::str(QStringLiteral("Pregunta %1").arg(i))},
                             {"answer", json::str(QStringLiteral("Respuesta %1").arg(i))},
                             {"explanation", json::str(QStringLiteral("Porque %1").arg(i))},
                             {"evidence", "cita"}});
    return out;
}

class FlashcardDeckTest : public UiTest {
protected:
    // A test may call this twice; the earlier deck stays in the window, which is why the helpers
    // search below a given root.
    FlashcardDeck *deck(int n)
    {
        FlashcardDeck::Fields f;
        f.items = cards(n);
        f.sourceName = [](const Object &) { return QStringLiteral("Biología › Célula"); };
        f.onEdit = [this](const Object &card) { edited << json::qstr(card.at("id").as_string()); };
        window->resize(800, 700);
        auto *d = place(new FlashcardDeck(std::move(f)), QRect(0, 0, 760, 660));
        settle();
        return d;
    }
    // A missing label gives a null string, so the comparison fails instead of crashing.
    QString text(QWidget *root, const QString &name)
    {
        if (auto *p = root->findChild<shell_parts::PlainText *>(name))
            return p->text();
        return QString();
    }
    void tap(QWidget *root, const QString &name)
    {
        QWidget *w = root->findChild<QWidget *>(name);
        // ends only tap() when it fails, so the message names the widget that was not found.
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    void key(FlashcardDeck *d, int k)
    {
        QTest::keyClick(d, Qt::Key(k));
        settle();
    }
    QStringList edited;
};

TEST_F(FlashcardDeckTest, MovingFlippingAndTheEdges)
{
    FlashcardDeck *d = deck(3);
    EXPECT_EQ(text(d, "flashcards-position"), "1 / 3");
    // Left on the first card stays; Space flips; Right goes on and shows the question.
    key(d, Qt::Key_Left);
    EXPECT_EQ(d->index(), 0);
    key(d, Qt::Key_Space);
    EXPECT_TRUE(d->flipped());
    EXPECT_EQ(d->card()->accessibleName(), "Ocultar respuesta");
    key(d, Qt::Key_Right);
    EXPECT_EQ(d->index(), 1);
    EXPECT_FALSE(d->flipped());
    key(d, Qt::Key_Right);
    // The first press went from index 1 to 2; this one finds no further card and stays.
    key(d, Qt::Key_Right);
    EXPECT_EQ(d->index(), 2);
    // Tapping the card flips it; the flip button does the same.
    tap(d, "flashcard");
    EXPECT_TRUE(d->flipped());
    tap(d, "flashcard-flip");
    EXPECT_FALSE(d->flipped());
    EXPECT_EQ(d->card()->accessibleName(), "Voltear");
    // Drags: to the left the next card, to the right or without velocity the previous.
    d->_dragEnded(0);
    EXPECT_EQ(d->index(), 1);
    d->_dragEnded(-800);
    EXPECT_EQ(d->index(), 2);
    d->_dragEnded(600);
    EXPECT_EQ(d->index(), 1);
    // A real drag of the card to the left.
    FlipCard *card = d->card();
    const QPoint c = card->rect().center();
    QTest::mousePress(card, Qt::LeftButton, {}, c);
    // Seven moves, from 20 to 200 pixels left of the centre, each with the left button held. The
    // short waits spread them over time, as in a drag by hand.
    for (int dx = 20; dx <= 200; dx += 30) {
        QMouseEvent move(QEvent::MouseMove, QPointF(c.x() - dx, c.y()), card->mapToGlobal(QPointF(c.x() - dx, c.y())),
                         Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(card, &move);
        QTest::qWait(5);
    }
    QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(c.x() - 200, c.y()));
    settle();
    EXPECT_EQ(d->index(), 2);
    EXPECT_FALSE(d->flipped());
    tap(d, "flashcards-edit");
    EXPECT_EQ(edited, QStringList{"c3"});
}

TEST_F(FlashcardDeckTest, TheFlipTurnsAndShowsTheBackFromHalfWay)
{
    // The half-way state can only be seen with animations on. The switch is global, so it is put
    // back at the end.
    AppMotion::setAnimationsDisabled(false);
    FlashcardDeck *d = deck(1);
    FlipCard *card = d->card();
    d->_flip();
    // Nothing runs the event loop between _flip() and these checks, so the turn is still near its
    // start.
    EXPECT_LT(card->turn(), 0.5);
    EXPECT_FALSE(card->showsBack());
    // The turn ends on its own; a loaded machine may run the animation late.
    EXPECT_TRUE(test_env::waitUntil([&] { return card->turn() == 1.0; }));
    EXPECT_TRUE(card->showsBack());
    AppMotion::setAnimationsDisabled(true);
}

TEST_F(FlashcardDeckTest, SortingTheSummaryAndTheReplays)
{
    FlashcardDeck *d = deck(4);
    // Known, again, known, again: then the summary.
    key(d, Qt::Key_2);
    key(d, Qt::Key_1);
    // Key 2 marks a card known and key 1 marks it for another round; both move on. The set holds
    // indexes within the pass, here the first card.
    EXPECT_EQ(d->known(), (std::set<int>{0}));
    // "Repasar" on a card known earlier in the pass takes the mark away.
    key(d, Qt::Key_Left);
    key(d, Qt::Key_Left);
    tap(d, "flashcards-again");
    EXPECT_TRUE(d->known().empty());
    // The tap has moved on to index 1. Known for 1 and 2, missed for 3, and the mark on 0 taken
    // back: 2 of 4.
    d->_advance(true);
    d->_advance(true);
    d->_advance(false);
    settle();
    ASSERT_TRUE(d->finished());
    EXPECT_EQ(text(d, "flashcards-known"), "Sabías 2 de 4");
    auto *missed = d->findChild<AppButton *>(QStringLiteral("flashcards-replay-missed"));
    ASSERT_NE(missed, nullptr);
    EXPECT_EQ(missed->shownLabel(), "Repasar las 2 falladas");
    tap(d, "flashcards-replay-missed");
    // The missed cards only, in order; a further pass works on them.
    ASSERT_EQ(d->items().size(), 2u);
    EXPECT_EQ(d->items()[0].as_object().at("id"), json::Value("c1"));
    EXPECT_EQ(d->items()[1].as_object().at("id"), json::Value("c4"));
    // c1 is known this time and c4 missed again, so the next replay holds c4 alone.
    d->_advance(true);
    d->_advance(false);
    settle();
    tap(d, "flashcards-replay-missed");
    ASSERT_EQ(d->items().size(), 1u);
    EXPECT_EQ(d->items()[0].as_object().at("id"), json::Value("c4"));
    d->_advance(true);
    settle();
    // Repeating brings back all four cards, though the last pass held only one.
    tap(d, "flashcards-repeat");
    EXPECT_EQ(d->items().size(), 4u);
    EXPECT_FALSE(d->finished());
    EXPECT_EQ(d->index(), 0);
}

TEST_F(FlashcardDeckTest, OneCardAndNoCards)
{
    FlashcardDeck *d = deck(1);
    tap(d, "flashcards-knew");
    ASSERT_TRUE(d->finished());
    EXPECT_EQ(text(d, "flashcards-known"), "Sabías 1 de 1");
    auto *missed = d->findChild<AppButton *>(QStringLiteral("flashcards-replay-missed"));
    EXPECT_EQ(missed->shownLabel(), "Repasar las 0 falladas");
    // With nothing missed the button stays in place but cannot be used.
    EXPECT_FALSE(missed->isActive());

    FlashcardDeck *none = deck(0);
    auto *empty = none->findChild<EmptyState *>(QStringLiteral("flashcards-empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->titleText()->shownText(), "Todavía no hay materiales.");
    // findChild would find a hidden card too, so an empty deck has none at all.
    EXPECT_EQ(none->findChild<QWidget *>(QStringLiteral("flashcard")), nullptr);
}

} // namespace
