/*
 * Runs a quiz on one page: an intro, a countdown, the questions one at a time, then a result that
 * is saved. _phase names the current step and decides which view _rebuild puts into _body, so a
 * change of step sets the state first and then redraws. A tap, a number key or the clock running
 * out all end in _answer, which scores, reveals the AnswerGrid in place and adds the feedback;
 * _next then opens another question or the result and _save. One _timer serves both the countdown
 * and the question clock, so each step has to stop or rearm it.
 */
#include "screens/study/quiz_game.h"

#include "app_language.h"
#include "controller.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "models.h"
#include "screens/home/shell_parts.h"
#include "study/attempt_record.h"
#include "study/quiz_scoring.h"
#include "study_repository.h"
#include "ui/accent_area.h"
#include "ui/app_motion.h"
#include "ui/app_type.h"
#include "ui/components/answer_tile.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_text.h"
#include "ui/components/app_top_bar.h"
#include "ui/components/empty_state.h"
#include "ui/components/icon_button.h"
#include "ui/components/inline_message.h"
#include "ui/components/linear_progress.h"
#include "ui/components/progress_ring.h"
#include "ui/components/pulse.h"
#include "ui/components/source_info_button.h"
#include "ui/components/status_pill.h"
#include "ui/components/text_button.h"
#include "ui/components/toggle_switch.h"
#include "ui/flow_layout.h"
#include "ui/haptics.h"
#include "ui/overlay_host.h"
#include "ui/panel.h"
#include "ui/tabular_digits.h"
#include "ui/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <any>
#include <cmath>
#include <memory>

namespace {

// A missing key and a value that is not text both come back as nullopt, so callers can tell an
// absent id from an empty one.
std::optional<QString> optionalText(const json::Object &o, std::string_view key)
{
    const json::Value *v = json_read::find(o, key);
    return v && v->is_string() ? std::optional<QString>(json::qstr(v->get_string())) : std::nullopt;
}

// An option that is not an object reads as one without any fields, so a malformed entry still gets
// a tile, with empty text.
std::optional<QString> textAt(const json::Value &option, std::string_view key)
{
    const json::Object *o = option.if_object();
    return o ? optionalText(*o, key) : std::nullopt;
}

// Translates the grid's state into what one tile shows. The caller keeps i below options.size(),
// as nothing here checks it.
AnswerTile::Fields tileFields(const AnswerGrid::Fields &grid, int i)
{
    const json::Value &option = grid.options[size_t(i)];
    // An option without a text id can be tapped but never matches.
    const std::optional<QString> id = textAt(option, "id");
    AnswerTile::Fields f;
    f.index = i;
    f.text = textAt(option, "text").value_or(QString());
    if (grid.onSelect) {
        // Copied so that the closure does not refer back to the grid's fields, which a later
        // setFields replaces.
        const auto onSelect = grid.onSelect;
        f.onTap = [onSelect, id] { onSelect(id.value_or(QString())); };
    }
    // The test for id comes first because two empty optionals compare equal: without it an option
    // with no id would count as selected while nothing is chosen, and as correct when the question
    // names no right option.
    f.selected = id && grid.selectedId == id;
    f.revealed = grid.revealed;
    f.correct = id && grid.correctOptionId == id;
    f.lightSurface = grid.lightSurface;
    return f;
}

// The point, as a fraction of the span [a, b], about which the span grows by
// scale s and stays inside [0, extent]: its centre where there is room, else
// the nearest point that keeps it in (an edge it shares with the extent).
qreal growthOrigin(qreal a, qreal b, qreal extent, qreal s)
{
    const qreal len = b - a;
    // A scale of 1 would divide by zero below, and an empty span has no fraction to give, so both
    // fall back to the centre.
    if (s <= 1 || len <= 0)
        return 0.5;
    // Growing about o maps a to o - (o - a) * s and b to o + (b - o) * s.
    const qreal lo = (b * s - extent) / (s - 1), hi = a * s / (s - 1);
    // lo keeps the far end inside the extent and hi keeps the near end at or above 0. With extent
    // 200 and scale 1.25, a span of 0 to 100 gives lo -300 and hi 0, so its centre 50 is pulled to
    // 0 and the span grows from its left edge. A span of 50 to 150 gives -50 and 250 and keeps its
    // centre. lo exceeds hi when the grown span is longer than the extent; no point fits then and
    // the centre is used.
    const qreal o = lo <= hi ? std::clamp((a + b) / 2, lo, hi) : (a + b) / 2;
    return std::clamp((o - a) / len, 0.0, 1.0);
}

} // namespace

AnswerGrid::AnswerGrid(Fields fields, QWidget *parent) : KitWidget(parent), _fields(std::move(fields))
{
    setObjectName(QStringLiteral("answer-grid"));
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The height depends on the width, because the text of the tiles wraps and the column count
    // changes, so the parent layout has to ask heightForWidth.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    syncTiles();
}

// Replaces the whole state at once. Tiles that already exist are updated rather than made anew,
// which lets _answer turn an open question into a revealed one without swapping its widgets.
void AnswerGrid::setFields(Fields fields)
{
    _fields = std::move(fields);
    syncTiles();
}

AnswerTile *AnswerGrid::_tile(int i)
{
    auto *tile = new AnswerTile(tileFields(_fields, i), this);
    tile->setObjectName(QStringLiteral("answer-option-%1").arg(i));
    return tile;
}

// Brings the number of tiles in line with the options: surplus tiles go from the end, the ones
// that remain take the new fields, and missing ones are appended. Tile i therefore stands for
// option i throughout, which place relies on.
void AnswerGrid::syncTiles()
{
    const int n = int(_fields.options.size());
    while (int(_tiles.size()) > n) {
        delete _tiles.back();
        _tiles.pop_back();
    }
    for (int i = 0; i < int(_tiles.size()); ++i)
        _tiles[size_t(i)]->setFields(tileFields(_fields, i));
    while (int(_tiles.size()) < n) {
        AnswerTile *tile = _tile(int(_tiles.size()));
        _tiles.push_back(tile);
        // Qt leaves a child hidden when it is added to a parent that is already visible, so a late
        // tile has to be shown by hand. Before the grid is shown, the tiles appear together with
        // it.
        if (isVisible())
            tile->show();
    }
    updateGeometry();
    // updateGeometry makes the parent layout ask for the height again, but if the grid keeps its
    // size no resize event follows, so the tiles are also placed directly.
    place(width(), true);
}

// The choice follows the width of the window and not of the grid, which may sit in a narrower
// column. This is why the grid has to watch the window as well as its own resizes.
int AnswerGrid::columns() const
{
    const QWidget *w = window();
    return w && w->width() >= twoColumnsFrom ? 2 : 1;
}

