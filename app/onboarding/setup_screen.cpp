/*
 * Guides a new user through five pages: language, how it works, appearance, account and a closing
 * page. _go() changes the step and _showStep() builds its page afresh, sliding it over the old one
 * inside a StepArea. Choices are written to the controller and to the live settings at once, then
 * read back to mark the cards; a change of sign-in state swaps the form of the account page.
 * _finish() records the setup as done, saves, and calls onDone. The widgets at the top animate
 * through tween() and must cope with a duration of zero.
 */
#include "onboarding/setup_screen.h"

#include "account_service.h"
#include "app_language.h"
#include "app_version.h"
#include "controller.h"
#include "core/json_read.h"
#include "screens/home/shell_parts.h"
#include "ui/app_motion.h"
#include "ui/app_space.h"
#include "ui/app_type.h"
#include "ui/appearance.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_text.h"
#include "ui/components/gold_sparkle.h"
#include "ui/components/hero_card.h"
#include "ui/components/icon_button.h"
#include "ui/components/pressable.h"
#include "ui/icons.h"
#include "ui/panel.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// ---- device language ------------------------------------------------------------

namespace setup_screen {

namespace {
// The static inside the function is created on first use, and returning a reference lets the
// reader and the test setter share it. Empty means the system's locale applies.
std::optional<QLocale> &deviceLocaleSeam()
{
    static std::optional<QLocale> locale;
    return locale;
}
} // namespace

QString languageOf(const QLocale &locale)
{
    // Only the language counts, not the country: es_MX gives "es", while fr_FR, like anything that
    // is not Spanish, gives "en".
    return locale.language() == QLocale::Spanish ? QStringLiteral("es") : QStringLiteral("en");
}

QString deviceLanguage() { return languageOf(deviceLocaleSeam().value_or(QLocale::system())); }

void setDeviceLocaleForTests(std::optional<QLocale> locale) { deviceLocaleSeam() = std::move(locale); }

} // namespace setup_screen

// ---- the setup's own views ----------------------------------------------------------

namespace setup_parts {

namespace {

constexpr int kMaxWidth = 520;

// The standard easing curve (quick start, long settle).
qreal standardEase(qreal t)
{
    // Built once on the first call and kept, since painting asks for it repeatedly. The clamp
    // keeps a value outside 0 to 1 from leaving the curve.
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.2, 0.0), QPointF(0.0, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    return curve.valueForProgress(std::clamp<qreal>(t, 0, 1));
}

// Starts slowly and leaves at speed; _showStep() uses it for the page going away, while the
// arriving page takes standardEase().
qreal easeIn(qreal t)
{
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(1.0, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    return curve.valueForProgress(std::clamp<qreal>(t, 0, 1));
}

qreal easeOutBack(qreal t)
{
    // Starts at 0 and ends at 1 but goes beyond 1 on the way: at t = 0.5, u is -0.5 and the result
    // is 1 - 0.338 + 0.425, about 1.09. A caller that needs a value within 0 to 1, such as an
    // opacity, must clamp it.
    const qreal c1 = 1.70158, c3 = c1 + 1, u = t - 1;
    return 1 + c3 * u * u * u + c1 * u * u;
}

// A column without margins or spacing, and its layout.
QWidget *column(QVBoxLayout *&layout, int spacing = 0)
{
    // Created without a parent: the caller must put the widget into a layout or another widget,
    // which then owns it.
    auto *w = new QWidget;
    layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return w;
}

// A translated text in the secondary ink.
AppText *secondary(const QString &text, const TextStyle &style, Qt::Alignment align = Qt::AlignLeft)
{
    auto *t = new AppText(text, style, align);
    t->setColorRole(ColorRole::inkSoft);
    return t;
}

QColor mix(const QColor &a, const QColor &b, qreal t)
{
    // Each channel moves in a straight line, alpha included: from 0.2 to 0.6 at t = 0.25 gives
    // 0.3. t is not clamped, so callers keep it within 0 to 1.
    auto m = [t](qreal x, qreal y) { return x + (y - x) * t; };
    return QColor::fromRgbF(float(m(a.redF(), b.redF())), float(m(a.greenF(), b.greenF())),
                            float(m(a.blueF(), b.blueF())), float(m(a.alphaF(), b.alphaF())));
}

// Runs step(t) for t from 0 to 1 over ms (at once with 1 when ms is 0). The
// animation belongs to owner and stops with it.
QVariantAnimation *tween(QObject *owner, int ms, std::function<void(qreal)> step)
{
    // Here step runs before tween() returns and there is no animation to hold, so callers must
    // have their state ready first and accept a null result.
    if (ms <= 0) {
        step(1);
        return nullptr;
    }
    auto *a = new QVariantAnimation(owner);
    a->setStartValue(0.0);
    a->setEndValue(1.0);
    a->setDuration(ms);
    QObject::connect(a, &QVariantAnimation::valueChanged, owner, [step](const QVariant &v) { step(v.toReal()); });
    // The animation deletes itself when it stops, so whoever keeps the pointer needs a QPointer.
    // Stopping it early does not deliver step(1); any clean-up placed in that last step must then
    // be done by the one who stops it.
    a->start(QAbstractAnimation::DeleteWhenStopped);
    return a;
}

} // namespace

// The step indicator: one pill per step; the current one is long.
class Progress : public KitWidget {
public:
    Progress(int current, int count) : _count(count), _current(current), _from(current)
    {
        setObjectName(QStringLiteral("setup-progress"));
        // Room for one pill of 28, the others of 8, and 3 on each side of every pill: five steps
        // need 28 + 32 + 30 = 90. The width can be fixed because one pill shrinks by as much as
        // the other grows.
        setFixedSize(sizeFor(count), 8);
        setAccessibleName(label());
    }

    int current() const { return _current; }

    void setCurrent(int current)
    {
        if (current == _current)
            return;
        // The change starts from the step last set, even when the animation towards that step had
        // not finished.
        _from = _current;
        _current = current;
        _t = 0;
        if (_anim)
            _anim->stop();
        // The step function holds a guarded pointer, so it does nothing if the indicator is gone.
        // With a duration of zero it sets _t to 1 at once and _anim becomes null.
        QPointer<Progress> self(this);
        _anim = tween(this, AppMotion::duration(this, AppMotion::sweep), [self](qreal t) {
            if (!self)
                return;
            self->_t = t;
            self->update();
        });
        setAccessibleName(label());
        update();
    }

