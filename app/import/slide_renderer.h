#pragma once

#include "import/page_png.h"
#include "import/slide_model.h"
#include "import/word_paginator.h"

#include <QByteArray>
#include <QImage>
#include <QPainterPath>
#include <QSizeF>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class QIODevice;
class QPainter;

// Draws the slides of a read deck as page images: background colour and
// picture, then every shape in order with its fill, picture, outline, table,
// text and label. Text is laid out in "Inter". Keeps nothing between calls.
namespace slide_renderer {

inline constexpr double defaultWidth = 1600;
// Pictures are decoded at most this many pixels on their longer side.
inline constexpr int maxPictureSide = 4096;

// The slide drawn at `width` pixels (rounded) by the slide height scaled
// alike (rounded), opaque, on the calling thread.
QImage drawSlide(const SlideModel &slide, QSizeF size, double width = defaultWidth);

// The slide of drawSlide() as a PNG file, drawn `bandRows` pixel rows at a
// time and each band encoded as soon as it is drawn: the whole slide is
// never in memory as pixels. The pixels are the same for any band height.
QByteArray drawSlidePng(const SlideModel &slide, QSizeF size, double width = defaultWidth,
                        int bandRows = page_png::bandRows);
// The same PNG file written into a device as it is drawn: never whole in
// memory. False when it could not be written.
bool drawSlidePng(QIODevice &out, const SlideModel &slide, QSizeF size, double width = defaultWidth,
                  int bandRows = page_png::bandRows);

// drawSlidePng() on the import's render thread (docx::renderPool()).
QCoro::Task<QByteArray> renderSlidePng(SlideModel slide, QSizeF size, double width = defaultWidth);
// The slide drawn straight into its page file on the import's render thread:
// `files` writes it as page `index` and gives the file's path (see
// docx::paginate); its errors are passed on.
QCoro::Task<QString> renderSlideFile(SlideModel slide, QSizeF size, double width, int index, docx::PageFiles files);

// The text drawn into a box in pixels at s pixels per EMU: insets, anchor,
// bullets, spacing, and shrinking while a text that auto-fits does not fit.
void paintSlideText(QPainter &canvas, const SlideText &text, const QRectF &box, double s);
// The height in pixels that the text needs in a box of the width, insets included.
double measureSlideText(const SlideText &text, double width, double s);

// The shape's outline in the frame (pixels).
QPainterPath _outline(const SlideShape &shape, const QRectF &frame);
// A table's rows from the frame's top, each as tall as its tallest cell needs.
void _paintTable(QPainter &canvas, const SlideTable &table, const QRectF &frame, double s);
// The label standing in for a chart or diagram, centred in the frame.
void _paintLabel(QPainter &canvas, const QString &label, const QRectF &frame);

} // namespace slide_renderer
