/*
 * Shows a set of cards one at a time and sorts them into known and missed. FlashcardDeck holds the
 * pass: its own copy of the items, the current position, the side shown and the positions marked
 * as known. Moving, judging or restarting changes that state first and then replaces the whole
 * view through _rebuild, while a flip changes the present view in place so that the turn can be
 * animated. FlipCard paints both faces and turns mouse and key input into a tap or a drag
 * velocity, which reach the deck through the callbacks it was built with.
 */
#include "screens/study/flashcards.h"

#include "app_language.h"
#include "core/json_read.h"
#include "screens/study/practice_parts.h"
#include "screens/home/shell_parts.h"
#include "ui/app_motion.h"
#include "ui/app_shadow.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/empty_state.h"
#include "ui/components/icon_button.h"
#include "ui/components/linear_progress.h"
#include "ui/components/progress_ring.h"
#include "ui/components/source_info_button.h"
#include "ui/components/text_button.h"
#include "ui/panel.h"
#include "ui/text_block.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTransform>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

using practice_parts::cardAt;
using practice_parts::textOf;

// Translates first and fills the numbered places afterwards, so the translation lookup sees the
// fixed Spanish text and a translation may order the places differently. "Sabías {0} de {1}" with
// "3" and "5" becomes "Sabías 3 de 5" when the text stays Spanish. The const_cast is there because
// tr is handed a non-const object.
QString filled(const QObject *context, const QString &spanish, std::initializer_list<QString> values)
{
    QString out = app_language::tr(const_cast<QObject *>(context), spanish);
    int i = 0;
    for (const QString &v : values)
        out.replace(QStringLiteral("{%1}").arg(i++), v);
    return out;
}

constexpr int facePadding = 24;
constexpr qreal radius = 20;
// How far the press must move before it is a drag and not a tap.
constexpr qreal dragFrom = 12;

} // namespace

// ---- FlipCard ----------------------------------------------------------------------

