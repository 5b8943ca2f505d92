#pragma once

#include "core/json.h"
#include "ui/kit_widget.h"

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QVariantAnimation>
#include <QPointer>
#include <QString>

#include <functional>
#include <set>

class FlipCard;
class QVBoxLayout;

// The cards of a flashcard set turned one at a time: the question on the
// front, the answer and explanation on the back, "Repasar" and "La sabía" to
// sort them, and a summary with a replay of the missed cards. It keeps
// nothing beyond its own view, and never shuffles.
class FlashcardDeck : public KitWidget {
    Q_OBJECT
public:
    struct Fields {
        json::Array items; // card maps: "question", "answer", "explanation", "evidence"
        std::function<QString(const json::Object &card)> sourceName;
        std::function<void(const json::Object &card)> onEdit; // not awaited
    };

    explicit FlashcardDeck(Fields fields, QWidget *parent = nullptr);

    // New cards from the caller: cards of the current pass with the same
    // "id" show their new text; the list itself is taken by "Repetir mazo".
    void setItems(json::Array items);

    const json::Array &items() const { return _items; }
    const std::set<int> &known() const { return _known; }
    int index() const { return _index; }
    bool flipped() const { return _flipped; }
    bool finished() const { return _finished; }
    FlipCard *card() const { return _card; }

    void _flip();
    void _step(int by);
    void _advance(bool known);
    void _replayMissed();
    void _repeat();
    // A horizontal drag ended with this velocity (px/s; below 0 is to the left).
    void _dragEnded(qreal velocity);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void _reset();
    void _rebuild();
    QWidget *_summary();
    QWidget *_deck();

    Fields _fields;
    json::Array _items;
    std::set<int> _known;
    int _index = 0;
    bool _flipped = false;
    bool _finished = false;

    QVBoxLayout *_layout;
    QPointer<QWidget> _view;
    QPointer<FlipCard> _card;
};

// The card itself: a raised surface at least 240 high with its text centred,
// turned about its vertical axis when flipped (over 340 ms, with a slight
// perspective); the back is drawn from half way. A tap flips it; a
// horizontal drag reports its velocity when it ends.
class FlipCard : public KitWidget {
    Q_OBJECT
public:
    static constexpr int minHeight = 240;
    static constexpr int flipMs = 340;

    FlipCard(QString front, QString back, QString explanation, bool flipped, std::function<void()> onTap,
             std::function<void(qreal velocity)> onDragEnd, QWidget *parent = nullptr);

    void setFlipped(bool flipped);
    bool isFlipped() const { return _flipped; }
    // The turn now: 0 is the front, 1 the back.
    qreal turn() const { return _v; }
    // What is drawn now: the back from a turn of 0.5.
    bool showsBack() const { return _v >= 0.5; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    int _faceHeight(int w, bool back) const;
    void _paintFace(QPainter &p, const QRectF &box, bool back) const;

    QString _front, _back, _explanation;
    bool _flipped;
    qreal _v;
    std::function<void()> _onTap;
    std::function<void(qreal)> _onDragEnd;
    QPointer<QVariantAnimation> _anim;
    // The drag: where it began and the last moves, for the velocity.
    QPointF _pressAt;
    bool _pressed = false, _dragging = false;
    QElapsedTimer _clock;
    QList<QPair<qint64, qreal>> _moves;
};
