/*
 * Implements the pill button as a Pressable with a painted face inside. The button owns the
 * fields, and the face reads them when it measures and paints; only the translated label is copied
 * into the face. Setters change one field and then call sync(), or retranslate() for the label,
 * which updates the tap handler, the semantic label and the face as needed. While the button is
 * busy, a timer in the face drives the spinner.
 */
#include "ui/components/app_button.h"

#include "app_language.h"
#include "ui/app_type.h"
#include "ui/icons.h"
#include "ui/spinner.h"
#include "ui/text_block.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace {
constexpr int kPadX = 24, kPadY = 12, kIcon = 18, kGap = 8, kMinHeight = 48;

struct VariantColors {
    QColor fill, text;
};

VariantColors variantColors(const AppColors &c, AppButtonVariant v)
{
    switch (v) {
    case AppButtonVariant::primary:
        return {c.accent, c.onAccent};
    case AppButtonVariant::tonal:
        return {c.accentSoft, c.accent};
    case AppButtonVariant::ghost:
        return {Qt::transparent, c.accent};
    case AppButtonVariant::danger:
        return {c.danger, c.onAccent};
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new variant is not handled.
    return {c.accent, c.onAccent};
}
} // namespace

// The painted pill inside the button's Pressable.
class ButtonFace : public KitWidget {
public:
    explicit ButtonFace(AppButton *owner) : KitWidget(owner), _owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
        _text.setStyle(AppType::labelLarge());
        _text.setAlignment(Qt::AlignHCenter);
        // Each tick only asks for a repaint; the spinner's phase comes from _clock, so late or
        // dropped ticks do not slow it down.
        connect(&_tick, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    }

    void setLabel(const QString &shown)
    {
        _text.setText(shown);
        updateGeometry();
        update();
    }

    // The clock starts only on the change to busy. A later sync while still busy, for example
    // after a new icon, leaves the spinner's phase alone.
    void sync()
    {
        const bool spin = _owner->isBusy();
        if (spin && !_tick.isActive()) {
            _clock.start();
            _tick.start(spinner::frameMs);
        } else if (!spin) {
            _tick.stop();
        }
        updateGeometry();
        update();
    }

    qreal iconPart() const { return _owner->fields().icon.isEmpty() ? 0 : kIcon + kGap; }

    QSize sizeHint() const override
    {
        const int w = int(std::ceil(2 * kPadX + iconPart() + _text.naturalWidth()));
        return QSize(w, heightForWidth(w));
    }
    QSize minimumSizeHint() const override { return QSize(int(2 * kPadX + iconPart()) + 24, kMinHeight); }
    bool hasHeightForWidth() const override { return true; }
    // Wraps the text at the width paintEvent will use, so both agree on the number of lines. With
    // w = 200 and an icon, the text gets at most 200 - 48 - 26 = 126. The result does not go below
    // kMinHeight.
    int heightForWidth(int w) const override
    {
        const qreal textW = std::max<qreal>(1, w - 2 * kPadX - iconPart());
        return std::max(kMinHeight, int(std::ceil(2 * kPadY + _text.heightForWidth(std::min(textW, _text.naturalWidth())))));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppButton::Fields &f = _owner->fields();
        const VariantColors vc = variantColors(colors(), f.variant);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if ((!f.onPressed || !isEnabled()) && !f.busy)
            p.setOpacity(0.45); // the disabled look, also when the button or a parent is disabled
        const QRectF r = rect();
        // The ghost variant has a transparent fill and skips the pill.
        if (vc.fill.alpha() > 0) {
            QPainterPath pill;
            pill.addRoundedRect(r, r.height() / 2, r.height() / 2);
            p.fillPath(pill, vc.fill);
        }
        // Content row, centred and as narrow as its content.
        const qreal avail = std::max<qreal>(1, r.width() - 2 * kPadX - iconPart());
        const qreal textW = std::min(avail, _text.naturalWidth());
        const qreal textH = _text.heightForWidth(textW);
        const qreal rowW = iconPart() + textW;
        // Centres icon and text as one group: in a width of 200, a text 60 wide without an icon
        // starts at x = 70.
        const qreal x = r.left() + (r.width() - rowW) / 2;
        const qreal cy = r.center().y();
        // The zero opacity must end with the row. Without save and restore the spinner painted
        // afterwards would be invisible too.
        p.save();
        if (f.busy)
            p.setOpacity(0); // keeps the button's width; the spinner shows instead
        if (!f.icon.isEmpty())
            icons::paint(p, QRectF(x, cy - kIcon / 2.0, kIcon, kIcon), f.icon, kIcon, vc.text);
        _text.paint(p, QRectF(x + iconPart(), cy - textH / 2, textW, textH), vc.text);
        p.restore();
        if (f.busy)
            spinner::paint(p, QRectF(r.center() - QPointF(9, 9), QSizeF(18, 18)), vc.text, 2, _clock.elapsed());
    }

private:
    AppButton *_owner;
    TextBlock _text;
    QTimer _tick;
    QElapsedTimer _clock;
};

// The base gets no child at first, because the face needs this button as its owner. The face must
// exist before retranslate() and sync(), which both use it.
AppButton::AppButton(Fields fields, QWidget *parent) : Pressable(nullptr, parent), _fields(std::move(fields))
{
    _face = new ButtonFace(this);
    setChild(_face);
    setPressedScale(buttonScale);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    retranslate();
    sync();
}

AppButton::AppButton(const QString &label, std::function<void()> onPressed, AppButtonVariant variant,
                     QWidget *parent)
    : AppButton(Fields{label, std::move(onPressed), QString(), false, variant}, parent)
{
}

QString AppButton::shownLabel() const { return app_language::translate(_fields.label); }

// Also runs for a new label, so the painted text and the one for screen readers change together.
void AppButton::retranslate()
{
    const QString shown = translate(_fields.label);
    _face->setLabel(shown);
    setSemanticLabel(shown);
}

// Applies everything that depends on the fields apart from the label. The hover tint follows the
// text colour of variantColors(): onAccent for primary and danger, accent for tonal and ghost.
void AppButton::sync()
{
    const bool filled = _fields.variant == AppButtonVariant::primary || _fields.variant == AppButtonVariant::danger;
    setHoverTint(filled ? ColorRole::onAccent : ColorRole::accent);
    if (isActive()) {
        // A copy, so that _fields keeps the handler while the button is busy and the next sync can
        // install it again.
        std::function<void()> press = _fields.onPressed;
        setOnTap(press);
    } else {
        setOnTap({});
    }
    _face->sync();
}

void AppButton::setLabel(const QString &label)
{
    _fields.label = label;
    retranslate();
}

void AppButton::setOnPressed(std::function<void()> onPressed)
{
    _fields.onPressed = std::move(onPressed);
    sync();
}

// An icon adds 26 to the content width when there was none, so the face has to renew its geometry,
// which sync() makes it do.
void AppButton::setIcon(const QString &icon)
{
    _fields.icon = icon;
    sync();
}

void AppButton::setBusy(bool busy)
{
    _fields.busy = busy;
    sync();
}

void AppButton::setVariant(AppButtonVariant variant)
{
    _fields.variant = variant;
    sync();
}
