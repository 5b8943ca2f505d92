#include "math/formula_corpus.h"
#include "math/math_table.h"
#include "math/tex.h"
#include "math/tex_layout.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

const tex::MathFont &font() { return tex::MathFont::instance(); }

TEST(TexLayout, ProbeSheet)
{
    ASSERT_TRUE(font().isValid());
    const QStringList corpus = formulaCorpus();
    QImage img(1400, 62 * 100, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    qreal y = 40;
    int col = 0;
    for (const QString &f : corpus) {
        for (bool display : {false, true}) {
            const tex::Layout l = tex::typesetWith(font(), f, display, 18);
            EXPECT_TRUE(l.ok) << f.toStdString() << " " << l.error.toStdString();
            l.paint(p, QPointF(20 + col * 700 + (display ? 330 : 0), y), Qt::black);
        }
        if (++col == 2) {
            col = 0;
            y += 62;
        }
    }
    p.end();
    QDir().mkpath(QStringLiteral(VELORA_TEST_BUILD_DIR "/screenshots/math-text"));
    for (int i = 0; i * 800 < img.height(); ++i)
        img.copy(0, i * 800, 1400, 800).save(QStringLiteral(VELORA_TEST_BUILD_DIR "/screenshots/math-text/probe%1.png").arg(i));
}

} // namespace
namespace {
TEST(TexLayout, ProbePrime)
{
    for (char32_t c : {char32_t(0x2032), char32_t(0x2033), char32_t('x'), char32_t(0x1D465), char32_t(0x20D7), char32_t(0x302), char32_t(0x304), char32_t(0x307), char32_t(0x2218), char32_t(0xB0)}) {
        const quint32 g = font().glyph(c);
        const auto &m = font().metrics(g);
        printf("%x g=%u adv=%.0f l=%.0f r=%.0f h=%.0f d=%.0f\n", unsigned(c), g, m.advance, m.left, m.right, m.height, m.depth);
    }
    printf("axis %d accentbase %d sup %d\n", font().table()[math_table::AxisHeight], font().table()[math_table::AccentBaseHeight], font().table()[math_table::SuperscriptShiftUp]);
}
}
