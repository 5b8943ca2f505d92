#include "ui/app_type.h"
#include "ui/text_block.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The lines a paragraph takes when laid out at that width, with nothing kept.
int laidOutLines(const QString &text, const TextStyle &style, qreal width)
{
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flat, style.font);
    QTextOption opt(Qt::AlignLeft);
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    int lines = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return std::max(1, lines);
}

// Line counts are kept for a few widths and, well past the widest line, taken
// from the unwrapped layout: each must be what laying the text out at that
// width gives, at the edges of the widest line too, asked in any order.
TEST(TextBlockTest, LineCountsAreTheLayoutsAtEveryWidth)
{
    TextStyle italic = AppType::bodySmall();
    italic.font.setItalic(true);
    const std::vector<std::pair<QString, TextStyle>> texts = {
        {QString(), AppType::bodyMedium()},
        {QStringLiteral("Célula"), AppType::title()},
        {QStringLiteral("La mitocondria produce energía.   "), AppType::bodyMedium()},
        {QStringLiteral("«Una cita en cursiva que termina en f»"), italic},
        {QStringLiteral("Primera línea\nSegunda línea más larga\n"), AppType::bodyMedium()},
        {QStringLiteral("Supercalifragilisticoespialidoso"), AppType::labelLarge()},
        {QStringLiteral("La fotosíntesis convierte la luz en energía química que la planta guarda en azúcares; "
                        "la respiración celular la libera de nuevo en las mitocondrias."),
         AppType::bodyMedium()},
        {QStringLiteral("الخلية هي الوحدة الأساسية للحياة"), AppType::bodyMedium()},
    };
    for (const auto &[text, style] : texts) {
        SCOPED_TRACE(text.toStdString());
        TextBlock probe(text, style);
        const qreal natural = probe.naturalWidth();
        const qreal slack = QFontMetricsF(style.font).height();
        std::vector<qreal> widths = {1, 12, 80, 1e5};
        for (qreal edge : {natural, natural + slack})
            for (qreal d : {-2.0, -1.0, -0.5, 0.0, 0.5, 1.0, 2.0})
                if (edge + d > 0)
                    widths.push_back(std::floor(edge + d));
        TextBlock kept(text, style);
        for (auto it = widths.rbegin(); it != widths.rend(); ++it)
            EXPECT_EQ(kept.lineCountForWidth(*it), laidOutLines(text, style, *it)) << "width " << *it;
        for (qreal w : widths) {
            const int expected = laidOutLines(text, style, w);
            EXPECT_EQ(kept.lineCountForWidth(w), expected) << "width " << w;
            EXPECT_EQ(TextBlock(text, style).lineCountForWidth(w), expected) << "width " << w;
        }
    }
}

} // namespace
