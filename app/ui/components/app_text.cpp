#include "ui/components/app_text.h"

#include <QPainter>

#include <cmath>

AppText::AppText(const QString &text, std::optional<TextStyle> style, std::optional<Qt::Alignment> textAlign,
                 QWidget *parent)
    : KitWidget(parent), _text(text)
{
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    setStyle(std::move(style));
    setTextAlign(textAlign);
    retranslate();
}

void AppText::setText(const QString &text)
{
    _text = text;
    retranslate();
}

void AppText::setStyle(std::optional<TextStyle> style)
{
    _style = std::move(style);
    _block.setStyle(_style ? *_style : AppType::bodyMedium());
    updateGeometry();
    update();
}

void AppText::setTextAlign(std::optional<Qt::Alignment> align)
{
    _align = align.value_or(Qt::AlignLeft);
    _block.setAlignment(_align);
    update();
}

void AppText::setColorRole(ColorRole role)
{
    _role = role;
    update();
}

void AppText::setUpperCase(bool upper)
{
    _upper = upper;
    retranslate();
}

void AppText::setOpacity(qreal opacity)
{
    _opacity = opacity;
    update();
}

void AppText::retranslate()
{
    QString shown = translate(_text);
    if (_upper)
        shown = shown.toUpper();
    _block.setText(shown);
    setAccessibleName(shown);
    updateGeometry();
    update();
}

QSize AppText::sizeHint() const
{
    const int w = int(std::ceil(_block.naturalWidth()));
    return QSize(w, heightForWidth(w));
}

QSize AppText::minimumSizeHint() const
{
    // One line: layouts ask heightForWidth for the height at their width.
    const int w = std::min(int(std::ceil(_block.naturalWidth())), 40);
    return QSize(w, int(std::ceil(_block.heightForWidth(1e6))));
}

int AppText::heightForWidth(int w) const { return int(std::ceil(_block.heightForWidth(std::max(1, w)))); }

void AppText::paintEvent(QPaintEvent *)
{
    if (_opacity <= 0)
        return;
    QPainter p(this);
    p.setOpacity(_opacity);
    const QColor c = (_style && _style->color.isValid()) ? _style->color : colors().role(_role);
    _block.paint(p, QRectF(rect()), c);
}