FlipCard::FlipCard(QString front, QString back, QString explanation, bool flipped, std::function<void()> onTap,
                   std::function<void(qreal)> onDragEnd, QWidget *parent)
    : KitWidget(parent), _front(std::move(front)), _back(std::move(back)), _explanation(std::move(explanation)),
      _flipped(flipped), _v(flipped ? 1 : 0), _onTap(std::move(onTap)), _onDragEnd(std::move(onDragEnd))
{
    // The turn _v starts at its end value, 0 or 1, so a card built already flipped appears on its
    // back without an animation.
    setObjectName(QStringLiteral("flashcard"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The height follows from the width, because the texts wrap; the layout asks heightForWidth
    // once the policy says so.
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    setAccessibleName(app_language::tr(this, flipped ? QStringLiteral("Ocultar respuesta") : QStringLiteral("Voltear")));
    // Gives the time stamps of the drag samples. It runs from construction on, and just
    // differences between stamps are used.
    _clock.start();
}

// Starts a turn from wherever the card is now, so a flip in the middle of another one reverses
// smoothly. Asking for the side already set does nothing, which leaves a running turn alone.
void FlipCard::setFlipped(bool flipped)
{
    if (flipped == _flipped)
        return;
    _flipped = flipped;
    setAccessibleName(app_language::tr(this, flipped ? QStringLiteral("Ocultar respuesta") : QStringLiteral("Voltear")));
    const qreal target = flipped ? 1 : 0;
    // The old turn has to stop before the new one starts, or both would write _v. It deletes
    // itself once stopped, and _anim is a QPointer, so it never refers to a deleted animation.
    if (_anim)
        _anim->stop();
    const int ms = AppMotion::duration(this, flipMs);
    // With no time to animate, the card jumps to its end position and is repainted once.
    if (ms <= 0) {
        _v = target;
        update();
        return;
    }
    // The duration shrinks with the distance left: with 340 ms for a full turn, going back to 0
    // from _v = 0.25 takes 85 ms. The minimum of 1 ms covers a flip undone before the first step,
    // where the distance is 0.
    auto *anim = new QVariantAnimation(this);
    anim->setStartValue(_v);
    anim->setEndValue(target);
    // The toolkit's standard easing, over the part of the turn still to go.
    anim->setDuration(std::max(1, int(std::round(ms * std::abs(target - _v)))));
    anim->setEasingCurve(QEasingCurve::InOutCubic);
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _v = v.toReal();
        update();
    });
    _anim = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// Measures one face as the sum of its wrapped texts and the padding above and below. The back adds
// a gap of 12 and the explanation when there is one.
int FlipCard::_faceHeight(int w, bool back) const
{
    // A very narrow width still wraps the text at 40 px instead of at zero or a negative width.
    const qreal inner = std::max(w - 2 * facePadding, 40);
    qreal h = 0;
    if (back) {
        h = TextBlock(_back, AppType::titleMedium(), Qt::AlignHCenter).heightForWidth(inner);
        if (!_explanation.isEmpty())
            h += 12 + TextBlock(_explanation, AppType::bodyMedium(), Qt::AlignHCenter).heightForWidth(inner);
    } else {
        h = TextBlock(_front, AppType::title(), Qt::AlignHCenter).heightForWidth(inner);
    }
    return int(std::ceil(h)) + 2 * facePadding;
}

// Takes the taller of the two faces whichever one is showing, so a flip doesn't change the card's
// height and the widgets below it stay where they are.
int FlipCard::heightForWidth(int w) const
{
    return std::max({minHeight, _faceHeight(w, false), _faceHeight(w, true)});
}

QSize FlipCard::sizeHint() const { return QSize(480, heightForWidth(480)); }

void FlipCard::_paintFace(QPainter &p, const QRectF &box, bool back) const
{
    const AppColors c = colors();
    AppShadow::paint(p, box, radius, AppShadow::of(this, 2));
    p.setPen(QPen(c.line, 1));
    p.setBrush(c.surface);
    // The half pixel inset keeps the 1 px outline inside the box; centred on the edge itself, half
    // of it would fall outside.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    const qreal inner = box.width() - 2 * facePadding;
    if (back) {
        const TextBlock answer(_back, AppType::titleMedium(), Qt::AlignHCenter);
        const TextBlock more(_explanation, AppType::bodyMedium(), Qt::AlignHCenter);
        const qreal ha = answer.heightForWidth(inner);
        // hm includes the gap of 12 above the explanation, which is why 12 is added to its top and
        // taken from its height below. In a box 240 high, an answer of 40 and an explanation of 28
        // give ha = 40 and hm = 40, so the text starts 80 below the top.
        const qreal hm = _explanation.isEmpty() ? 0 : 12 + more.heightForWidth(inner);
        qreal y = box.top() + (box.height() - ha - hm) / 2;
        answer.paint(p, QRectF(box.left() + facePadding, y, inner, ha), c.ink);
        if (!_explanation.isEmpty())
            more.paint(p, QRectF(box.left() + facePadding, y + ha + 12, inner, hm - 12), c.inkSoft);
    } else {
        const TextBlock question(_front, AppType::title(), Qt::AlignHCenter);
        const qreal h = question.heightForWidth(inner);
        question.paint(p, QRectF(box.left() + facePadding, box.top() + (box.height() - h) / 2, inner, h), c.ink);
    }
}

void FlipCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The margins leave room around the card for its shadow, with more below than above.
    const QRectF box = QRectF(rect()).adjusted(6, 4, -6, -8);
    // The face changes when the card stands edge on. At _v = 0.25 the front is drawn at 45°, at
    // 0.5 the back takes over at -90°, and at 0.75 the back is at -45°, ending flat at 0°.
    const bool back = showsBack();
    // Turned by v·π about the vertical axis through the middle; the back is
    // itself turned by π so that it reads the right way round.
    const qreal angle = _v * 180 - (back ? 180 : 0);
    QTransform t;
    // These steps act on a point in reverse order: the centre is moved to the origin, the turn is
    // made there, and the result is moved back. Without the two moves the card would swing about
    // the widget's left edge.
    t.translate(box.center().x(), box.center().y());
    t.rotate(angle, Qt::YAxis); // the eye 1024 px in front of the card
    t.translate(-box.center().x(), -box.center().y());
    p.setTransform(t);
    _paintFace(p, box, back);
}

void FlipCard::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return KitWidget::mousePressEvent(e);
    _pressed = true;
    _dragging = false;
    _pressAt = e->position();
    // A new press drops the samples of the last one, so that an earlier drag can't count towards
    // this velocity.
    _moves = {{_clock.elapsed(), e->position().x()}};
    e->accept();
}