    // Steps count from 0 and are shown from 1, so step 2 reads "Paso 3 de 5". The number is put in
    // before translate(), which therefore receives the finished sentence.
    QString label() { return translate(QStringLiteral("Paso %1 de 5").arg(_current + 1)); }

    // The pill widths at a moment of the change, left to right.
    static int sizeFor(int count) { return 28 + (count - 1) * 8 + count * 6; }

protected:
    void retranslate() override { setAccessibleName(label()); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColors c = colors();
        const qreal e = standardEase(_t);
        qreal x = 0;
        for (int i = 0; i < _count; ++i) {
            const qreal wFrom = i == _from ? 28 : 8, wTo = i == _current ? 28 : 8;
            // Halfway from step 0 to step 1, both pills are 18 wide: 28 - 10 and 8 + 10. A pill
            // that is neither the old nor the new step stays at 8.
            const qreal w = wFrom + (wTo - wFrom) * e;
            // Pills up to and including the step are in the accent colour, so moving forward fills
            // the new one and moving back empties those after the new step.
            const QColor from = i <= _from ? c.accent : c.line, to = i <= _current ? c.accent : c.line;
            x += 3;
            QPainterPath pill;
            pill.addRoundedRect(QRectF(x, 0, w, 8), 4, 4);
            p.fillPath(pill, mix(from, to, e));
            x += w + 3;
        }
    }

private:
    int _count;
    int _current;
    int _from;
    qreal _t = 1;
    QPointer<QVariantAnimation> _anim;
};

// A miniature page of the light or dark palette (or both, split on the diagonal).
class ThemeSwatch : public KitWidget {
public:
    explicit ThemeSwatch(std::optional<bool> dark) : _dark(dark) { setFixedSize(40, 40); }

    // The closed triangle (w, 0), (w, h), (0, h) for a size w by h.
    static QPainterPath diagonal(const QSizeF &size)
    {
        QPainterPath path;
        path.moveTo(size.width(), 0);
        path.lineTo(size.width(), size.height());
        path.lineTo(0, size.height());
        path.closeSubpath();
        return path;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintPage(p, _dark.value_or(false) ? AppColors::dark() : AppColors::light());
        // Without a fixed palette the light page is already down, and the dark one is painted over
        // it through a clip that leaves only the lower right triangle.
        if (!_dark) {
            p.setClipPath(diagonal(size()));
            paintPage(p, AppColors::dark());
        }
    }

private:
    void paintPage(QPainter &p, const AppColors &c)
    {
        panel::paintOutlined(p, QRectF(rect()), 10, c.background, c.lineStrong);
        const qreal x = 7;
        // y gathers each bar's height and the gap below it, which puts the bars at 7, 15 and 21.
        qreal y = 7;
        p.fillRect(QRectF(x, y, 18, 4), c.accent);
        y += 4 + 4;
        p.fillRect(QRectF(x, y, 24, 3), c.inkFaint);
        y += 3 + 3;
        p.fillRect(QRectF(x, y, 16, 3), c.inkFaint);
    }

    std::optional<bool> _dark;
};

// "n. " followed by the translated title.
class NumberedTitle : public KitWidget {
public:
    NumberedTitle(int number, const QString &title, const TextStyle &style) : _number(number), _title(title)
    {
        _block.setStyle(style);
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Without this flag in the policy, a layout would not ask for the height at its actual
        // width and a wrapped title could be cut off.
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
        // Fills the text block for the first time. _title keeps the untranslated text, so each
        // language change starts from the source and not from an earlier translation.
        retranslate();
    }

