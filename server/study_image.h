#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>

// The page image of a study request: checked before it is decoded, then read
// with text recognition.
namespace study_image {

inline constexpr qsizetype kMaxBytes = 4'194'304;        // decoded PNG file
inline constexpr qint64 kMaxPixels = 36'000'000;         // width × height
inline constexpr int kMaxSide = 12'000;                  // either side, in pixels
inline constexpr qsizetype kMaxReading = 21'000;         // UTF-16 units of the reading
// Pixels of the picture as it is read: a larger one is scaled down by a
// whole factor while it is decoded (about 350 dots per inch on a page).
inline constexpr qint64 kReadPixels = 12'000'000;

// The image of a "pageImage" value: exactly "data:image/png;base64," then
// strict standard base64 (padding required, nothing else) of at most kMaxBytes
// of PNG, whose header gives a size within kMaxSide and kMaxPixels. On a
// broken rule: none, with the Spanish sentence for the caller in error.
// The picture comes grey on white (as recognition reads it), at most
// kReadPixels, read in rows so that its full size is never held.
std::optional<QImage> decode(const QByteArray &dataUri, QString &error);

struct Reading {
    QString text;  // the page's words, at most kMaxReading units, never blank
    QString model; // the engine and its languages
    bool blank = false; // nothing was recognised: text is the sentence saying so
};

struct Limits {
    int timeLimitMs = 20'000;
    std::function<bool()> cancelled;
    float minLineConfidence = 0; // lines recognised with less confidence (0 to 100) are left out
};

// Reads the image in Spanish and English, the request's language first, on
// one thread. A reading that finds nothing, fails or runs out of time gives
// the sentence that no text was recognised.
Reading read(const QImage &image, bool english, const Limits &limits);

} // namespace study_image