void FlipCard::mouseMoveEvent(QMouseEvent *e)
{
    if (!_pressed)
        return;
    // Just the horizontal distance counts, and exactly 12 px is still a tap. Once set, the flag
    // stays until the next press, so dragging out and back again doesn't end as a tap.
    if (std::abs(e->position().x() - _pressAt.x()) > dragFrom)
        _dragging = true;
    _moves.append({_clock.elapsed(), e->position().x()});
    // Keeps the samples of the last 100 ms, and at least two, so that there is a difference to
    // measure.
    while (_moves.size() > 2 && _moves.back().first - _moves.front().first > 100)
        _moves.removeFirst();
}

void FlipCard::mouseReleaseEvent(QMouseEvent *e)
{
    if (!_pressed || e->button() != Qt::LeftButton)
        return;
    _pressed = false;
    if (!_dragging) {
        // A press that leaves the card and is released outside it is dropped, as for a button.
        if (rect().contains(e->position().toPoint()) && _onTap)
            _onTap();
        return;
    }
    // The velocity of the last 100 ms of the drag; none when it stood still.
    _moves.append({_clock.elapsed(), e->position().x()});
    while (_moves.size() > 2 && _moves.back().first - _moves.front().first > 100)
        _moves.removeFirst();
    // From x = 200 to x = 140 within 60 ms gives dx = -60 and a velocity of -1000 px/s. When the
    // pointer rested for longer than 100 ms, the last move and the release remain, at the same x,
    // and the result is 0. Two samples in the same millisecond also give 0 instead of a division
    // by zero.
    const qint64 dt = _moves.back().first - _moves.front().first;
    const qreal dx = _moves.back().second - _moves.front().second;
    const qreal velocity = dt > 0 ? dx * 1000 / dt : 0;
    // Kept as the last step: the deck answers by replacing its view, this card included.
    if (_onDragEnd)
        _onDragEnd(velocity);
}

void FlipCard::keyPressEvent(QKeyEvent *e)
{
    // Enter on the focused card flips it, as the button it is.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && _onTap) {
        _onTap();
        return;
    }
    KitWidget::keyPressEvent(e);
}

// ---- FlashcardDeck -----------------------------------------------------------------

FlashcardDeck::FlashcardDeck(Fields fields, QWidget *parent)
    : KitWidget(parent), _fields(std::move(fields)), _items(_fields.items)
{
    setObjectName(QStringLiteral("flashcard-deck"));
    setFocusPolicy(Qt::StrongFocus);
    // The layout must exist before _rebuild, which adds the view to it.
    _layout = panel::column(this, 0);
    _rebuild();
}

// The current pass keeps its length and order, so _index and the positions in _known still fit.
// The side shown is kept too, and the view is rebuilt with it.
void FlashcardDeck::setItems(json::Array items)
{
    _fields.items = std::move(items);
    for (json::Value &mine : _items) {
        json::Object *card = mine.if_object();
        const json::Value *id = card ? json_read::find(*card, "id") : nullptr;
        if (!id)
            continue;
        for (const json::Value &theirs : _fields.items)
            if (const json::Object *o = theirs.if_object(); o && json_read::find(*o, "id") && *json_read::find(*o, "id") == *id)
                mine = theirs;
    }
    _rebuild();
}

void FlashcardDeck::showEvent(QShowEvent *e)
{
    KitWidget::showEvent(e);
    // Takes the focus on being shown, so the keys work without a click first.
    setFocus();
}

// Updates the card and its button in place. A rebuild would create a card that already stands at
// its end position, and the turn would not be seen.
void FlashcardDeck::_flip()
{
    if (_finished || _items.empty())
        return;
    _flipped = !_flipped;
    if (_card)
        _card->setFlipped(_flipped);
    if (auto *button = findChild<TextButton *>(QStringLiteral("flashcard-flip")))
        button->setLabel(_flipped ? QStringLiteral("Ocultar respuesta") : QStringLiteral("Voltear"));
}

// Moves without judging, so _known is untouched. The position stops at both ends: in a pass of 5,
// a step forward from index 4 stays at 4, but still turns the card to its front.
void FlashcardDeck::_step(int by)
{
    if (_finished || _items.empty())
        return;
    _index = std::clamp(_index + by, 0, int(_items.size()) - 1);
    _flipped = false;
    _rebuild();
}