// Walks the rows and returns the total height for width w; with apply it also sets each tile's
// geometry and growth origin. Measuring and placing share this one path, so heightForWidth cannot
// disagree with the layout that is drawn.
int AnswerGrid::place(int w, bool apply) const
{
    const int cols = columns();
    const int n = int(_tiles.size());
    // Rounds up: five tiles in two columns make (5 + 1) / 2 = 3 rows, the last holding one tile
    // that takes the full inner width.
    const int rows = (n + cols - 1) / cols;
    // The right option grows about a point that keeps its picture inside the
    // grid, which cuts whatever it draws beyond. Only a tile that spans the
    // grid's whole width (or height) has no such point: the grid then keeps
    // half the growth free on both sides.
    const qreal grow = AnswerReveal::grownScale - 1;
    // True with one column, or when an odd tile is left alone in the last row of two columns. The
    // side margin then applies to the whole grid, so that the edges of all rows line up.
    const bool spansWidth = cols == 1 || n % cols != 0;
    // A tile w - 2 mx wide grown about its centre is at most w wide.
    const int mx = spansWidth ? int(std::ceil(w * grow / (2 * AnswerReveal::grownScale))) : 0;
    // If the grown scale were 1.25, a width of 500 would give mx = ceil(500 * 0.25 / 2.5) = 50 and
    // a full tile of 400, which grows to exactly 500.
    const int inner = w - 2 * mx;
    // The growth origin needs the total height before the first tile is placed, so the grid is
    // measured first. That inner call does not apply, so it goes no deeper.
    const int height = apply ? place(w, false) : 0;
    int y = 0;
    for (int row = 0; row < rows; ++row) {
        const int first = row * cols;
        const int inRow = std::min(cols, n - first);
        const int tileW = inRow == 1 ? inner : (inner - gap) / 2;
        int h = 0;
        // Both tiles of a row get the height of the taller one.
        for (int k = 0; k < inRow; ++k)
            h = std::max(h, _tiles[size_t(first + k)]->heightForWidth(tileW));
        // A single row fills the grid's height, so half of the vertical growth is left free above
        // and below it. With more rows a tile can grow towards its neighbours instead, and no
        // margin is added.
        const int my = rows == 1 ? int(std::ceil(h * grow / 2)) : 0;
        y += my;
        if (apply) {
            for (int k = 0; k < inRow; ++k) {
                // The second tile is set against the right edge rather than after the gap, so when
                // the width does not halve evenly the spare pixel falls into the gap and the right
                // edge stays straight.
                const QRect r(mx + (k == 0 ? 0 : inner - tileW), y, tileW, h);
                AnswerTile *tile = _tiles[size_t(first + k)];
                tile->setGeometry(r);
                // QRect's right and bottom are the last pixel inside the rectangle, so 1 is added
                // to get the true edge that growthOrigin expects.
                tile->setChildOrigin(QPointF(growthOrigin(r.left(), r.right() + 1, w, grow + 1),
                                             growthOrigin(r.top(), r.bottom() + 1, height, grow + 1)));
            }
        }
        y += h + my + gap;
    }
    // Each row added a gap after itself, so the last one is taken off. A grid without tiles is 0
    // high.
    return n ? y - gap : 0;
}

int AnswerGrid::heightForWidth(int w) const { return place(w, false); }

QSize AnswerGrid::sizeHint() const
{
    // Before the first layout the width says little, so the hint measures for at least 280; a very
    // narrow width would wrap the text and ask for far too much height.
    const int w = std::max(width(), 280);
    return QSize(w, heightForWidth(w));
}

QSize AnswerGrid::minimumSizeHint() const { return QSize(120, heightForWidth(std::max(width(), 120))); }

void AnswerGrid::resizeEvent(QResizeEvent *e)
{
    KitWidget::resizeEvent(e);
    place(e->size().width(), true);
}

// A grid can be built before it belongs to its final window, so the window is looked up when the
// grid is shown. The filter moves along if the grid has come to another window, and the tiles are
// placed again since the column count may differ.
void AnswerGrid::showEvent(QShowEvent *e)
{
    KitWidget::showEvent(e);
    // The number of columns follows the window's width.
    if (window() != _watchedWindow) {
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = window();
        _watchedWindow->installEventFilter(this);
    }
    updateGeometry();
    place(width(), true);
}

bool AnswerGrid::eventFilter(QObject *obj, QEvent *e)
{
    // Tiles are lower on a narrow window too, so any width change lays out again.
    if (obj == _watchedWindow && e->type() == QEvent::Resize) {
        updateGeometry();
        place(width(), true);
    }
    return KitWidget::eventFilter(obj, e);
}

// ---- QuizGame ----------------------------------------------------------------------

namespace {

QString textOf(const json::Object &o, std::string_view key) { return json_read::stringIfText(o, key); }

// Falls back to a shared empty object when the index is out of range or the entry is not an
// object, so callers can look up keys without a check. The result refers into the list and is
// valid only until the list changes.
const json::Object &objectAt(const json::Array &list, int i)
{
    static const json::Object empty;
    const json::Object *o = i >= 0 && size_t(i) < list.size() ? list[size_t(i)].if_object() : nullptr;
    return o ? *o : empty;
}

// The text of the question's right option.
QString rightOptionText(const json::Object &q)
{
    const std::optional<QString> correct = optionalText(q, "correctOptionId");
    const json::Value *options = json_read::find(q, "options");
    // Without a right id or a list of options the sentence that uses this text gets an empty
    // string.
    if (!correct || !options || !options->is_array())
        return QString();
    for (const json::Value &o : options->get_array())
        if (const json::Object *option = o.if_object(); option && optionalText(*option, "id") == correct)
            return textOf(*option, "text");
    return QString();
}

// A text button that closes its overlay with a value.
template <class B>
B *closing(B *button, std::any value)
{
    // The button keeps this callback, so it refers to itself through a weak pointer. The type
    // inside value should match what the opener asks for: askToLeave passes bools and opens the
    // dialog as showAppDialog<bool>.
    QPointer<B> self(button);
    button->setOnPressed([self, value] {
        if (self)
            core::closeOverlay(self, value);
    });
    return button;
}

// A box in a tone's soft colour.
class TintedBox : public KitWidget {
public:
    explicit TintedBox(bool success) : _success(success) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColors c = colors();
        p.setPen(QPen(_success ? c.success : c.danger, 1));
        p.setBrush(_success ? c.successSoft : c.dangerSoft);
        // Half a pixel is taken off each side so that the one pixel outline falls wholly inside
        // the widget instead of being cut at its edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }

private:
    bool _success;
};

// The number of the countdown, faded in as it appears.
class CountdownNumber : public KitWidget {
public:
    // Shows one fixed number. _rebuild makes a new widget for each count, which is what starts the
    // fade again every time.
    explicit CountdownNumber(int n) : _n(n)
    {
        setObjectName(QStringLiteral("quiz-countdown"));
        setMinimumHeight(240);
        const int ms = AppMotion::duration(this, AppMotion::standard);
        // _opacity starts at 1 and drops to 0 only when a fade will run, so with a duration of 0
        // the number is fully visible from the first paint.
        if (ms > 0) {
            auto *fade = new QVariantAnimation(this);
            fade->setStartValue(0.0);
            fade->setEndValue(1.0);
            fade->setDuration(ms);
            connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
                _opacity = v.toReal();
                update();
            });
            _opacity = 0;
            fade->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
    int number() const { return _n; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setOpacity(_opacity);
        p.setFont(AppType::countdown().font);
        p.setPen(colors().accent);
        p.drawText(rect(), Qt::AlignCenter, QString::number(_n));
    }

private:
    int _n;
    qreal _opacity = 1;
};

// The three figures of a result, rising as bars to their heights.
class ResultFigures : public KitWidget {
public:
    struct Figure {
        QString value;
        QString label; // Spanish
        int height;
    };
    static constexpr int barWidth = 72;