    QString shownText() const { return _block.text(); }
    QSize sizeHint() const override
    {
        // Rounded up, since a width even a fraction below the natural one could make the text
        // wrap.
        const int w = int(std::ceil(_block.naturalWidth()));
        return QSize(w, heightForWidth(w));
    }
    // The minimum width of 0 lets the title shrink and wrap, while the height follows the present
    // width. A widget not yet laid out may be 0 wide, hence the lower bound of 1.
    QSize minimumSizeHint() const override { return QSize(0, heightForWidth(std::max(1, width()))); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return int(std::ceil(_block.heightForWidth(std::max(1, w)))); }

protected:
    void retranslate() override { _block.setText(QString::number(_number) + QStringLiteral(". ") + translate(_title)); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        _block.paint(p, QRectF(rect()), colors().ink);
    }

private:
    int _number;
    QString _title;
    TextBlock _block;
};

// The selectable option card: leading view, title and subtitle, and a check
// that grows in when selected.
class ChoiceFace : public KitWidget {
public:
    ChoiceFace(bool selected, bool translated, const QString &title, const QString &subtitle, QWidget *leading)
        : _selected(selected), _t(selected ? 1 : 0), _check(selected ? 1 : 0)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 16, 16, 16);
        row->setSpacing(16);
        auto *lead = new QWidget;
        lead->setFixedSize(44, 44);
        auto *leadLayout = new QHBoxLayout(lead);
        leadLayout->setContentsMargins(0, 0, 0, 0);
        leadLayout->addWidget(leading, 0, Qt::AlignCenter);
        row->addWidget(lead, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        TextStyle titleStyle = AppType::titleMedium();
        TextStyle subtitleStyle = AppType::labelMedium();
        // The language cards pass false so that each language keeps its own name and wording,
        // whichever one is active; the appearance cards pass true.
        if (translated) {
            texts->addWidget(new AppText(title, titleStyle));
            texts->addWidget(secondary(subtitle, subtitleStyle));
        } else {
            texts->addWidget(new shell_parts::PlainText(title, titleStyle));
            texts->addWidget(new shell_parts::PlainText(subtitle, subtitleStyle, Qt::AlignLeft, ColorRole::inkSoft));
        }
        row->addLayout(texts, 1);
        // Keeps the texts clear of the check mark, which paintEvent() draws straight onto the card
        // and the layout knows nothing about.
        row->addSpacing(24);
        // The face covers the whole Choice, so it must let clicks through for the Pressable around
        // it to receive them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    bool selected() const { return _selected; }

    void setSelected(bool selected)
    {
        if (selected == _selected)
            return;
        _selected = selected;
        // The movement starts from the values now shown, not from 0 or 1, so a card reversed
        // halfway turns back without a jump.
        const qreal fromT = _t, fromCheck = _check, target = selected ? 1 : 0;
        if (_anim)
            _anim->stop();
        QPointer<ChoiceFace> self(this);
        _anim = tween(this, AppMotion::duration(this, AppMotion::standard), [self, fromT, fromCheck, target](qreal t) {
            if (!self)
                return;
            self->_t = fromT + (target - fromT) * AppMotion::easeOutCubic(t);
            // The check uses the overshooting curve and briefly grows past its full size, while
            // the colours follow a curve without overshoot, because mix() needs a value within 0
            // to 1.
            self->_check = fromCheck + (target - fromCheck) * easeOutBack(t);
            self->update();
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColors c = colors();
        const QColor fill = mix(c.surface, c.accentSoft, _t);
        const QColor border = mix(c.line, c.accent, _t);
        const qreal bw = 1 + _t; // 1 px line, 2 px accent
        QPainterPath box;
        // A pen straddles its path, so the box is drawn in by half the border: with a border of 2
        // the path lies 1 px inside and the line is not cut at the widget's edge.
        box.addRoundedRect(QRectF(rect()).adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), 16, 16);
        p.fillPath(box, fill);
        p.setPen(QPen(border, bw));
        p.drawPath(box);
        // Skips a scale of nearly zero, and also the negative values met on deselecting: from 1 to
        // 0 the overshoot reaches about 1 - 1.09 = -0.09, which would paint the icon mirrored.
        if (_check > 0.001) {
            // The centre lies 28 px from the right edge: the margin of 16 plus half of the 24 px
            // icon.
            const QPointF centre(width() - 16 - 12, height() / 2.0);
            p.translate(centre);
            p.scale(_check, _check);
            icons::paint(p, QRectF(-12, -12, 24, 24), QStringLiteral("check_circle"), 24, c.accent);
        }
    }

private:
    bool _selected;
    qreal _t;
    qreal _check;
    QPointer<QVariantAnimation> _anim;
};

class Choice : public Pressable {
public:
    Choice(const QString &key, bool selected, bool translated, std::function<void()> onTap, const QString &title,
           const QString &subtitle, QWidget *leading)
        : _title(title), _translated(translated)
    {
        setObjectName(key);
        _face = new ChoiceFace(selected, translated, title, subtitle, leading);
        setChild(_face);
        setPressedScale(Pressable::buttonScale);
        // A tap runs only this callback and does not mark the card here. The mark comes through
        // setSelected() once _refreshChoices() has read the new setting back, which also clears
        // the card selected before.
        setOnTap(std::move(onTap));
        setSemanticSelected(selected);
        retranslate();
    }

    bool selected() const { return _face->selected(); }
    void setSelected(bool selected)
    {
        _face->setSelected(selected);
        // Kept in step with the painted state, so that assistive tools report the same selection
        // the card shows.
        setSemanticSelected(selected);
    }

    bool hasHeightForWidth() const override { return true; }
    // Size questions go on to the face, because it holds the texts whose wrapping decides the
    // height.
    int heightForWidth(int w) const override { return _face->heightForWidth(w); }
    QSize sizeHint() const override { return _face->sizeHint(); }

protected:
    void retranslate() override { setSemanticLabel(_translated ? translate(_title) : _title); }

private:
    ChoiceFace *_face;
    QString _title;
    bool _translated;
};

// Fades and lifts a child in on its first show, later children later.
class Staggered : public KitWidget {
public:
    Staggered(int index, QWidget *child) : _index(index)
    {
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(child);
        const int ms = AppMotion::duration(this, 420 + 140 * index);
        if (ms > 0) {
            _effect = new shell_parts::MotionEffect(this);
            // Hidden and 18 px low from construction on, so the child does not flash in its final
            // place before showEvent() starts the motion. With a duration of zero there is no
            // effect and the child simply shows.
            _effect->set(0, 1, 0, 18);
            setGraphicsEffect(_effect);
        }
    }

protected:
    void showEvent(QShowEvent *e) override
    {
        KitWidget::showEvent(e);
        // Showing the widget again, for instance after its window was hidden, does not replay the
        // entrance.
        if (_started || !_effect)
            return;
        _started = true;
        const int ms = AppMotion::duration(this, 420 + 140 * _index);
        // The start is a share of the whole duration: with the nominal times, index 2 runs 700 ms
        // and waits 0.4 of it, 280 ms, before it moves. The limit of 0.99 keeps the divisor 1 -
        // start above zero for high indexes.
        const qreal start = std::min<qreal>(0.2 * _index, 0.99);
        QPointer<Staggered> self(this);
        tween(this, ms, [self, start](qreal t) {
            if (!self)
                return;
            // Rescales the time after the wait to 0 to 1: with start = 0.4, t = 0.7 gives 0.5, and
            // anything before the start stays at 0.
            const qreal local = std::clamp<qreal>((t - start) / (1 - start), 0, 1);
            const qreal e = AppMotion::easeOutCubic(local);
            // Taking the effect off makes Qt delete it, so the pointer is cleared and the function
            // returns before it could be used again. The child then paints without the cost of an
            // effect.
            if (t >= 1) {
                self->setGraphicsEffect(nullptr);
                self->_effect = nullptr;
                return;
            }
            self->_effect->set(e, 1, 0, (1 - e) * 18);
        });
    }

private:
    int _index;
    bool _started = false;
    shell_parts::MotionEffect *_effect = nullptr;
};

// The application's mark in its soft tile, scaling and fading in once.
class Mark : public KitWidget {
public:
    Mark()
    {
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        auto *tile = new Tile;
        _sparkle = new GoldSparkle(tile, true);
        l->addWidget(_sparkle, 0, Qt::AlignHCenter);
        if (AppMotion::duration(this, 700) > 0) {
            _effect = new shell_parts::MotionEffect(this);
            _effect->set(0, 0.6, 0, 0);
            // The effect sits on the tile alone, so GoldSparkle around it is neither faded nor
            // scaled.
            tile->setGraphicsEffect(_effect);
        }
        _tile = tile;
    }

protected:
    void showEvent(QShowEvent *e) override
    {
        KitWidget::showEvent(e);
        if (_started || !_effect)
            return;
        _started = true;
        QPointer<Mark> self(this);
        tween(this, AppMotion::duration(this, 700), [self](qreal t) {
            if (!self)
                return;
            if (t >= 1) {
                self->_tile->setGraphicsEffect(nullptr);
                self->_effect = nullptr;
                return;
            }
            const qreal e = easeOutBack(t);
            // easeOutBack() passes 1, so the opacity is clamped while the scale may overshoot: at
            // half time it is 0.6 + 0.4 × 1.09, about 1.04, before it settles at 1.
            self->_effect->set(std::clamp<qreal>(e, 0, 1), 0.6 + 0.4 * e, 0, 0);
        });
    }

private:
    class Tile : public KitWidget {
    public:
        Tile() { setFixedSize(72, 72); }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath box;
            box.addRoundedRect(QRectF(rect()), 22, 22);
            p.fillPath(box, colors().accentSoft);
            shell_parts::paintMark(p, QRectF(rect()).adjusted(16, 16, -16, -16), colors().accent);
        }
    };

    GoldSparkle *_sparkle;
    QWidget *_tile;
    shell_parts::MotionEffect *_effect = nullptr;
    bool _started = false;
};

// Paints the check mark of the last step: a halo and a disc that grow, then a
// tick drawn along its length.
void paintCheck(QPainter &p, const QSizeF &size, qreal progress, const QColor &accent, const QColor &halo,
                const QColor &checkColor)
{
    const qreal r = std::min(size.width(), size.height()) / 2;
    const QPointF c(size.width() / 2, size.height() / 2);
    // The circles reach full size at progress 0.625, after the tick has begun at 0.45, so the two
    // movements overlap. At 0.5 the circles stand at 0.8 of their size.
    const qreal s = std::min(1.6 * progress, 1.0);
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(c, r * s, r * s);
    p.setBrush(accent);
    p.drawEllipse(c, 0.72 * r * s, 0.72 * r * s);
    // Maps progress 0.45 to 1 onto 0 to 1: 0.725 gives 0.5, half of the tick's length. Before 0.45
    // the result is 0 and only the circles are painted.
    const qreal k = std::max((progress - 0.45) / 0.55, 0.0);
    if (k <= 0)
        return;
    QPainterPath tick;
    // Points are fractions of the radius from the centre, so the tick keeps its shape at any size.
    tick.moveTo(c.x() - 0.30 * r, c.y() + 0.02 * r);
    tick.lineTo(c.x() - 0.08 * r, c.y() + 0.24 * r);
    tick.lineTo(c.x() + 0.32 * r, c.y() - 0.22 * r);
    const qreal length = tick.length() * std::min(k, 1.0);
    QPainterPath part;
    part.moveTo(tick.pointAtPercent(0));
    // The first piece of the path, up to `length`, corner included.
    const qreal first = QLineF(tick.elementAt(0), tick.elementAt(1)).length();
    // A single line to the end point would cut the corner. With a radius of 48 the first stroke is
    // about 14.9 long and the whole tick 44.2; at half, 22.1, the corner is passed and both pieces
    // are needed.
    if (length <= first) {
        part.lineTo(tick.pointAtPercent(tick.percentAtLength(length)));
    } else {
        part.lineTo(tick.elementAt(1));
        part.lineTo(tick.pointAtPercent(tick.percentAtLength(length)));
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(checkColor, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(part);
}

// The animated check mark of the last step, with a sparkle once it is drawn.
class Done : public KitWidget {
public:
    Done()
    {
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        _face = new Face(this);
        // The sparkle begins inactive and is switched on by showEvent() during the drawing.
        _sparkle = new GoldSparkle(_face, false);
        l->addWidget(_sparkle, 0, Qt::AlignHCenter);
    }

    qreal progress() const { return _t; }

protected:
    void showEvent(QShowEvent *e) override
    {
        KitWidget::showEvent(e);
        if (_started)
            return;
        _started = true;
        QPointer<Done> self(this);
        tween(this, AppMotion::duration(this, 900), [self](qreal t) {
            if (!self)
                return;
            // The eased value is the progress that paintCheck() receives. At the end it is set to
            // exactly 1, so that the finished tick does not hang on the curve's rounding.
            self->_t = standardEase(t);
            if (t >= 1)
                self->_t = 1;
            // At 0.6 the tick is about a quarter drawn. The isActive() test keeps later frames
            // from switching the sparkle on again.
            if (self->_t > 0.6 && !self->_sparkle->isActive())
                self->_sparkle->setActive(true);
            self->_face->update();
        });
    }

private:
    class Face : public KitWidget {
    public:
        explicit Face(Done *owner) : _owner(owner) { setFixedSize(96, 96); }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const AppColors c = colors();
            paintCheck(p, QSizeF(size()), _owner->_t, c.accent, c.accentSoft, c.onAccent);
        }

    private:
        Done *_owner;
    };

    Face *_face;
    GoldSparkle *_sparkle;
    qreal _t = 0;
    bool _started = false;
};

// The area of the step pages: every page fills it; two pages overlap while
// the step changes.
class StepArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // Only direct children are pages; a deeper search would stretch every widget inside them
        // to the full area. A page added without a resize gets its geometry from _showStep().
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            child->setGeometry(rect());
    }
};

// The signed-in / signed-out forms of the account step, cross-fading when
// one replaces the other.
class FormHolder : public QWidget {
public:
    FormHolder()
    {
        _layout = new QVBoxLayout(this);
        _layout->setContentsMargins(0, 0, 0, 0);
    }

