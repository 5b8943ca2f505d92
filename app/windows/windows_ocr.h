#pragma once

#include "models.h"

#include <QImage>
#include <QRectF>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// Handwriting recognition through the runner's page rendering and text
// recognition: the ink is drawn black on white, wrapped as a one-page picture
// PDF and read by the "tessaro/ink" channel.
namespace windows_ocr {

// The handwriting drawn for recognition, and how it was placed.
struct InkPicture {
    QImage image;  // premultiplied RGBA, 1600..4000 by 400..4000 pixels, opaque white behind the ink
    double scale;  // pixels per page unit: 48 / letter height, within 0.5..4
    QRectF bounds; // the ink's bounds grown by the letter height; its top left is the image's origin
};

// Draws the writing strokes among `strokes` (copies in black, at least 2.5
// wide, ballpoint, without pressure); none when there is no writing stroke or
// the image cannot be made. Any thread.
std::optional<InkPicture> drawInk(const StrokeList &strokes);

// The recognised text of the writing strokes, trimmed; "" at once, without
// touching the disk or the channel, when there is none. `languages`: what to
// read in (ocr_languages::attempts); none leaves it to the runner. The PDF
// goes into a fresh "velora-ocr-<id>" folder of the temporary directory,
// which is always removed afterwards. Failures of the file or the channel
// reach the caller.
QCoro::Task<QString> recognizeInkOnWindows(StrokeList strokes, QStringList languages = {});

} // namespace windows_ocr