    explicit ResultFigures(std::vector<Figure> figures) : _figures(std::move(figures))
    {
        setObjectName(QStringLiteral("quiz-figures"));
        // The 48 is the 28 that paintEvent takes above the tallest bar for its value and the 20 it
        // keeps below for the label. With bars up to 120 the height is 168, the baseline lies at
        // 148 and the tallest bar's value starts at 0.
        setMinimumHeight(maxBar() + 48);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const int ms = AppMotion::duration(this, AppMotion::sweep);
        // As with the countdown number, _t stays at 1 unless the animation runs, so without motion
        // the bars stand at full height at once.
        if (ms > 0) {
            auto *rise = new QVariantAnimation(this);
            rise->setStartValue(0.0);
            rise->setEndValue(1.0);
            rise->setDuration(ms);
            rise->setEasingCurve(QEasingCurve::OutCubic);
            connect(rise, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
                _t = v.toReal();
                update();
            });
            _t = 0;
            rise->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
    const std::vector<Figure> &figures() const { return _figures; }
    qreal progress() const { return _t; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColors c = colors();
        const int n = int(_figures.size());
        // The width is shared equally and each bar is centred in its share: 360 for three figures
        // gives 120 each, with the bar 24 in from the left. The max avoids dividing by zero when
        // there are no figures.
        const qreal slot = qreal(width()) / std::max(n, 1);
        const qreal base = height() - 20;
        const QColor fills[] = {c.accentSoft, c.accent, c.goldSoft};
        for (int i = 0; i < n; ++i) {
            const Figure &f = _figures[size_t(i)];
            const qreal h = f.height * _t;
            const QRectF bar(slot * i + (slot - barWidth) / 2, base - h, barWidth, h);
            p.setPen(Qt::NoPen);
            p.setBrush(fills[i % 3]);
            p.drawRoundedRect(bar, 10, 10);
            p.setPen(c.ink);
            p.setFont(AppType::titleMedium().font);
            // The value hangs from the bar's top and so rises with it, in a box 40 wider than the
            // bar for longer numbers. The label below is tied to the baseline and stays put.
            p.drawText(QRectF(bar.left() - 20, bar.top() - 28, barWidth + 40, 26), Qt::AlignCenter, f.value);
            p.setPen(c.inkSoft);
            p.setFont(AppType::labelMedium().font);
            p.drawText(QRectF(slot * i, base + 2, slot, 18), Qt::AlignCenter,
                       app_language::tr(this, f.label));
        }
    }

private:
    int maxBar() const
    {
        int m = 0;
        for (const Figure &f : _figures)
            m = std::max(m, f.height);
        return m;
    }
    std::vector<Figure> _figures;
    qreal _t = 1;
};

} // namespace

// The question clock: a ring at the seconds left of 20 with the number in
// its middle, accent above 5 s and the warning colour from 5 down.
class QuestionClock : public KitWidget {
public:
    static constexpr int size = 56;
    // The seconds are fixed for the life of the widget: _tick replaces the clock instead of
    // updating it.
    explicit QuestionClock(int seconds) : _seconds(seconds)
    {
        setObjectName(QStringLiteral("quiz-clock"));
        setFixedSize(size, size);
    }
    int seconds() const { return _seconds; }
    bool warning() const { return _seconds <= QuizGame::warnFrom; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColors c = colors();
        const QColor tone = warning() ? c.warning : c.accent;
        const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
        p.setPen(QPen(c.line, 4));
        p.drawEllipse(r);
        p.setPen(QPen(tone, 4, Qt::SolidLine, Qt::RoundCap));
        const double share = std::clamp(_seconds / double(QuizGame::questionSeconds), 0.0, 1.0);
        // Qt counts arcs in sixteenths of a degree, from three o'clock and anticlockwise. The
        // start at 90 degrees is the top and the negative span runs clockwise. With 5 of 20
        // seconds left the share is 0.25, a quarter ring of 90 degrees.
        p.drawArc(r, 90 * 16, int(-360 * 16 * share));
        p.setPen(tone);
        tabular_digits::paint(p, QRectF(rect()), QString::number(_seconds), AppType::titleMedium().font,
                              Qt::AlignCenter);
    }

private:
    int _seconds;
};

// "1.234 puntos": the run's points, counting from the old total to the new.
class PointsCounter : public KitWidget {
public:
    PointsCounter(int from, int to) : _to(to), _shown(from)
    {
        setObjectName(QStringLiteral("quiz-points"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        countTo(to);
    }
    // Can be called while a count is still running: the old animation is stopped and the new one
    // starts from the number now on screen, so the figure never jumps back. _shown is fractional
    // during the count and is rounded where it is drawn.
    void countTo(int to)
    {
        _to = to;
        // The animation deletes itself when it stops or ends, so it is held by a QPointer, which
        // then turns null instead of dangling.
        if (_anim)
            _anim->stop();
        const int ms = AppMotion::duration(this, AppMotion::standard);
        if (ms <= 0 || qRound(_shown) == to) {
            _shown = to;
            update();
            return;
        }
        _anim = new QVariantAnimation(this);
        _anim->setStartValue(_shown);
        _anim->setEndValue(qreal(to));
        _anim->setDuration(ms);
        connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            _shown = v.toReal();
            update();
        });
        _anim->start(QAbstractAnimation::DeleteWhenStopped);
    }
    int target() const { return _to; }
    QString text() const
    {
        return QString::number(qRound(_shown)) + QLatin1Char(' ') + app_language::tr(QStringLiteral("puntos"));
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(AppType::labelLarge().font);
        // countTo repaints without asking for a new layout, so the hint adds room for six more
        // digits and a space. A total that gains digits during a question then still fits.
        return QSize(fm.horizontalAdvance(QStringLiteral("000000 ")) + fm.horizontalAdvance(text()), 24);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(colors().ink);
        tabular_digits::paint(p, QRectF(rect()), text(), AppType::labelLarge().font, Qt::AlignRight | Qt::AlignVCenter);
    }

private:
    int _to;
    qreal _shown;
    QPointer<QVariantAnimation> _anim;
};

namespace quiz_game {

// Makes a deep copy by writing the question out and parsing it again. An entry that is not an
// object becomes an empty object and not a gap, so the number and order of the questions are kept.
json::Object _copy(const json::Value &question)
{
    json::Value copy = json::parse(json::write(question));
    return copy.is_object() ? std::move(copy.get_object()) : json::Object();
}

// Completes with true only when the leave button was pressed. A dialog that closes without a value
// counts as staying, so dismissing it cannot lose the attempt.
QCoro::Task<bool> askToLeave(QWidget *context)
{
    auto *text = new AppText(QStringLiteral("Este intento no se guardará en el historial."), AppType::bodyMedium());
    text->setColorRole(ColorRole::inkSoft);
    auto *stay = closing(new AppButton(QStringLiteral("Continuar"), {}, AppButtonVariant::ghost), std::any(false));
    stay->setObjectName(QStringLiteral("leave-continue"));
    auto *leave = closing(new AppButton(QStringLiteral("Salir"), {}), std::any(true));
    leave->setObjectName(QStringLiteral("leave-confirm"));
    auto *dialog = new AppDialog(QStringLiteral("¿Salir sin terminar?"), text, {stay, leave});
    dialog->setObjectName(QStringLiteral("leave-dialog"));
    QCoro::Task<std::optional<bool>> asking = core::showAppDialog<bool>(context, dialog);
    const std::optional<bool> leaving = co_await std::move(asking);
    co_return leaving.value_or(false);
}

// Asks first, then tells the caller through leaving and closes the page. The page may be destroyed
// while the dialog is open, so it is held weakly and checked after the wait.
QCoro::Task<void> leaveWhenAsked(account_parts::ScreenPage *page, std::function<void()> leaving)
{
    QPointer<account_parts::ScreenPage> self(page);
    QCoro::Task<bool> asking = askToLeave(page);
    const bool leave = co_await std::move(asking);
    if (!self || !leave)
        co_return;
    leaving();
    // The close is put off to the next turn of the event loop, so that the page is not closed from
    // inside this coroutine. With self as its context the timer is dropped if the page goes first.
    QTimer::singleShot(0, self, [self] {
        if (self)
            self->closePage();
    });
}

} // namespace quiz_game

QuizGame::QuizGame(Fields fields, QWidget *parent)
    : ScreenPage(QStringLiteral("quiz-game"), maxWidth, parent), _fields(std::move(fields)),
      _started(core::DateTime::now()), _header(_fields.header)
{
    // The intro needs a set of questions before any run has started: it shows their count, and
    // _stage is false while the list is empty. _start replaces these copies with shuffled ones.
    for (const json::Value &q : _fields.questions)
        _questions.push_back(quiz_game::_copy(q));
    // The header is the game's from the start, so that it goes with the game
    // even when no intro ever shows it (a game with nothing to ask).
    if (_header) {
        _header->setParent(this);
        _header->hide();
    }
    setFocusPolicy(Qt::StrongFocus);
    // The scrolled page would fill itself with the window's colour over the stage.
    if (auto *scroll = findChild<QScrollArea *>(); scroll && scroll->widget())
        scroll->widget()->setAutoFillBackground(false);
    _body = new QWidget;
    column()->addWidget(_body);
    column()->addStretch(1);
    _rebuild();
}

// The timer's callbacks also check a weak pointer, so one that is already under way finds the page
// gone.
QuizGame::~QuizGame() { _timer.stop(); }

QString QuizGame::verdictFor(int correct, int total)
{
    // Both limits belong to the better verdict: 4 of 5 is 0.8 and gets the top one, 1 of 2 is 0.5
    // and gets the middle one. A total of 0 counts as a ratio of 0 and gets the last.
    const double ratio = total > 0 ? double(correct) / total : 0;
    if (ratio >= 0.8)
        return QStringLiteral("¡Dominio total!");
    if (ratio >= 0.5)
        return QStringLiteral("¡Buen avance!");
    return QStringLiteral("A repasar y revancha");
}

// True when the page wears the accent colours: on the intro and the result, provided there are
// questions. The bar, the background and the theme handling all take their look from this one
// answer.
bool QuizGame::_stage() const
{
    return !_questions.empty() && (_phase == QLatin1String("intro") || _phase == QLatin1String("result"));
}

QList<QWidget *> QuizGame::barActions()
{
    if (!_fields.onExam)
        return {};
    // The button's callback owns a copy of the handler, so it does not reach back into the page.
    const auto onExam = _fields.onExam;
    auto *exam = new IconButton(QStringLiteral("assignment"), QStringLiteral("Iniciar examen"), [onExam] { onExam(); });
    exam->setObjectName(QStringLiteral("quiz-exam-action"));
    return {exam};
}

void QuizGame::barBuilt(AppTopBar *bar)
{
    // Recorded before the bar is styled: styling reports a theme change, and themeChanged must
    // then find the key up to date or it would build the bar over and over.
    _look = _lookKey();
    if (!_stage()) {
        // The countdown and the questions use the normal theme, so any override left on the bar
        // from the stage is removed.
        theme::clearThemeFor(bar);
        return;
    }
    // The stage look: the bar on the stage's colour, its title and icons in
    // the stage's ink.
    AppTheme t = *theme::of(this);
    // Works on a copy of the page's theme and sets it for the bar alone, so nothing else on the
    // page sees these colours.
    AppColors c = t.colors.value_or(AppColorContext::colors(this));
    const AccentArea area = accent_area::of(this);
    c.background = area.fill;
    c.ink = c.inkSoft = area.ink;
    t.colors = c;
    theme::setThemeFor(bar, t);
}

// Joins what the look depends on into one string: stage or not, dark or light, and the colours
// listed here. A colour that starts to matter to the bar or the stage has to be added, or
// themeChanged will miss a change in it.
QString QuizGame::_lookKey() const
{
    const AppColors c = colors();
    return QString::number(_stage()) + (theme::of(this)->brightness == Brightness::dark ? u'd' : u'l')
           + c.background.name() + c.accentStrong.name() + c.accentSoft.name() + c.onAccent.name() + c.ink.name();
}

void QuizGame::themeChanged()
{
    // Styling the bar tells every view that a theme changed: only a new look
    // builds the bar again.
    if (_lookKey() == _look)
        return;
    rebuildBar();
    // The stage views fix some of their look while being built, such as the intro's ink and the
    // variant of the main button, so a repaint is not enough for them. The other phases keep their
    // widgets, and a question keeps its place.
    if (_stage())
        _rebuild();
}

// The fill comes after the base class has painted and so covers the whole background in the colour
// of the current phase. A change of phase needs an update() for it to show.
void QuizGame::paintEvent(QPaintEvent *e)
{
    ScreenPage::paintEvent(e);
    QPainter p(this);
    const AppColors c = colors();
    p.fillRect(rect(), _stage() ? accent_area::of(this).fill : c.background);
}

void QuizGame::_setTimed(bool timed)
{
    // The choice is fixed once a run has started. It is not reset by _start, so a rematch keeps
    // it.
    if (_phase != QLatin1String("intro"))
        return;
    _timed = timed;
    _rebuild();
}

// Starts a run from the countdown, over all the questions or over those missed in the last run.
// All counters and answers are reset here, so a rematch carries nothing over except the timed
// setting.
void QuizGame::_start(bool missed)
{
    _timer.stop();
    json::Array copy;
    // The copying has to finish before _missed is cleared further down, since _missed may be the
    // source. The shuffle touches only the copies, and answers are judged by option id, so a new
    // order cannot change which one is right.
    for (const json::Value &q : missed ? _missed : _fields.questions) {
        json::Object c = quiz_game::_copy(q);
        if (json::Value *options = c.if_contains("options"); options && options->is_array())
            core::random::shuffle(options->get_array());
        copy.push_back(std::move(c));
    }
    _questions = std::move(copy);
    // Kept for _save, which does not let a run over missed questions set a best score.
    _missedRun = missed;
    _chosen.clear();
    _missed.clear();
    _index = _points = _correct = _streak = _bestStreak = _lastPoints = _shownPoints = 0;
    _newRecord = false;
    _countdown = 3;
    _phase = QStringLiteral("countdown");
    _saveError.reset();
    // One id for each run: saving again after an error sends the same id, while a rematch gets its
    // own.
    _attemptId = models::newId();
    _rebuild();
    rebuildBar();
    update();
    // The constructor also sets this time, but a page may wait long on the intro. The recorded
    // duration therefore runs from here and includes the countdown.
    _started = core::DateTime::now();
    _timer.start(countdownMs, [self = QPointer<QuizGame>(this)] {
        if (self)
            self->_countdownTick();
    });
}

// _start shows 3; the first two ticks leave 2 and then 1 on screen, and the next one finds
// _countdown at 1 and opens the question without ever showing 0.
void QuizGame::_countdownTick()
{
    // A periodic 700 ms timer: each tick counts down, the third begins the first question.
    if (_countdown <= 1) {
        _beginQuestion();
        return;
    }
    _timer.start(countdownMs, [self = QPointer<QuizGame>(this)] {
        if (self)
            self->_countdownTick();
    });
    --_countdown;
    _rebuild();
}

void QuizGame::_beginQuestion()
{
    // Needed above all for an untimed run, which returns below without starting the timer again: a
    // leftover countdown tick would otherwise begin the question anew.
    _timer.stop();
    _phase = QStringLiteral("question");
    // Set for untimed runs too, so _answer has a defined number of seconds to hand to the scoring.
    _secondsLeft = questionSeconds;
    _answered = false;
    _showExplanation = false;
    _rebuild();
    rebuildBar();
    update();
    if (!_timed)
        return;
    _timer.start(1000, [self = QPointer<QuizGame>(this)] {
        if (self)
            self->_tick();
    });
}

// Takes one second off, replaces the clock and ends the question at 0. With a warning limit of 5,
// the ticks that leave 5 down to 1 pulse and give a light haptic, and the one that leaves 0
// answers instead.
void QuizGame::_tick()
{
    // A periodic 1 s timer while the question is open.
    _timer.start(1000, [self = QPointer<QuizGame>(this)] {
        if (self)
            self->_tick();
    });
    --_secondsLeft;
    if (_clockSlot) {
        // The clock is made anew each second: its pulse runs once per clock.
        auto *slot = _clockSlot.data();
        // A widget can have only one layout, so the old one goes before the new one is set.
        // Deleting it leaves its widgets behind, which is why they are hidden at once and deleted
        // when the event loop runs.
        delete slot->layout();
        for (QWidget *child : slot->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            child->hide();
            child->deleteLater();
        }
        auto *l = panel::column(slot, 0);
        auto *clock = new QuestionClock(std::max(_secondsLeft, 0));
        clock->setAccessibleName(
            app_language::tr(this, QStringLiteral("{0} segundos")).replace(QLatin1String("{0}"), QString::number(std::max(_secondsLeft, 0))));
        l->addWidget(new Pulse(clock, _secondsLeft <= warnFrom && _secondsLeft > 0), 0, Qt::AlignRight);
    }
    if (_secondsLeft <= 0)
        _answer(std::nullopt);
    else if (_secondsLeft <= warnFrom)
        haptics::selectionClick();
}

// The one place where a question is closed. nullopt means the time ran out; an empty string means
// an option without an id was picked. Both count as wrong, but only the first sets _timedOut and
// changes the feedback's title.
void QuizGame::_answer(const std::optional<QString> &optionId)
{
    // A question takes one answer: a second tap, a key press or a late tick after it does nothing.
    if (_answered || _phase != QLatin1String("question"))
        return;
    _timer.stop();
    const json::Object &q = objectAt(_questions, _index);
    const std::optional<QString> correct = optionalText(q, "correctOptionId");
    const bool right = optionId && correct && *optionId == *correct;
    // Stored under the question's position in this run as text, such as "0" for the first. A
    // timeout is stored as an empty string, so the saved attempt has an entry for each question
    // played.
    _chosen[QString::number(_index).toStdString()] = json::str(optionId.value_or(QString()));
    _answered = true;
    _timedOut = !optionId;
    if (right) {
        ++_correct;
        ++_streak;
        _bestStreak = std::max(_bestStreak, _streak);
    } else {
        _streak = 0;
        _missed.push_back(_questions[size_t(_index)]);
    }
    // The streak is updated first, so it already includes this answer: the third right one in a
    // row is scored with a streak of 3, and a wrong one with 0.
    _lastPoints = quiz_scoring::quizPoints(right, _secondsLeft, _streak, _timed);
    _shownPoints = _points;
    _points += _lastPoints;
    // The tiles stay and reveal; the feedback comes below them.
    if (_grid)
        _grid->setFields(_gridFields(q));
    if (_clockSlot)
        if (auto *pulse = _clockSlot->findChild<Pulse *>())
            pulse->setActive(false);
    if (_counter)
        _counter->countTo(_points);
    if (_questionColumn) {
        // What comes next is in view once the feedback is laid out under the
        // answers: "Siguiente" first, and as much of the feedback as fits.
        QWidget *feedback = _feedback(q);
        _questionColumn->addWidget(feedback);
        if (auto *next = feedback->findChild<QWidget *>(QStringLiteral("quiz-next")))
            panel::revealWhenLaidOut(scrollArea(), {next, feedback});
    }
    if (_view)
        _view->setFocus();
    if (right)
        haptics::mediumImpact();
}

// Reached from the button and from Enter. Both conditions fail once the step has been taken, so a
// quick second press cannot skip a question or save twice.
QCoro::Task<void> QuizGame::_next()
{
    if (!_answered || _phase != QLatin1String("question"))
        co_return;
    if (_index + 1 < int(_questions.size())) {
        ++_index;
        _beginQuestion();
        co_return;
    }
    _phase = QStringLiteral("result");
    _rebuild();
    rebuildBar();
    update();
    QCoro::Task<void> saving = _save();
    co_await std::move(saving);
}

// Offers the best score, adds the attempt, flushes and then shows the outcome. It runs after the
// last question and again from the retry button.
QCoro::Task<void> QuizGame::_save()
{
    // The page can be closed while the flush is pending, so nothing of it is touched after the
    // wait until this pointer has been checked.
    QPointer<QuizGame> self(this);
    NotesController *controller = _fields.controller;
    _saving = true;
    _saveError.reset();
    _rebuild();
    if (!controller)
        co_return;
    // Only a full, timed run from a study set competes for the best score; an untimed run or one
    // over missed questions would not compare.
    if (_fields.studySet && _timed && !_missedRun) {
        controller->changeStudySet(textOf(*_fields.studySet, "id"), [this](json::Object &set) {
            const json::Value *best = json_read::find(set, "bestScore");
            // A stored score of another type counts as absent.
            const double stored = best && best->is_number() ? json_read::toDouble(*best) : 0;
            // A tie is no record, and with nothing stored a run of 0 points is none either.
            // Returning false reports the set as unchanged. _newRecord is not cleared here, so a
            // retry that finds the score already stored keeps the result's pill.
            if (_points <= stored)
                return false;
            set["bestScore"] = std::int64_t(_points);
            _newRecord = true;
            return true;
        });
    }
    if (_fields.recordAttempt) {
        const core::DateTime finished = core::DateTime::now();
        json::Array played;
        for (const json::Value &q : _questions)
            played.push_back(quiz_game::_copy(q));
        // Once per attempt: a second save stores nothing.
        controller->addStudyAttempt(attempt_record::make(
            {_attemptId, attempt_record::Mode::review, _started, finished,
             std::max<qint64>((finished.micros() - _started.micros()) / 1'000'000, 0), _chosen, std::move(played),
             _correct, _points, _bestStreak}));
    }
    QCoro::Task<void> flushing = controller->flush();
    co_await std::move(flushing);
    if (!self)
        co_return;
    self->_saving = false;
    self->_saveError = controller->saveError();
    // The user may have started a rematch while the flush was pending. Rebuilding then would
    // replace the view of a running countdown or question, so only the result is redrawn.
    if (self->_phase == QLatin1String("result"))
        self->_rebuild();
}

// Closes at once where no run is under way, or where leaving was already confirmed. During the
// countdown and the questions it asks first, as an unfinished run is not saved.
void QuizGame::backPressed()
{
    if (_leaving || _questions.empty() || _phase == QLatin1String("intro") || _phase == QLatin1String("result")) {
        closePage();
        return;
    }
    QPointer<QuizGame> self(this);
    (void)quiz_game::leaveWhenAsked(this, [self] {
        // Set before the page closes, so a further back press in between closes it instead of
        // opening a second dialog.
        if (self)
            self->_leaving = true;
    });
}


void QuizGame::keyPressEvent(QKeyEvent *e)
{
    if (_phase == QLatin1String("question")) {
        const int key = e->key();
        if (key >= Qt::Key_1 && key <= Qt::Key_4) {
            // The number follows the order on screen, which is the shuffled one: key 3 picks index
            // 2. A number beyond the last option does nothing.
            const int i = key - Qt::Key_1;
            const json::Value *options = json_read::find(objectAt(_questions, _index), "options");
            if (!_answered && options && options->is_array() && size_t(i) < options->get_array().size()) {
                const json::Object *option = options->get_array()[size_t(i)].if_object();
                _answer(option ? optionalText(*option, "id").value_or(QString()) : QString());
            }
            // Number keys are taken even when they have no effect, after the answer for example,
            // so they do not travel on to the base class. Enter before an answer is swallowed in
            // the same way.
            e->accept();
            return;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (_answered)
                (void)_next();
            e->accept();
            return;
        }
    }
    ScreenPage::keyPressEvent(e);
}

AnswerGrid::Fields QuizGame::_gridFields(const json::Object &q)
{
    AnswerGrid::Fields f;
    if (const json::Value *options = json_read::find(q, "options"); options && options->is_array())
        f.options = options->get_array();
    // Without a handler the tiles get no tap action, so the revealed grid is for reading only.
    if (!_answered) {
        QPointer<QuizGame> self(this);
        f.onSelect = [self](const QString &id) {
            if (self)
                self->_answer(id);
        };
    }
    // Empty until the question has been answered, as _chosen has no entry for this index before
    // that.
    f.selectedId = optionalText(_chosen, QString::number(_index).toStdString());
    f.correctOptionId = optionalText(q, "correctOptionId");
    f.revealed = _answered;
    f.lightSurface = false;
    return f;
}

// Throws away the current view and builds the one for _phase from the members alone. Whatever
// should survive a rebuild has to live in a member and not in a widget.
void QuizGame::_rebuild()
{
    delete _body->layout();
    for (QWidget *child : _body->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        // This often runs inside the callback of a button in the very view that is being replaced,
        // as with the start button, so the view may not be deleted on the spot. Hiding it keeps it
        // off the screen until the event loop removes it.
        child->deleteLater();
    }
    auto *l = panel::column(_body, 0);
    if (_questions.empty() && _fields.questions.empty()) {
        EmptyState::Fields f;
        f.title = QStringLiteral("Prepara un cuestionario para empezar.");
        auto *empty = new EmptyState(f);
        empty->setObjectName(QStringLiteral("quiz-empty"));
        l->addWidget(empty);
        return;
    }
    QWidget *view = nullptr;
    if (_phase == QLatin1String("intro"))
        view = _introView();
    else if (_phase == QLatin1String("countdown"))
        view = _countdownView();
    else if (_phase == QLatin1String("question"))
        view = _questionView();
    else
        view = _resultView();
    _view = view;
    l->addWidget(view);
    if (_phase == QLatin1String("question")) {
        // The view takes the focus so that the number keys work from the start, without a click
        // first.
        view->setFocusPolicy(Qt::StrongFocus);
        view->setFocus();
    }
}

QWidget *QuizGame::_introView()
{
    QPointer<QuizGame> self(this);
    const bool dark = theme::of(this)->brightness == Brightness::dark;
    const QColor ink = accent_area::of(this).ink;
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("quiz-intro"));
    auto *l = panel::column(view, 16, QMargins(0, 8, 0, 8));
    if (_header) {
        // The header moves from the last intro view into this one.
        _header->setParent(nullptr);
        l->addWidget(_header);
        _header->show();
    }
    l->addSpacing(24);
    auto *icon = new shell_parts::IconView(QStringLiteral("bolt"), 64, accent_area::inkRole(this));
    icon->setObjectName(QStringLiteral("quiz-bolt"));
    l->addWidget(icon, 0, Qt::AlignHCenter);
    auto *title = new shell_parts::PlainText(_fields.title, AppType::headline().withColor(ink), Qt::AlignHCenter);
    title->setObjectName(QStringLiteral("quiz-intro-title"));
    l->addWidget(title);
    const int n = int(_questions.size());
    auto *count = new shell_parts::PlainText(n == 1 ? app_language::tr(this, QStringLiteral("1 pregunta"))
                                                    : app_language::tr(this, QStringLiteral("{0} preguntas")).replace(QLatin1String("{0}"), QString::number(n)),
                                            AppType::bodyLarge().withColor(ink), Qt::AlignHCenter);
    count->setObjectName(QStringLiteral("quiz-intro-count"));
    l->addWidget(count);