// Uses the sign of the velocity and not its size: to the left is the next card, otherwise the one
// before.
void FlashcardDeck::_dragEnded(qreal velocity) { _step(velocity < 0 ? 1 : -1); }

// Marks the current position and goes on. The mark is also removed when needed, since one can step
// back and judge a card again. After the last card the pass is finished, even if cards passed over
// with _step were never judged.
void FlashcardDeck::_advance(bool known)
{
    if (_finished || _items.empty())
        return;
    if (known)
        _known.insert(_index);
    else
        _known.erase(_index);
    if (_index + 1 < int(_items.size())) {
        ++_index;
        _flipped = false;
    } else {
        _finished = true;
    }
    _rebuild();
}

// Collects, in their order, the cards whose position isn't in _known, which includes those never
// judged. The marks must be read before _reset clears them. A second replay draws on this shorter
// list.
void FlashcardDeck::_replayMissed()
{
    json::Array missed;
    for (size_t i = 0; i < _items.size(); ++i)
        if (!_known.count(int(i)))
            missed.push_back(_items[i]);
    _items = std::move(missed);
    _reset();
}

// Goes back to the full list last given by the caller, with any cards added since the pass began.
void FlashcardDeck::_repeat()
{
    _items = _fields.items;
    _reset();
}

// The positions in _known belong to the list before, so they have to go whenever _items is
// replaced.
void FlashcardDeck::_reset()
{
    _known.clear();
    _finished = false;
    _index = 0;
    _flipped = false;
    _rebuild();
}

void FlashcardDeck::keyPressEvent(QKeyEvent *e)
{
    // The digits 1 and 2 judge the card from the main keys; from the number pad they go to the
    // base class.
    const bool keypad = e->modifiers() & Qt::KeypadModifier;
    switch (e->key()) {
    case Qt::Key_Space:
        _flip();
        break;
    case Qt::Key_Right:
        _step(1);
        break;
    case Qt::Key_Left:
        _step(-1);
        break;
    case Qt::Key_1:
        if (keypad)
            return KitWidget::keyPressEvent(e);
        _advance(false);
        break;
    case Qt::Key_2:
        if (keypad)
            return KitWidget::keyPressEvent(e);
        _advance(true);
        break;
    default:
        return KitWidget::keyPressEvent(e);
    }
    e->accept();
}

void FlashcardDeck::_rebuild()
{
    // Asked before the old view is hidden, because hiding a widget takes the focus from it. The
    // focus then returns to the deck itself, so its keys go on working after a click on a button
    // that is about to vanish.
    const bool hadFocus = hasFocus() || (_view && _view->isAncestorOf(focusWidget()));
    // Rebuilding often starts in a callback of a button or card inside the old view, which must
    // outlive that call. Deletion therefore waits for the event loop, and hiding keeps the old
    // view from showing beside the new one.
    if (_view) {
        _view->hide();
        _view->deleteLater();
    }
    QWidget *view = nullptr;
    if (_items.empty() && _fields.items.empty()) {
        EmptyState::Fields f;
        f.title = QStringLiteral("Todavía no hay materiales.");
        view = new EmptyState(f);
        view->setObjectName(QStringLiteral("flashcards-empty"));
    } else if (_finished) {
        view = _summary();
    } else {
        view = _deck();
    }
    _view = view;
    _layout->addWidget(view);
    if (hadFocus)
        setFocus();
}

// With 3 of 5 known, the ring stands at 0.6 and the button offers the 2 missed cards. Cards that
// were never judged count as missed here as well.
QWidget *FlashcardDeck::_summary()
{
    QPointer<FlashcardDeck> self(this);
    const int count = int(_items.size());
    const int known = int(_known.size());
    auto *body = new QWidget;
    auto *l = panel::column(body, 16);
    auto *ring = new ProgressRing(count ? double(known) / count : 0, 120);
    ring->setObjectName(QStringLiteral("flashcards-ring"));
    l->addWidget(ring, 0, Qt::AlignHCenter);
    auto *knew = new shell_parts::PlainText(filled(this, QStringLiteral("Sabías {0} de {1}"),
                                                   {QString::number(known), QString::number(count)}),
                                            AppType::title(), Qt::AlignHCenter);
    knew->setObjectName(QStringLiteral("flashcards-known"));
    l->addWidget(knew);
    // When all cards are known the button gets an empty callback, so no replay can start with an
    // empty list.
    auto *missed = new AppButton(AppButton::Fields{
        filled(this, QStringLiteral("Repasar las {0} falladas"), {QString::number(count - known)}),
        known < count ? std::function<void()>([self] {
            if (self)
                self->_replayMissed();
        })
                      : std::function<void()>(),
        QString(), false, AppButtonVariant::primary});
    missed->setObjectName(QStringLiteral("flashcards-replay-missed"));
    l->addWidget(missed, 0, Qt::AlignHCenter);
    auto *repeat = new AppButton(QStringLiteral("Repetir mazo"), [self] {
        if (self)
            self->_repeat();
    }, AppButtonVariant::tonal);
    repeat->setObjectName(QStringLiteral("flashcards-repeat"));
    l->addWidget(repeat, 0, Qt::AlignHCenter);
    auto *card = new AppCard(body);
    card->setObjectName(QStringLiteral("flashcards-summary"));
    return card;
}

