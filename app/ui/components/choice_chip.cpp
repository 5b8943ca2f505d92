/*
 * Shows a choice whose state lives outside the chip, behind the selected callback. sync() reads
 * that callback, builds the translated label and sets the chip's width, then has ChipFace repaint
 * from the owner's fields. The state is read in sync() alone, so whoever changes the choice has to
 * call it for the chip to follow. A look changes colours but not the size.
 */
#include "ui/components/choice_chip.h"

#include "ui/accent_area.h"
#include "ui/app_type.h"
#include "ui/icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
constexpr int kIcon = 18;
constexpr int kPad = 12;     // label to border without an icon
constexpr int kIconPad = 8;  // icon to border
constexpr int kIconGap = 6;  // icon to label
} // namespace

// Stays outside the unnamed namespace because the header's friend declaration names a class of the
// global one; inside, it would be another class without access to the chip's private fields.
class ChipFace : public KitWidget {
public:
    // Mouse events pass through the face to the chip beneath, which handles the press.
    explicit ChipFace(ChoiceChip *owner) : _owner(owner) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = colors();
        const bool on = _owner->_on;
        // Outline, fill, and the ink of the icon and label.
        QColor border = on ? c.accentSoft : c.lineStrong;
        // An invalid colour stands for no fill and is tested before the path is filled.
        QColor fill = on ? c.accentSoft : QColor();
        QColor ink = on ? c.accent : c.ink;
        QColor iconInk = on ? c.accent : c.inkSoft;
        if (_owner->_look == ChipLook::onAccentArea) {
            const AccentArea area = accent_area::of(this);
            border = area.ink;
            if (!on)
                border.setAlphaF(0.6);
            fill = on ? area.ink : QColor();
            // Chosen, the area's two colours change places: its ink fills the chip and its fill
            // colours the label.
            ink = iconInk = on ? area.fill : area.ink;
        } else if (_owner->_look == ChipLook::accentToggle) {
            border = on ? c.accent : c.lineStrong;
            fill = on ? c.accent : QColor();
            ink = iconInk = on ? c.onAccent : c.accent;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        QPainterPath chip;
        // Half a pixel in on each side, the 1 wide outline covers whole pixels and is not cut at
        // the widget's edge.
        chip.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        if (fill.isValid())
            p.fillPath(chip, fill);
        p.setPen(QPen(border, 1));
        p.drawPath(chip);
        const QString icon = on && _owner->_checkMark ? QStringLiteral("check") : _owner->_icon;
        qreal x = kPad;
        if (!icon.isEmpty()) {
            icons::paint(p, QRectF(kIconPad, (r.height() - kIcon) / 2, kIcon, kIcon), icon, kIcon, iconInk);
            // The label starts at 8 + 18 + 6 = 32 after an icon, and at 12 without one.
            x = kIconPad + kIcon + kIconGap;
        }
        const qreal lh = _owner->_block.style().lineHeight;
        _owner->_block.paint(p, QRectF(x, (r.height() - lh) / 2, _owner->_block.naturalWidth() + 1, lh), ink);
    }

private:
    ChoiceChip *_owner;
};

ChoiceChip::ChoiceChip(const QString &label, std::function<bool()> selected, std::function<void()> onTap,
                       const QString &icon, const QString &suffix, QWidget *parent)
    : Pressable(nullptr, parent), _label(label), _icon(icon), _suffix(suffix), _selected(std::move(selected))
{
    _block.setStyle(AppType::labelLarge());
    // The face must exist before sync(), which calls update() on it, just as the block needs its
    // style before it is measured.
    _face = new ChipFace(this);
    setChild(_face);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setHoverTint(ColorRole::ink, 8);
    setOnTap(std::move(onTap));
    sync();
}

void ChoiceChip::setCheckMark(bool shown)
{
    _checkMark = shown;
    sync();
}

void ChoiceChip::setLook(ChipLook look)
{
    _look = look;
    themeChanged();
}

void ChoiceChip::themeChanged()
{
    setHoverTint(_look == ChipLook::onAccentArea ? accent_area::inkRole(this)
                 : _look == ChipLook::accentToggle ? ColorRole::accent
                                                   : ColorRole::ink,
                 8);
    _face->update();
}

void ChoiceChip::sync()
{
    _block.setText(translate(_label) + _suffix);
    // Without a callback the chip counts as not chosen.
    _on = _selected && _selected();
    // Must agree with the icon choice in ChipFace::paintEvent(), or the label would not fit the
    // width. A label 50.3 wide gives 51 + 12 + 12 = 75 without an icon and 51 + 12 + 32 = 95 with
    // one, so a chip without an icon grows by 20 when its check mark appears.
    const bool leading = (_on && _checkMark) || !_icon.isEmpty();
    const int w = int(std::ceil(_block.naturalWidth())) + kPad + (leading ? kIconPad + kIcon + kIconGap : kPad);
    setFixedSize(w, height);
    setSemanticLabel(_block.text());
    setSemanticSelected(_on);
    _face->update();
}