    auto *row = new QWidget;
    auto *rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(8);
    rl->addStretch(1);
    auto *label = new AppText(QStringLiteral("Con tiempo"), AppType::labelLarge().withColor(ink));
    rl->addWidget(label, 0, Qt::AlignVCenter);
    auto *toggle = new ToggleSwitch(_timed, [self] {
        // Asks the page to flip its own value. _setTimed then rebuilds the intro, which replaces
        // this switch with one that shows the new state.
        if (self)
            self->_setTimed(!self->_timed);
    });
    toggle->setObjectName(QStringLiteral("quiz-timed"));
    toggle->setSemanticLabel(app_language::tr(this, QStringLiteral("Con tiempo")));
    rl->addWidget(toggle, 0, Qt::AlignVCenter);
    rl->addStretch(1);
    l->addWidget(row);

    auto *startButton = new AppButton(QStringLiteral("¡Empezar!"), [self] {
        if (self)
            self->_start();
    }, dark ? AppButtonVariant::primary : AppButtonVariant::tonal);
    startButton->setObjectName(QStringLiteral("quiz-start"));
    l->addWidget(startButton, 0, Qt::AlignHCenter);
    return view;
}

QWidget *QuizGame::_countdownView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("quiz-countdown-view"));
    auto *l = panel::column(view, 0, QMargins(0, 48, 0, 48));
    l->addWidget(new CountdownNumber(_countdown));
    return view;
}