    void setForm(QWidget *form, bool animate)
    {
        QWidget *old = _form;
        _form = form;
        _layout->addWidget(form);
        if (old) {
            // Out of the layout at once, so the two forms do not share the space, but deleted
            // later, since the change may have been set off by a button inside the old form.
            _layout->removeWidget(old);
            old->deleteLater();
        }
        const int ms = animate ? AppMotion::duration(this, AppMotion::sweep) : 0;
        if (ms <= 0)
            return;
        // Both the effect and the animation belong to the form, so replacing the form before the
        // fade ends takes them away with it.
        auto *effect = new shell_parts::MotionEffect(form);
        effect->set(0, 1, 0, 0);
        form->setGraphicsEffect(effect);
        QPointer<QWidget> guard(form);
        tween(form, ms, [guard, effect](qreal t) {
            if (!guard)
                return;
            if (t >= 1)
                guard->setGraphicsEffect(nullptr);
            else
                effect->set(standardEase(t), 1, 0, 0);
        });
    }

private:
    QVBoxLayout *_layout;
    QPointer<QWidget> _form;
};

} // namespace setup_parts

using namespace setup_parts;

// ---- the screen -------------------------------------------------------------------

SetupScreen::SetupScreen(NotesController &controller, std::function<void()> onDone, SignIn signIn, QWidget *parent)
    : KitWidget(parent), _controller(controller), _onDone(std::move(onDone)), _signIn(std::move(signIn))
{
    setObjectName(QStringLiteral("setup"));
    setFocusPolicy(Qt::StrongFocus);
    // Read before connecting, so that the first changed() is compared with the state the screen
    // opened in.
    _signedIn = AccountService::instance().token().has_value();
    connect(&AccountService::instance(), &AccountService::changed, this, &SetupScreen::_accountChanged);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 16);
    column->setSpacing(8);

    // Top row: back button slot, step indicator, a slot of the same width.
    auto *top = new QHBoxLayout;
    top->setContentsMargins(8, 0, 8, 0);
    // The slot keeps its 48 px with or without a button, and an equal one stands on the right, so
    // the indicator stays centred when the back button comes and goes.
    _backSlot = new QWidget;
    _backSlot->setFixedSize(48, 48);
    auto *backLayout = new QHBoxLayout(_backSlot);
    backLayout->setContentsMargins(0, 0, 0, 0);
    top->addWidget(_backSlot);
    top->addStretch(1);
    _progress = new Progress(0, stepCount);
    top->addWidget(_progress, 0, Qt::AlignVCenter);
    top->addStretch(1);
    auto *right = new QWidget;
    right->setFixedSize(48, 48);
    top->addWidget(right);
    column->addLayout(top);

    _body = new StepArea;
    column->addWidget(_body, 1);

    _bottom = new QWidget;
    auto *bottomLayout = new QHBoxLayout(_bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    // One button serves steps 0 to 2 by adding 1 to the current step; it stays outside the pages
    // and so does not slide with them.
    auto *next = new AppButton(AppButton::Fields{QStringLiteral("Continuar"), [this] { _go(_step + 1); },
                                                 QStringLiteral("arrow_forward"), false, AppButtonVariant::primary});
    next->setObjectName(QStringLiteral("setup-next"));
    next->setMaximumWidth(kMaxWidth);
    bottomLayout->addWidget(next, 1);
    column->addWidget(_bottom);

    // Comes last because it uses the indicator, the back slot, the page area and the bottom bar
    // built above.
    _showStep(false);
}

