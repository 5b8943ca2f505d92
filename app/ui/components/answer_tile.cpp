/*
 * Builds a quiz option from nested widgets: the tile, which carries the reveal motion, a Pressable
 * that takes the taps, and a face that paints. The face keeps just its text block and asks the
 * tile for colours, icon, opacity and minimum height whenever it measures or paints. New fields go
 * through sync(), which hands them to the Pressable and the face, updates the reveal and fades the
 * opacity with a separate animation.
 */
#include "ui/components/answer_tile.h"

#include "ui/app_motion.h"
#include "ui/app_space.h"
#include "ui/app_type.h"
#include "ui/components/answer_reveal.h"
#include "ui/components/pressable.h"
#include "ui/icons.h"
#include "ui/text_block.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <array>
#include <cmath>
#include <numbers>

namespace {
// Opaque colours as 0xAARRGGBB, the order QColor::fromRgba reads. The position is the slot, which
// also picks the shape, so reordering changes which colour goes with which shape.
constexpr std::array<quint32, 4> kAnswerColors{0xFFB5553A, 0xFF3F5F99, 0xFF926316, 0xFF1F7A5C};
constexpr int kPadding = 12, kShape = 20, kGap = 8, kIcon = 24;

// Maps any index to 0..3, negative ones included: -1 % 4 is -1 in C++, and adding 4 before the
// second modulo gives 3.
int slot(int index) { return ((index % 4) + 4) % 4; }
} // namespace

// The painted tile inside the tile's Pressable.
class AnswerFace : public KitWidget {
public:
    explicit AnswerFace(AnswerTile *owner) : _owner(owner)
    {
        // Mouse events pass through to the Pressable underneath, which would otherwise not receive
        // them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
        _text.setStyle(AppType::titleMedium());
    }

    void setText(const QString &text)
    {
        _text.setText(text);
        updateGeometry();
        update();
    }

    // The width left for the text beside the shape and, once there is one, the status icon. For w
    // = 300 that is 300 - 24 - 20 - 8 = 248, or 216 with an icon. At least 1, so that a very
    // narrow tile still gives the text a positive width. Measuring and painting both use it, which
    // keeps their line breaks the same.
    qreal textWidth(qreal w) const
    {
        const qreal icon = _owner->statusIcon().isEmpty() ? 0 : kGap + kIcon;
        return std::max<qreal>(1, w - 2 * kPadding - kShape - kGap - icon);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        return std::max(_owner->minimumTileHeight(),
                        int(std::ceil(2 * kPadding + std::max<qreal>(kIcon, _text.heightForWidth(textWidth(w))))));
    }
    // Counts the icon's space even when no icon shows, so the preferred width stays the same when
    // the answer is revealed.
    QSize sizeHint() const override
    {
        const int w = int(std::ceil(2 * kPadding + kShape + kGap + _text.naturalWidth() + kGap + kIcon));
        return QSize(w, heightForWidth(w));
    }
    QSize minimumSizeHint() const override { return QSize(2 * kPadding + kShape + kGap + 40, _owner->minimumTileHeight()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(_owner->_opacity);
        const qreal bw = _owner->borderWidth();
        // The pen is centred on the path, so insetting by half its width keeps the whole border
        // inside the widget: 1.5 on each side for a width of 3.
        const QRectF box = QRectF(rect()).adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);
        QPainterPath path;
        path.addRoundedRect(box, AnswerTile::radius, AnswerTile::radius);
        p.fillPath(path, _owner->fillColor());
        p.setPen(QPen(_owner->borderColor(), bw));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);

        const QColor ink = _owner->contentColor();
        const QRectF inner = QRectF(rect()).adjusted(kPadding, kPadding, -kPadding, -kPadding);
        const qreal cy = inner.center().y();
        const QRectF shape(inner.left(), cy - kShape / 2.0, kShape, kShape);
        p.fillPath(AnswerTile::shapePath(_owner->fields().index, shape),
                   _owner->fields().lightSurface ? AnswerTile::answerColor(_owner->fields().index) : QColor(Qt::white));
        const qreal tx = shape.right() + kGap;
        const qreal tw = textWidth(width());
        const qreal th = _text.heightForWidth(tw);
        _text.paint(p, QRectF(tx, cy - th / 2, tw, th), ink);
        const QString icon = _owner->statusIcon();
        if (!icon.isEmpty())
            icons::paint(p, QRectF(inner.right() - kIcon, cy - kIcon / 2.0, kIcon, kIcon), icon, kIcon, ink);
    }

private:
    AnswerTile *_owner;
    TextBlock _text;
};

QColor AnswerTile::answerColor(int index) { return QColor::fromRgba(kAnswerColors[slot(index)]); }