QWidget *QuizGame::_questionView()
{
    QPointer<QuizGame> self(this);
    const json::Object &q = objectAt(_questions, _index);
    const int n = int(_questions.size());
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("quiz-question"));
    auto *l = panel::column(view, 16);
    // The column, the counter, the clock's slot and the grid are kept in members because _answer
    // and _tick change them in place.
    _questionColumn = l;

    auto *top = new QWidget;
    auto *tl = new QHBoxLayout(top);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(12);
    // Counts the question on screen as reached: the first of four shows 0.25 and the last fills
    // the bar.
    auto *progress = new LinearProgress(double(_index + 1) / n);
    progress->setObjectName(QStringLiteral("quiz-progress"));
    tl->addWidget(progress, 1, Qt::AlignVCenter);
    auto *position = new shell_parts::PlainText(QStringLiteral("%1 / %2").arg(_index + 1).arg(n), AppType::labelLarge(),
                                                Qt::AlignLeft, ColorRole::inkSoft);
    position->setObjectName(QStringLiteral("quiz-position"));
    tl->addWidget(position, 0, Qt::AlignVCenter);
    // Starts and ends at the current total, so it stands still until _answer makes it count.
    auto *counter = new PointsCounter(_points, _points);
    _counter = counter;
    tl->addWidget(counter, 0, Qt::AlignVCenter);
    l->addWidget(top);

    auto *cardBody = new QWidget;
    auto *cl = panel::column(cardBody, 12);
    const json::Value *link = json_read::find(q, "link");
    if (link && link->is_bool() && link->get_bool()) {
        auto *pill = new StatusPill(QStringLiteral("Une varias páginas"), StatusTone::accent);
        pill->setObjectName(QStringLiteral("quiz-link"));
        cl->addWidget(pill, 0, Qt::AlignLeft);
    }
    auto *row = new QWidget;
    auto *rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(12);
    auto *question = new shell_parts::PlainText(textOf(q, "question"), AppType::title());
    question->setObjectName(QStringLiteral("quiz-question-text"));
    rl->addWidget(question, 1);
    if (_timed) {
        auto *slot = new QWidget;
        // The slot has a fixed size a little larger than the clock, so replacing the clock each
        // second does not shift the question's text.
        slot->setFixedSize(QuestionClock::size + 8, QuestionClock::size + 8);
        auto *sl = panel::column(slot, 0);
        auto *clock = new QuestionClock(_secondsLeft);
        clock->setAccessibleName(app_language::tr(this, QStringLiteral("{0} segundos"))
                                     .replace(QLatin1String("{0}"), QString::number(_secondsLeft)));
        sl->addWidget(new Pulse(clock, false), 0, Qt::AlignRight);
        _clockSlot = slot;
        rl->addWidget(slot, 0, Qt::AlignTop);
    } else {
        // An untimed question must not keep a slot from an earlier one: _tick and _answer take
        // null to mean that there is no clock.
        _clockSlot = nullptr;
    }
    cl->addWidget(row);
    l->addWidget(new AppCard(cardBody));

    auto *grid = new AnswerGrid(_gridFields(q));
    _grid = grid;
    l->addWidget(grid);
    if (_answered)
        l->addWidget(_feedback(q));
    return view;
}