SetupScreen::~SetupScreen() = default;

bool SetupScreen::isTransitioning() const { return !_transition.isNull(); }

void SetupScreen::_go(int target)
{
    // A step outside 0 to stepCount - 1 is ignored without any change.
    if (target < 0 || target >= stepCount)
        return;
    // Worked out before _step is overwritten; it decides from which side the new page slides in.
    _forward = _step < target;
    _step = target;
    _showStep(true);
}

void SetupScreen::_showStep(bool animate)
{
    _syncFrame();
    // A change that interrupts another ends the earlier one first. Pages go
    // once control is back in the event loop: the tap that changed the step
    // may have come from inside the old page.
    if (_transition)
        _transition->stop();
    // Stopping the animation skips its final step, which would have removed the leaving page, so
    // that is done here; otherwise the old page would stay under the new one.
    if (_leaving) {
        _leaving->hide();
        _leaving->deleteLater();
    }

    // Pages are not kept between visits: each is built from the current settings and sign-in
    // state, so going back shows the choices as they now stand.
    QWidget *page = _buildStep(_step);
    page->setParent(_body);
    // StepArea sizes its children only when it is resized itself, so a new page needs its geometry
    // here. The show() below is needed as well, since Qt does not show a child added to a visible
    // parent by itself.
    page->setGeometry(_body->rect());
    QWidget *old = _page;
    _page = page;
    page->show();
    // The first page has nothing to replace and appears at once, as does any page when the
    // duration is zero.
    const int ms = animate && old ? AppMotion::duration(this, AppMotion::sweep) : 0;
    if (ms <= 0) {
        if (old) {
            old->hide();
            old->deleteLater();
        }
        return;
    }
    _leaving = old;
    auto *inEffect = new shell_parts::MotionEffect(page);
    auto *outEffect = new shell_parts::MotionEffect(old);
    page->setGraphicsEffect(inEffect);
    old->setGraphicsEffect(outEffect);
    // The page going away must not take clicks, or a second tap on it during the slide could start
    // another change.
    old->setAttribute(Qt::WA_TransparentForMouseEvents);
    const qreal direction = _forward ? 1 : -1;
    QPointer<QWidget> in(page), out(old);
    QPointer<SetupScreen> self(this);
    // The effects are plain pointers owned by their pages, so each is touched only after the
    // guarded pointer to its page proves that the page still lives.
    auto step = [self, in, out, inEffect, outEffect, direction](qreal t) {
        if (!self)
            return;
        // The slide covers 12 % of the width: in an area of 1000 px a forward step brings the new
        // page in from 120 px on the right while the old one drifts 120 px to the left. Going back
        // mirrors both. Reading the width on each tick follows a resize.
        const qreal w = self->_body->width() * 0.12;
        if (t >= 1) {
            if (in)
                in->setGraphicsEffect(nullptr);
            if (out) {
                out->hide();
                out->deleteLater();
            }
            return;
        }
        if (in)
            inEffect->set(standardEase(t), 1, direction * w * (1 - standardEase(t)), 0);
        if (out)
            outEffect->set(1 - easeIn(t), 1, -direction * w * easeIn(t), 0);
    };
    // Puts both pages in their starting state before anything is painted; without it the new page
    // could show for a frame at full opacity in its final place.
    step(0);
    _transition = tween(this, ms, step);
}

