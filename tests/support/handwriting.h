#pragma once

#include "core/files.h"
#include "models.h"

#include <QFont>
#include <QFontDatabase>
#include <QPainterPath>
#include <QString>

// Handwriting for recognition tests and benchmarks: the outlines of a typed
// word, one stroke per closed outline, as a pen would trace them.
namespace handwriting {

// The bundled text face (Inter), so that the ink does not depend on the
// machine's fonts.
inline QFont inkFont(double pixelSize)
{
    static const QString family = [] {
        const QString file = core::files::assetDir() + QStringLiteral("/fonts/Inter-Regular.otf");
        const int id = QFontDatabase::addApplicationFont(file);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QStringLiteral("Sans Serif") : families.front();
    }();
    QFont font(family);
    font.setPixelSize(int(pixelSize));
    return font;
}

// Strokes tracing the outlines of `word` set in inkFont(pixelSize) with its
// baseline starting at `origin`, in page units; times 8 ms apart.
inline StrokeList wordStrokes(const QString &word, QPointF origin, double pixelSize = 44, double width = 2)
{
    QPainterPath path;
    path.addText(origin, inkFont(pixelSize), word);
    StrokeList strokes;
    qint64 time = 1'700'000'000'000;
    for (const QPolygonF &outline : path.toSubpathPolygons()) {
        auto stroke = std::make_shared<InkStroke>();
        for (const QPointF &p : outline) {
            stroke->points.push_back(p);
            stroke->times.push_back(time += 8);
        }
        stroke->width = width;
        stroke->color = 0xFF223D43;
        strokes.push_back(stroke);
    }
    return strokes;
}

} // namespace handwriting
