#pragma once

// Real PDF files made by tests: one big word on each page, in black on a
// transparent page, at the page sizes given.

#include <QByteArray>
#include <QFont>
#include <QList>
#include <QMarginsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSizeF>
#include <QString>

#include <algorithm>
#include <vector>

namespace test_pdfs {

struct PdfPage {
    QSizeF points;
    QString word;
};

inline QString makePdf(const QString &path, const std::vector<PdfPage> &pages)
{
    QPdfWriter writer(path);
    writer.setResolution(72); // painter units are points
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    const auto pageSize = [](QSizeF s) { return QPageSize(s, QPageSize::Point, QString(), QPageSize::ExactMatch); };
    writer.setPageSize(pageSize(pages.front().points));
    QPainter painter(&writer);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) {
            writer.setPageSize(pageSize(pages[i].points));
            writer.newPage();
        }
        const QSizeF s = pages[i].points;
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(int(std::min({s.width() / (pages[i].word.size() * 1.2), s.height() / 4, 32.0})));
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(QPointF(0, 0), s), Qt::AlignCenter, pages[i].word);
    }
    painter.end();
    return path;
}

// A PDF written by hand whose page tree declares `declared` pages of 300 by
// 400 points (with no content) but holds only `present` of them, so that the
// engine counts every declared page and fails to render the missing ones.
inline QByteArray handmadePdf(int declared, int present)
{
    QList<QByteArray> objects;
    QByteArray kids;
    for (int i = 0; i < present; ++i)
        kids += QByteArray::number(4 + i) + " 0 R ";
    objects << "<</Type/Catalog/Pages 2 0 R>>"
            << "<</Type/Pages/Kids[" + kids + "]/Count " + QByteArray::number(declared) + ">>"
            << "<</Length 0>>stream\n\nendstream";
    for (int i = 0; i < present; ++i)
        objects << "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 400]/Contents 3 0 R>>";
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<</Size " + QByteArray::number(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

} // namespace test_pdfs