void SetupScreen::_syncFrame()
{
    // The button is created once on leaving step 0 and kept through the later steps, so it does
    // not flicker from page to page.
    if (_step >= 1 && !_backButton) {
        _backButton = new IconButton(QStringLiteral("arrow_back"), QStringLiteral("Atrás"), [this] { _back(); });
        _backButton->setObjectName(QStringLiteral("setup-back"));
        _backSlot->layout()->addWidget(_backButton);
    } else if (_step == 0 && _backButton) {
        // The button may be the one being tapped.
        _backButton->hide();
        _backButton->deleteLater();
        // Cleared at once although the deletion comes later, so that the next step forward builds
        // a new button instead of trusting one about to go.
        _backButton = nullptr;
    }
    _progress->setCurrent(_step);
    // Steps 3 and 4 bring their own buttons inside the page, so the shared one would offer a
    // second way on.
    _bottom->setVisible(_step <= 2);
}

bool SetupScreen::_back()
{
    // The false on the first step tells the key and mouse handlers to pass the event on, so a
    // parent can still react to it.
    if (_step < 1)
        return false;
    _go(_step - 1);
    return true;
}

void SetupScreen::keyPressEvent(QKeyEvent *e)
{
    // Android's back key, Escape and Alt+Left all mean one step back.
    const bool backKey = e->key() == Qt::Key_Back || e->key() == Qt::Key_Escape
                         || (e->key() == Qt::Key_Left && (e->modifiers() & Qt::AltModifier));
    if (backKey && _back()) {
        e->accept();
        return;
    }
    KitWidget::keyPressEvent(e);
}

void SetupScreen::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::BackButton && _back()) {
        e->accept();
        return;
    }
    KitWidget::mousePressEvent(e);
}

void SetupScreen::resizeEvent(QResizeEvent *e)
{
    KitWidget::resizeEvent(e);
    _syncHeadingStyles();
    // The page margin follows the width.
    const int margin = int(AppSpace::marginForWidth(width()));
    _bottom->layout()->setContentsMargins(margin, 0, margin, 0);
    // Applies to the page on show; _buildStep() works out the same margins for a page built later.
    // The cast and the null test cover the time before the first page exists.
    if (auto *scroll = qobject_cast<QScrollArea *>(_page.data()); scroll && scroll->widget())
        scroll->widget()->layout()->setContentsMargins(margin, 16, margin, 16);
}

void SetupScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), colors().background);
}

void SetupScreen::retranslate()
{
    // Kit views translate themselves; the indicator's label follows here.
    _progress->setAccessibleName(_progress->label());
}

namespace {
// Titles take the large display style from the breakpoint on.
void styleTitles(QWidget *root, int width)
{
    const TextStyle &style = width >= AppSpace::breakpoint ? AppType::display() : AppType::displayPhone();
    // Titles are found by object name, so a new page's title must be named "setup-title" to follow
    // the width. Two widget types carry it, hence the two casts.
    for (QWidget *title : root->findChildren<QWidget *>(QStringLiteral("setup-title"))) {
        if (auto *text = qobject_cast<AppText *>(title))
            text->setStyle(style);
        else if (auto *plain = qobject_cast<shell_parts::PlainText *>(title))
            plain->setStyle(style);
    }
}
} // namespace

void SetupScreen::_syncHeadingStyles() { styleTitles(this, width()); }

QWidget *SetupScreen::_buildStep(int index)
{
    QWidget *content = nullptr;
    switch (index) {
    case 0:
        content = _languageStep();
        break;
    case 1:
        content = _howStep();
        break;
    case 2:
        content = _appearanceStep();
        break;
    case 3:
        content = _accountStep();
        break;
    // Takes step 4, the last one; _go() lets no higher number through.
    default:
        content = _readyStep();
        break;
    }
    // Centred, at most 520 wide, scrolling, with the page margin on both sides.
    QScrollArea *scroll = panel::transparentScrollArea();
    scroll->setObjectName(QStringLiteral("setup-step-%1").arg(index));
    auto *inner = new QWidget;
    auto *layout = new QVBoxLayout(inner);
    const int margin = int(AppSpace::marginForWidth(width()));
    layout->setContentsMargins(margin, 16, margin, 16);
    // The stretches above and below centre a short page vertically; when the content is taller
    // than the area they shrink to nothing and the page scrolls.
    layout->addStretch(1);
    layout->addWidget(shell_parts::centred(content, kMaxWidth));
    layout->addStretch(1);
    scroll->setWidget(inner);
    scroll->setWidgetResizable(true);
    // The titles are created in the large style and need correcting here, because changing the
    // step causes no resizeEvent() of the screen.
    styleTitles(inner, width());
    return scroll;
}

QWidget *SetupScreen::_heading(const QString &title, const QString &body)
{
    QVBoxLayout *l;
    QWidget *w = column(l, 12);
    auto *titleText = new AppText(title, AppType::display());
    titleText->setObjectName(QStringLiteral("setup-title"));
    l->addWidget(titleText);
    l->addWidget(secondary(body, AppType::bodyLarge()));
    return w;
}

