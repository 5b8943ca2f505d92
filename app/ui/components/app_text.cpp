/*
 * Draws one translated string, either wrapped at the widget's width or squeezed onto a single
 * line. The setters keep the source text and the look and push the result into one TextBlock, from
 * which both the size hints and the painting are taken. A change of wording goes through
 * retranslate(), which translates, upper-cases and refreshes the block. In one-line mode fitted()
 * picks the font size and the cut for a width; painting and the paintedText() and paintedStyle()
 * getters share it, so they agree.
 */
#include "ui/components/app_text.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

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
    // Alignment moves the text inside the widget without changing its size, so a repaint is enough
    // here.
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

void AppText::setOneLine(int minPixelSize)
{
    // A negative size counts as 0, which means wrapping. The height-for-width flag below has to
    // follow the mode: a wrapped text gets taller as it narrows, a single line does not.
    _oneLineMin = std::max(0, minPixelSize);
    QSizePolicy sp = sizePolicy();
    sp.setHeightForWidth(_oneLineMin == 0);
    setSizePolicy(sp);
    updateGeometry();
    update();
}

std::pair<QString, TextStyle> AppText::fitted(int w) const
{
    TextStyle style = _block.style();
    QString text = _block.text();
    if (_oneLineMin == 0 || w <= 0 || _block.naturalWidth() <= w)
        return {text, style};
    const auto widthIn = [&text](const TextStyle &s) { return TextBlock(text, s).naturalWidth(); };
    const int px = style.font.pixelSize();
    if (px > _oneLineMin) {
        // Scales the font by the ratio of the widths: 20 px with a natural width of 200 in a width
        // of 150 gives 15 px, but never less than the minimum.
        style.font.setPixelSize(std::max(_oneLineMin, int(std::floor(px * w / _block.naturalWidth()))));
        // Rounding can leave the shrunk line a pixel too wide.
        while (style.font.pixelSize() > _oneLineMin && widthIn(style) > w)
            style.font.setPixelSize(style.font.pixelSize() - 1);
    }
    // Still too wide at the minimum size, or the font was no larger than that to begin with: the
    // text itself is cut.
    if (widthIn(style) > w)
        text = QFontMetricsF(style.font).elidedText(text, Qt::ElideRight, w);
    return {text, style};
}

QString AppText::paintedText() const { return fitted(width()).first; }
TextStyle AppText::paintedStyle() const { return fitted(width()).second; }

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
    // Rounded up, since losing a fraction of a pixel could push the last word onto a second line.
    const int w = int(std::ceil(_block.naturalWidth()));
    return QSize(w, heightForWidth(w));
}

QSize AppText::minimumSizeHint() const
{
    // One line: layouts ask heightForWidth for the height at their width.
    const int w = std::min(int(std::ceil(_block.naturalWidth())), 40);
    // The huge width rules out wrapping, which leaves the height of a single line.
    return QSize(w, int(std::ceil(_block.heightForWidth(1e6))));
}

int AppText::heightForWidth(int w) const
{
    if (_oneLineMin > 0)
        return int(std::ceil(_block.heightForWidth(1e6)));
    return int(std::ceil(_block.heightForWidth(std::max(1, w))));
}

void AppText::paintEvent(QPaintEvent *)
{
    if (_opacity <= 0)
        return;
    QPainter p(this);
    p.setOpacity(_opacity);
    const QColor c = (_style && _style->color.isValid()) ? _style->color : colors().role(_role);
    if (_oneLineMin == 0) {
        _block.paint(p, QRectF(rect()), c);
        return;
    }
    // Laid out wider than the line so that a glyph's overhang never wraps it,
    // and placed by the alignment by hand.
    const auto [text, style] = fitted(width());
    const TextBlock line(text, style);
    const qreal w = line.naturalWidth();
    qreal x = 0;
    if (_align & Qt::AlignHCenter)
        x = (width() - w) / 2;
    else if (_align & Qt::AlignRight)
        x = width() - w;
    // The shrunk font keeps the style's line height, centred on it as before.
    line.paint(p, QRectF(x, 0, w + style.font.pixelSize(), height()), c);
}
