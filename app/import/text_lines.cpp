/*
 * Breaks a layout's text into lines stacked from the top and records each line's height and first
 * character, so a caller can split the text between pages. layOutLines needs a block whose layout
 * is already set, and appends to its vectors, so the block must be fresh.
 */
#include "import/text_lines.h"

#include <QFont>
#include <QRawFont>
#include <QString>
#include <QTextLayout>

#include <algorithm>

namespace text_lines {

QImage metricsDevice()
{
    QImage device(1, 1, QImage::Format_RGB32);
    device.setDotsPerMeterX(dotsPerMeter72);
    device.setDotsPerMeterY(dotsPerMeter72);
    return device;
}

QString drawableLabel(const QString &label, const QFont &font)
{
    const QRawFont face = QRawFont::fromFont(font);
    for (const char32_t c : label.toUcs4())
        if (!QChar::isSpace(c) && !face.supportsCharacter(c))
            return QStringLiteral("•");
    return label;
}

// Defined here because the header only declares QTextLayout, and unique_ptr needs the complete
// type to delete it.
TextBlock::TextBlock() = default;
TextBlock::TextBlock(TextBlock &&) noexcept = default;
TextBlock &TextBlock::operator=(TextBlock &&) noexcept = default;
TextBlock::~TextBlock() = default;

void layOutLines(TextBlock &block, const std::vector<Span> &spans, double maxWidth, double firstIndent)
{
    QTextLayout &layout = *block.layout;
    layout.beginLayout();
    double top = 0;
    bool firstLine = true;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        const double indent = firstLine ? firstIndent : 0;
        line.setLineWidth(std::max(maxWidth - indent, 1.0));
        const int from = line.textStart();
        // An empty line counts as one character, or a span starting there would not meet it.
        const int to = from + std::max(line.textLength(), 1);
        double height = 0;
        for (const Span &span : spans)
            if (span.start < to && span.end > from)
                height = std::max(height, span.lineHeight);
        if (height <= 0)
            height = spans.empty() ? line.height() : spans.front().lineHeight;
        const double ascent = line.ascent();
        const double descent = line.descent();
        // With ascent 9, descent 3 and height 20 the baseline is 15, so the line moves down 6: of
        // 8 spare pixels, 6 go above and 2 below.
        const double baseline = ascent + descent > 0 ? ascent / (ascent + descent) * height : height;
        line.setPosition(QPointF(indent, top + baseline - ascent));
        block.lineHeights.push_back(height);
        block.lineStarts.push_back(from);
        top += height;
        firstLine = false;
    }
    layout.endLayout();
    block.height = top;
}

} // namespace text_lines