QWidget *SetupScreen::_languageStep()
{
    QVBoxLayout *l;
    QWidget *w = column(l);
    l->addWidget(new Mark, 0, Qt::AlignHCenter);
    l->addSpacing(28);
    // The greeting is in both languages and is not translated, as the user has yet to choose one.
    auto *title = new shell_parts::PlainText(QStringLiteral("¡Hola! · Hello!"), AppType::display(), Qt::AlignHCenter);
    title->setObjectName(QStringLiteral("setup-title"));
    l->addWidget(title);
    l->addSpacing(8);
    l->addWidget(new shell_parts::PlainText(QStringLiteral("Elige tu idioma · Choose your language"),
                                            AppType::bodyLarge(), Qt::AlignHCenter, ColorRole::inkSoft));
    l->addSpacing(28);
    const struct {
        const char *code, *title, *subtitle;
    } languages[] = {
        {"es", "Español", "Mis apuntes, listos para estudiar"},
        {"en", "English", "My notes, ready to study"},
    };
    for (const auto &language : languages) {
        const QString code = QString::fromLatin1(language.code);
        auto *leading = new shell_parts::PlainText(code.toUpper(), AppType::titleMedium(), Qt::AlignHCenter,
                                                   ColorRole::accent);
        leading->setObjectName(QStringLiteral("setup-language-code"));
        // The object name carries the value after its prefix, as in "setup-language-es", and
        // _refreshChoices() compares that name with the setting. The code is captured by value
        // because the callback outlives the loop.
        auto *choice = new Choice(QStringLiteral("setup-language-") + code,
                                  app_language::appLanguage().value() == code, false, [this, code] { _language(code); },
                                  QString::fromUtf8(language.title), QString::fromUtf8(language.subtitle), leading);
        l->addWidget(choice);
        l->addSpacing(12);
    }
    return w;
}