// Polygon corners lie on a circle around the centre, starting at the top (-π/2). Slots 0 and 1 use
// 3 and 4 corners; slot 3 uses 8, with every odd one pulled in to 0.4 r, so r = 10 alternates
// between 10 and 4 and makes a star. The radius comes from the width alone, so the area should be
// square.
QPainterPath AnswerTile::shapePath(int index, const QRectF &area)
{
    const qreal r = area.width() / 2;
    const QPointF c = area.center();
    QPainterPath path;
    const int s = slot(index);
    if (s == 2) {
        path.addEllipse(c, r, r);
        return path;
    }
    const int k = s == 0 ? 3 : s == 1 ? 4 : 8;
    for (int j = 0; j < k; ++j) {
        const qreal a = 2 * std::numbers::pi * j / k - std::numbers::pi / 2;
        const qreal d = (s == 3 && j % 2 == 1) ? 0.4 * r : r;
        const QPointF pt = c + QPointF(std::cos(a), std::sin(a)) * d;
        if (j == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.closeSubpath();
    return path;
}

qreal AnswerTile::targetOpacity(bool revealed, bool correct, bool selected)
{
    return revealed && !correct && !selected ? fadedOpacity : 1;
}

// The base is initialised before _fields, so the flags are read before the move empties the
// struct. The base also takes the new Pressable as its child, which is why the cast of child()
// below is valid.
AnswerTile::AnswerTile(Fields fields, QWidget *parent)
    : AnswerReveal(new Pressable, fields.revealed, fields.correct, fields.selected, parent), _fields(std::move(fields))
{
    _press = static_cast<Pressable *>(child());
    _face = new AnswerFace(this);
    _press->setChild(_face);
    _press->setPressedScale(Pressable::tileScale);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    _opacity = targetOpacity(_fields.revealed, _fields.correct, _fields.selected);
    sync(false);
}

void AnswerTile::setFields(Fields fields)
{
    _fields = std::move(fields);
    sync(true);
}

// Brings every part in line with _fields. The constructor passes false to take the target opacity
// at once; setFields passes true to fade to it.
void AnswerTile::sync(bool animateOpacity)
{
    _press->setOnTap(_fields.onTap);
    _press->setSemanticSelected(_fields.selected);
    _face->setText(_fields.text);
    setState(_fields.revealed, _fields.correct, _fields.selected);
    const qreal target = targetOpacity(_fields.revealed, _fields.correct, _fields.selected);
    // A fade that has ended also stays in _fade until the next call, so this clears both running
    // and finished ones. Stopping it first keeps the old animation from writing _opacity against
    // the new one.
    if (_fade) {
        _fade->stop();
        _fade->deleteLater();
        _fade = nullptr;
    }
    const int ms = animateOpacity ? AppMotion::duration(this) : 0;
    // A new fade starts from the current _opacity, so interrupting one halfway causes no jump.
    // With a duration of 0 the value is set directly.
    if (ms == 0 || target == _opacity) {
        _opacity = target;
    } else {
        _fade = new QVariantAnimation(this);
        _fade->setStartValue(_opacity);
        _fade->setEndValue(target);
        _fade->setDuration(ms);
        connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            _opacity = v.toReal();
            _face->update();
        });
        _fade->start();
    }
    retranslate();
    _face->update();
}

QColor AnswerTile::fillColor() const { return _fields.lightSurface ? colors().surface : answerColor(_fields.index); }

QColor AnswerTile::contentColor() const { return _fields.lightSurface ? colors().ink : QColor(Qt::white); }

// Without a selection, a coloured tile's border has the fill's own colour and cannot be seen.
QColor AnswerTile::borderColor() const
{
    if (_fields.selected)
        return _fields.lightSurface ? colors().accent : QColor(Qt::white);
    return _fields.lightSurface ? colors().line : answerColor(_fields.index);
}

qreal AnswerTile::borderWidth() const { return _fields.selected ? 3 : 1; }

QString AnswerTile::statusIcon() const
{
    if (!_fields.revealed)
        return QString();
    // Tested before selected, so a chosen correct option gets the check and not the cross.
    if (_fields.correct)
        return QStringLiteral("check_circle");
    if (_fields.selected)
        return QStringLiteral("cancel");
    return QString();
}

int AnswerTile::minimumTileHeight() const { return AppSpace::isCompact(this) ? 88 : 120; }

QString AnswerTile::semanticLabel() const { return _press->semanticLabel(); }

// Rebuilds the label, for example "2. Madrid · Correcto" for index 1. The number uses the plain
// index, without the modulo of colour and shape, and only the verdict is translated. A revealed
// wrong option is read as wrong even if it was not chosen and shows no icon.
void AnswerTile::retranslate()
{
    QString label = QString::number(_fields.index + 1) + QStringLiteral(". ") + _fields.text;
    if (_fields.revealed)
        label += QStringLiteral(" · ") +
                 translate(_fields.correct ? QStringLiteral("Correcto") : QStringLiteral("Incorrecto"));
    _press->setSemanticLabel(label);
}

void AnswerTile::showEvent(QShowEvent *e)
{
    AnswerReveal::showEvent(e);
    // The minimum height follows the window's width.
    if (window() != _watchedWindow) {
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = window();
        _watchedWindow->installEventFilter(this);
    }
    _face->updateGeometry();
}

bool AnswerTile::eventFilter(QObject *obj, QEvent *e)
{
    // A resize can cross the compact limit and change the minimum height without the tile itself
    // being resized, so the layout has to ask again.
    if (obj == _watchedWindow && e->type() == QEvent::Resize)
        _face->updateGeometry();
    return AnswerReveal::eventFilter(obj, e);
}