// Builds the box under the answers from the stored choice, the streak and the last points, so
// _answer has to have recorded them first.
QWidget *QuizGame::_feedback(const json::Object &q)
{
    QPointer<QuizGame> self(this);
    const std::optional<QString> chosen = optionalText(_chosen, QString::number(_index).toStdString());
    // A timeout was stored as an empty string, which matches no ordinary option id, so it is shown
    // as wrong.
    const bool right = chosen && *chosen == optionalText(q, "correctOptionId");
    auto *panel = new TintedBox(right);
    panel->setObjectName(QStringLiteral("quiz-feedback"));
    auto *l = panel::column(panel, 10, QMargins(16, 16, 16, 16));

    auto *head = new QWidget;
    auto *hl = new QHBoxLayout(head);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(8);
    hl->addWidget(new shell_parts::IconView(right ? QStringLiteral("check_circle") : QStringLiteral("cancel"), 28,
                                            right ? ColorRole::success : ColorRole::danger));
    auto *title = new AppText(right ? QStringLiteral("¡Correcto!")
                                    : _timedOut ? QStringLiteral("Se acabó el tiempo") : QStringLiteral("Casi…"),
                              AppType::titleMedium());
    title->setObjectName(QStringLiteral("quiz-feedback-title"));
    hl->addWidget(title, 1, Qt::AlignVCenter);
    if (right) {
        auto *gain = new shell_parts::PlainText(QStringLiteral("+") + QString::number(_lastPoints), AppType::titleMedium(),
                                                Qt::AlignRight, ColorRole::success);
        gain->setObjectName(QStringLiteral("quiz-feedback-points"));
        hl->addWidget(gain, 0, Qt::AlignVCenter);
    }
    l->addWidget(head);

    // The right answer said as a sentence, then where it comes from, with the
    // quote behind the source button at the end of that line.
    if (!right) {
        auto *answer = new shell_parts::PlainText(
            app_language::tr(this, QStringLiteral("La respuesta correcta es «{0}».")).replace(QLatin1String("{0}"), rightOptionText(q)),
            AppType::bodyMedium());
        answer->setObjectName(QStringLiteral("quiz-right-answer"));
        l->addWidget(answer);
    }
    // The pages it comes from, after their notebook when both are known.
    const QString pages = textOf(q, "sourceTitles"), book = textOf(q, "bookTitle");
    // With both known the label reads like "Biology › Cells"; with one it is that one alone; with
    // neither it stays empty and the line below falls back to a general sentence.
    const QString label = pages.isEmpty() ? book : book.isEmpty() ? pages : book + QStringLiteral(" › ") + pages;
    auto *sourceRow = new QWidget;
    auto *sl = new QHBoxLayout(sourceRow);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(0);
    auto *from = new shell_parts::PlainText(
        label.isEmpty() ? app_language::tr(this, QStringLiteral("Sale de tus apuntes."))
                        : app_language::tr(this, QStringLiteral("Sale de {0}")).replace(QLatin1String("{0}"), label),
        AppType::bodySmall(), Qt::AlignLeft, ColorRole::inkSoft);
    from->setObjectName(QStringLiteral("quiz-source-line"));
    sl->addWidget(from, 1, Qt::AlignVCenter);
    auto *source = new SourceInfoButton(label, textOf(q, "evidence"));
    source->setObjectName(QStringLiteral("quiz-source"));
    sl->addWidget(source, 0, Qt::AlignVCenter);
    l->addWidget(sourceRow);
    // Shown from the second right answer in a row. A wrong answer has already set the streak to 0,
    // so the line does not appear then.
    if (_streak > 1) {
        auto *filled = new shell_parts::PlainText(
            app_language::tr(this, QStringLiteral("Racha de {0}")).replace(QLatin1String("{0}"), QString::number(_streak)),
            AppType::labelLarge(), Qt::AlignLeft, ColorRole::gold);
        filled->setObjectName(QStringLiteral("quiz-streak"));
        l->addWidget(filled);
    }
    auto *explanation = new shell_parts::PlainText(textOf(q, "explanation"), AppType::bodyMedium(), Qt::AlignLeft,
                                                   ColorRole::inkSoft);
    explanation->setObjectName(QStringLiteral("quiz-explanation"));
    explanation->setVisible(_showExplanation);
    l->addWidget(explanation);
    // "Ver explicación" and "Siguiente" share the last row.
    auto *actions = new QWidget;
    auto *al = new QHBoxLayout(actions);
    al->setContentsMargins(0, 0, 0, 0);
    al->setSpacing(8);
    const bool last = _index + 1 >= int(_questions.size());
    auto *next = new AppButton(last ? QStringLiteral("Resultado") : QStringLiteral("Siguiente"), [self] {
        if (self)
            (void)self->_next();
    });
    next->setObjectName(QStringLiteral("quiz-next"));
    // The toggle's callback can outlast these widgets, as they go with the view, so it holds them
    // weakly.
    QPointer<QWidget> shownText(explanation);
    QPointer<QWidget> nextButton(next);
    QPointer<QWidget> box(panel);
    auto *toggle = new TextButton(QStringLiteral("Ver explicación"), [self, shownText, nextButton, box] {
        if (!self || !shownText)
            return;
        // The state is kept in the page, and _beginQuestion clears it so that the next explanation
        // starts hidden.
        self->_showExplanation = !self->_showExplanation;
        shownText->setVisible(self->_showExplanation);
        // Showing the text makes the box taller and can push the next button out of sight, so the
        // page scrolls once the new layout is known.
        if (nextButton && box)
            ::panel::revealWhenLaidOut(self->scrollArea(), {nextButton, box});
    });
    toggle->setObjectName(QStringLiteral("quiz-explain"));
    al->addWidget(toggle, 0, Qt::AlignVCenter);
    // Done after the button has joined the row: a widget without a parent that is made visible
    // opens as a window of its own.
    toggle->setVisible(!textOf(q, "explanation").isEmpty());
    al->addStretch(1);
    al->addWidget(next, 0, Qt::AlignVCenter);
    l->addWidget(actions);
    return panel;
}