QWidget *SetupScreen::_howStep()
{
    QVBoxLayout *l;
    QWidget *w = column(l);
    l->addWidget(_heading(QStringLiteral("Así funciona Velora"),
                          QStringLiteral("Tres pasos, a tu ritmo. Todo se guarda en este dispositivo.")));
    l->addSpacing(24);
    const struct {
        const char *icon, *title, *text;
    } cards[] = {
        {"edit", "Escribe o importa",
         "Toma apuntes a mano o trae tus PDF, presentaciones de PowerPoint, documentos de Word y fotos."},
        {"auto_awesome", "Prepara material con IA",
         "Resúmenes, cuestionarios, fichas y mapas mentales, con la página de donde sale cada idea."},
        {"event_repeat", "Repasa cada día",
         "Tus preguntas vuelven justo a tiempo para que no las olvides antes del examen."},
    };
    int n = 1;
    for (const auto &card : cards) {
        auto *row = new QWidget;
        auto *rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->setSpacing(16);
        auto *badge = new shell_parts::IconBadge(QString::fromLatin1(card.icon), 44);
        rl->addWidget(badge, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto *title = new NumberedTitle(n, QString::fromUtf8(card.title), AppType::titleMedium());
        texts->addWidget(title);
        texts->addWidget(secondary(QString::fromUtf8(card.text), AppType::bodySmall()));
        rl->addLayout(texts, 1);
        // The index runs from 0 while the number shown runs from 1, so card 1 starts without a
        // wait and the others follow.
        l->addWidget(new Staggered(n - 1, new AppCard(row)));
        l->addSpacing(12);
        ++n;
    }
    return w;
}

QWidget *SetupScreen::_appearanceStep()
{
    QVBoxLayout *l;
    QWidget *w = column(l);
    l->addWidget(_heading(QStringLiteral("¿Claro u oscuro?"),
                          QStringLiteral("El modo oscuro descansa la vista de noche. Puedes cambiarlo cuando "
                                         "quieras en Mi perfil.")));
    l->addSpacing(24);
    const struct {
        const char *value, *title, *subtitle;
        std::optional<bool> dark;
    } options[] = {
        {"light", "Claro", "Papel cálido, ideal de día", false},
        {"dark", "Oscuro", "Menos brillo para estudiar de noche", true},
        {"system", "Automático", "Sigue el modo de tu dispositivo", std::nullopt},
    };
    // The stored text is compared with each value; should it match none of the three, no card is
    // marked.
    const QString current = _controller.library().appAppearance;
    for (const auto &option : options) {
        const QString value = QString::fromLatin1(option.value);
        auto *choice = new Choice(QStringLiteral("setup-appearance-") + value, current == value, true,
                                  [this, value] { _appearance(value); }, QString::fromUtf8(option.title),
                                  QString::fromUtf8(option.subtitle), new ThemeSwatch(option.dark));
        l->addWidget(choice);
        l->addSpacing(12);
    }
    return w;
}

QWidget *SetupScreen::_accountStep()
{
    QVBoxLayout *l;
    QWidget *w = column(l);
    l->addWidget(_heading(QStringLiteral("Tu cuenta"),
                          QStringLiteral("Tus cuadernos funcionan sin cuenta. Para preparar material con IA "
                                         "necesitas una.")));
    l->addSpacing(24);
    auto *holder = new FormHolder;
    _accountHolder = holder;
    // Must be up to date before _accountForm(), which chooses between the two forms by it. The
    // form is set without a fade since the page around it is already sliding in.
    _signedIn = AccountService::instance().token().has_value();
    holder->setForm(_accountForm(), false);
    l->addWidget(holder);
    return w;
}

QWidget *SetupScreen::_accountForm()
{
    QVBoxLayout *l;
    QWidget *form = column(l, 12);
    _accountFormView = form;
    if (!_signedIn) {
        form->setObjectName(QStringLiteral("signed-out"));
        // The task is discarded, so the click handler returns without waiting for the sign-in;
        // _account() updates the page when it is over.
        auto *create = new AppButton(AppButton::Fields{QStringLiteral("Crear cuenta"), [this] { (void)_account(true); },
                                                       QStringLiteral("person_add_alt_1"), false,
                                                       AppButtonVariant::primary});
        create->setObjectName(QStringLiteral("setup-register"));
        l->addWidget(create);
        auto *login = new AppButton(AppButton::Fields{QStringLiteral("Ya tengo cuenta"), [this] { (void)_account(false); },
                                                      QStringLiteral("login"), false, AppButtonVariant::tonal});
        login->setObjectName(QStringLiteral("setup-login"));
        l->addWidget(login);
        // Goes straight to the closing page; the signed-out state holds up nothing in the setup.
        auto *skip = new AppButton(QStringLiteral("Ahora no"), [this] { _go(4); }, AppButtonVariant::ghost);
        skip->setObjectName(QStringLiteral("setup-skip-account"));
        l->addWidget(skip);
        l->addWidget(
            secondary(QStringLiteral("Podrás crearla después en Mi perfil, o cuando uses la IA por primera vez."),
                      AppType::labelMedium(), Qt::AlignHCenter));
        return form;
    }
    form->setObjectName(QStringLiteral("signed-in"));
    const auto &user = AccountService::instance().user();
    // Without a user, or with a name that is blank once trimmed, the greeting is "¡Listo!"; the
    // name "Ana" gives "¡Hola, Ana!".
    const QString name = user ? json_read::stringIfText(*user, "name").trimmed() : QString();
    const QString greeting = name.isEmpty() ? QStringLiteral("¡Listo!") : QStringLiteral("¡Hola, %1!").arg(name);
    l->addWidget(new HeroCard(greeting, QStringLiteral("Tu cuenta está lista."), {}));
    auto *next = new AppButton(AppButton::Fields{QStringLiteral("Continuar"), [this] { _go(4); },
                                                 QStringLiteral("arrow_forward"), false, AppButtonVariant::primary});
    next->setObjectName(QStringLiteral("setup-next"));
    l->addWidget(next);
    return form;
}

QWidget *SetupScreen::_readyStep()
{
    QVBoxLayout *l;
    QWidget *w = column(l);
    l->addWidget(new Done, 0, Qt::AlignHCenter);
    l->addSpacing(24);
    auto *title = new AppText(QStringLiteral("Todo listo"), AppType::display(), Qt::AlignHCenter);
    title->setObjectName(QStringLiteral("setup-title"));
    l->addWidget(title);
    l->addSpacing(12);
    l->addWidget(secondary(QStringLiteral("En un minuto te mostramos dónde está cada cosa: te señalamos cada botón "
                                          "y tú decides el ritmo."),
                           AppType::bodyLarge(), Qt::AlignHCenter));
    l->addSpacing(28);
    // Both buttons end the setup through _finish(); the argument only decides whether tours are
    // queued.
    auto *tour = new AppButton(AppButton::Fields{QStringLiteral("Empezar el recorrido"), [this] { (void)_finish(true); },
                                                 QStringLiteral("explore"), false, AppButtonVariant::primary});
    tour->setObjectName(QStringLiteral("setup-tour"));
    l->addWidget(tour);
    l->addSpacing(12);
    auto *explore = new AppButton(QStringLiteral("Explorar por mi cuenta"), [this] { (void)_finish(false); },
                                  AppButtonVariant::ghost);
    explore->setObjectName(QStringLiteral("setup-explore"));
    l->addWidget(explore);
    l->addSpacing(12);
    l->addWidget(secondary(QStringLiteral("Puedes ver el recorrido cuando quieras en Mi perfil."),
                           AppType::labelMedium(), Qt::AlignHCenter));
    return w;
}

void SetupScreen::_language(const QString &code)
{
    // The choice goes to the controller and to the live language, and the cards are refreshed last
    // because they read the live value.
    _controller.setAppLanguage(code);
    app_language::appLanguage().setValue(code);
    _refreshChoices();
}

void SetupScreen::_appearance(const QString &value)
{
    // The library keeps the choice as text, while the second call changes the look now on screen.
    // _refreshChoices() reads the library, so it must follow the change.
    _controller.changeOutsidePages([&](Library &library) { library.appAppearance = value; });
    appearance::appAppearance().setValue(appearance::modeFromText(value));
    _refreshChoices();
}

void SetupScreen::_refreshChoices()
{
    if (!_page)
        return;
    const QString language = app_language::appLanguage().value();
    const QString look = _controller.library().appAppearance;
    // The cards are updated in place and not rebuilt, so the change can animate and the card just
    // tapped is not destroyed under its own callback. A page without choices has nothing to go
    // through.
    for (auto *choice : _page->findChildren<Choice *>()) {
        const QString key = choice->objectName();
        if (key.startsWith(QLatin1String("setup-language-")))
            choice->setSelected(key == QLatin1String("setup-language-") + language);
        else if (key.startsWith(QLatin1String("setup-appearance-")))
            choice->setSelected(key == QLatin1String("setup-appearance-") + look);
    }
}

QCoro::Task<void> SetupScreen::_account(bool registerMode)
{
    QPointer<SetupScreen> self(this);
    // Copied into the coroutine because the screen, and _signIn with it, may be destroyed while
    // the sign-in is open. After the wait, self tells whether members may still be touched.
    SignIn signIn = _signIn;
    if (!signIn)
        co_return;
    co_await signIn(this, registerMode);
    if (!self)
        co_return;
    // Called even if the account's signal has already done so: a state still signed out then
    // changes nothing, and a signed-in one rebuilds the form without a fade.
    _accountChanged();
}

void SetupScreen::_accountChanged()
{
    const bool signedIn = AccountService::instance().token().has_value();
    const bool changed = signedIn != _signedIn;
    // Stored before _accountForm() runs, since that reads it, and stored on any step, even when no
    // account page exists to be updated.
    _signedIn = signedIn;
    // A new sign-in state cross-fades; a refreshed user updates the greeting.
    if (_accountHolder && (changed || signedIn))
        static_cast<FormHolder *>(_accountHolder.data())->setForm(_accountForm(), changed);
}

QCoro::Task<void> SetupScreen::_finish(bool startTour)
{
    // Taken out of the members first, because the screen may be gone by the time flush()
    // completes; nothing after the wait touches this.
    NotesController &controller = _controller;
    std::function<void()> onDone = _onDone;
    // All marks of a finished setup go in with one change. The running version counts as seen, so
    // its release notes are not pending for a new user, and tours left from before are cleared
    // even when none is started.
    controller.changeOutsidePages([startTour](Library &library) {
        library.setupDone = true;
        library.seenReleaseNotes = app_version::text();
        library.pendingTours.clear();
        if (startTour)
            library.pendingTours = {QStringLiteral("library"), QStringLiteral("editor"), QStringLiteral("study"),
                                    QStringLiteral("reading")};
    });
    // The library is flushed before onDone runs, so whatever takes over from the screen starts
    // after the finished setup has been handed to storage.
    co_await controller.flush();
    if (onDone)
        onDone();
}