QWidget *FlashcardDeck::_deck()
{
    QPointer<FlashcardDeck> self(this);
    const int count = int(_items.size());
    const json::Object &card = cardAt(_items, _index);
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("flashcards-view"));
    auto *l = panel::column(view, 16);

    auto *top = new QWidget;
    auto *tl = new QHBoxLayout(top);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(12);
    // Counts the current card as reached: the first of 4 shows 0.25 and "1 / 4", the last a full
    // bar.
    auto *progress = new LinearProgress(double(_index + 1) / count);
    progress->setObjectName(QStringLiteral("flashcards-progress"));
    tl->addWidget(progress, 1, Qt::AlignVCenter);
    auto *position = new shell_parts::PlainText(QStringLiteral("%1 / %2").arg(_index + 1).arg(count), AppType::labelLarge(),
                                                Qt::AlignLeft, ColorRole::inkSoft);
    position->setObjectName(QStringLiteral("flashcards-position"));
    tl->addWidget(position, 0, Qt::AlignVCenter);
    auto *source = new SourceInfoButton(_fields.sourceName ? _fields.sourceName(card) : QString(), textOf(card, "evidence"));
    source->setObjectName(QStringLiteral("flashcards-source"));
    tl->addWidget(source, 0, Qt::AlignVCenter);
    // A copy for the callback, since card refers into _items. The caller may answer an edit with
    // setItems, which replaces entries there while the callback is still using its card.
    const json::Object editing = card;
    const auto onEdit = _fields.onEdit;
    auto *edit = new IconButton(QStringLiteral("edit"), QStringLiteral("Editar"), [onEdit, editing] {
        if (onEdit)
            onEdit(editing);
    });
    edit->setObjectName(QStringLiteral("flashcards-edit"));
    tl->addWidget(edit, 0, Qt::AlignVCenter);
    l->addWidget(top);

    // After a step or a judgement _flipped is false and the new card shows its question. After
    // setItems it may be true, and the card is built on its back at once.
    auto *flip = new FlipCard(
        textOf(card, "question"), textOf(card, "answer"), textOf(card, "explanation"), _flipped,
        [self] {
            if (self)
                self->_flip();
        },
        [self](qreal velocity) {
            if (self)
                self->_dragEnded(velocity);
        });
    _card = flip;
    l->addWidget(flip);
    auto *flipButton = new TextButton(_flipped ? QStringLiteral("Ocultar respuesta") : QStringLiteral("Voltear"), [self] {
        if (self)
            self->_flip();
    });
    // _flip finds the button by this name to change its label, so the two must match.
    flipButton->setObjectName(QStringLiteral("flashcard-flip"));
    l->addWidget(flipButton, 0, Qt::AlignHCenter);

    auto *row = new QWidget;
    auto *rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(12);
    rl->addStretch(1);
    auto *again = new AppButton(QStringLiteral("Repasar"), [self] {
        if (self)
            self->_advance(false);
    }, AppButtonVariant::tonal);
    again->setObjectName(QStringLiteral("flashcards-again"));
    rl->addWidget(again);
    auto *knew = new AppButton(QStringLiteral("La sabía"), [self] {
        if (self)
            self->_advance(true);
    });
    knew->setObjectName(QStringLiteral("flashcards-knew"));
    rl->addWidget(knew);
    rl->addStretch(1);
    l->addWidget(row);
    return view;
}
