#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Text recognition of page pictures, for the program's PDF helper and the
// study server alike: recognised lines joined into a text, the bounds on one
// recognition, and (except on Windows, where the helper recognises with the
// Windows Runtime) Tesseract itself. The picture comes as grey bytes, so that
// this needs no image library.
namespace ocr {

// Joins recognised lines with line feeds; an empty first line adds nothing.
QString joinLines(const QStringList &lines);

// Bounds on one recognition.
struct RecognitionLimits {
    // 1: the engine runs on the calling thread alone, and so does every later
    // recognition of the process; 0: its teams are sized to the free processors.
    int threads = 0;
    int timeLimitMs = 0; // 0: none
    std::function<bool()> cancelled; // asked while recognising; true stops it
    float minLineConfidence = 0;     // lines the engine is less sure of (0 to 100) are left out
};

// A grey picture: one byte a pixel, rows bytesPerLine bytes apart.
struct GreyImage {
    const unsigned char *bits = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
};

// Tesseract loaded in a set of languages and kept for the pictures that
// follow (loading takes longer than reading a page).
class Recogniser {
public:
    Recogniser();
    ~Recogniser();
    // Loads the first of `languages` (Tesseract names; "spa+eng" reads both)
    // that is installed, in place of what was loaded; false when none is.
    bool load(const QStringList &languages);
    // Recognises the text of a picture line by line with what was loaded.
    // Throws std::runtime_error when recognition fails, runs out of time or
    // is cancelled.
    void recognise(const GreyImage &page, double dpi, QStringList &lines, const RecognitionLimits &limits = {});

private:
    struct Engine;
    std::unique_ptr<Engine> _engine;
};

// Recognises the text of a picture line by line with the first of
// `languages` that is installed, loaded for this picture alone; false when
// none is. Throws as Recogniser::recognise does.
bool recognise(const GreyImage &page, double dpi, const QStringList &languages, QStringList &lines,
               const RecognitionLimits &limits = {});
// "Tesseract 5.3.0": the engine that recognises.
QString engine();

} // namespace ocr