// Shows the figures of the run just played. After a run over missed questions, n is the number of
// those and not of the whole quiz.
QWidget *QuizGame::_resultView()
{
    QPointer<QuizGame> self(this);
    const int n = int(_questions.size());
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("quiz-result"));
    auto *l = panel::column(view, 16, QMargins(0, 8, 0, 8));
    if (_saving) {
        auto *bar = new LinearProgress;
        bar->setObjectName(QStringLiteral("quiz-saving"));
        l->addWidget(bar);
    }
    auto *cardBody = new QWidget;
    auto *cl = panel::column(cardBody, 12);
    auto *ring = new ProgressRing(n ? double(_correct) / n : 0, 120);
    ring->setObjectName(QStringLiteral("quiz-ring"));
    cl->addWidget(ring, 0, Qt::AlignHCenter);
    auto *verdict = new AppText(verdictFor(_correct, n), AppType::headline(), Qt::AlignHCenter);
    verdict->setObjectName(QStringLiteral("quiz-verdict"));
    cl->addWidget(verdict);
    // The last number of each entry is a fixed bar height and does not depend on the value: the
    // score stands in the middle as the tallest, whatever the result.
    cl->addWidget(new ResultFigures({{QStringLiteral("%1/%2").arg(_correct).arg(n), QStringLiteral("Aciertos"), 80},
                                     {QString::number(_points), QStringLiteral("Puntuación"), 120},
                                     {QString::number(_bestStreak), QStringLiteral("Mejor racha"), 96}}));
    if (_newRecord) {
        auto *pill = new StatusPill(QStringLiteral("Nuevo récord"), StatusTone::success);
        pill->setObjectName(QStringLiteral("quiz-record"));
        cl->addWidget(pill, 0, Qt::AlignHCenter);
    }
    l->addWidget(new AppCard(cardBody));

    auto *buttons = new QWidget;
    auto *flow = new FlowLayout(8, 8, buttons);
    flow->setContentsMargins(0, 0, 0, 0);
    // On the light stage the main action is tonal, as "¡Empezar!" is.
    const bool dark = theme::of(this)->brightness == Brightness::dark;
    auto *again = new AppButton(QStringLiteral("Revancha"), [self] {
        if (self)
            self->_start();
    }, dark ? AppButtonVariant::primary : AppButtonVariant::tonal);
    again->setObjectName(QStringLiteral("quiz-again"));
    flow->addWidget(again);
    // After a run without mistakes there is nothing to repeat. A run over missed questions
    // collects its own list, so the set can shrink from round to round.
    if (!_missed.empty()) {
        auto *missed = new AppButton(QStringLiteral("Repasar falladas"), [self] {
            if (self)
                self->_start(true);
        }, AppButtonVariant::tonal);
        missed->setObjectName(QStringLiteral("quiz-missed"));
        flow->addWidget(missed);
    }
    if (_fields.onExam) {
        const auto onExam = _fields.onExam;
        auto *exam = new AppButton(QStringLiteral("Iniciar examen"), [onExam] { onExam(); }, AppButtonVariant::tonal);
        exam->setObjectName(QStringLiteral("quiz-exam"));
        flow->addWidget(exam);
    }
    l->addWidget(buttons);
    if (_saveError) {
        auto *error = new InlineMessage(*_saveError, MessageTone::error, QStringLiteral("Reintentar guardado"), [self] {
            // While a save is under way a further press is ignored, so two saves of the same
            // attempt do not overlap.
            if (self && !self->_saving)
                (void)self->_save();
        });
        error->setObjectName(QStringLiteral("quiz-save-error"));
        l->addWidget(error);
    }
    return view;
}
