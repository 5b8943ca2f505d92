#pragma once

#include "import/slide_model.h"

#include <QByteArray>
#include <QString>

#include <memory>

class OfficePackage;

namespace pptx {

// Reads a .pptx file into its visible slides, each with its background, its
// shapes (master and layout decorations first) and its study text followed by
// the speaker notes ("Speaker notes" with englishLabels, else "Notas del
// orador"). Throws OfficeFormatException with the package's messages or those
// of office_package.h for presentations. Keeps no state; runs on the caller's
// thread.
Presentation readPresentation(const QByteArray &file, bool englishLabels);
// The same for the file at `path` (IoError when it cannot be read). Its
// pictures are not kept in the model but read from the file again when
// drawn (see office::PartBytes).
Presentation readPresentationFile(const QString &path, bool englishLabels);
Presentation readPresentation(std::unique_ptr<OfficePackage> package, bool englishLabels);

// The most slide references a deck may hold.
inline constexpr int maxSlides = 500;
// Groups within groups and diagrams within diagram drawings deeper than this
// are left out, and a slide walks at most this many diagram drawings.
inline constexpr int maxNesting = 32;
inline constexpr int maxDiagramDrawings = 64;
// The most shapes and text runs read for one slide (its master's and
// layout's included): far more than a slide can show, so that the deck's
// model stays near the size of what is drawn.
inline constexpr int maxShapesPerSlide = 2000;
inline constexpr int maxRunsPerSlide = 20000;
// A slide size whose sides differ by more than this factor (or that is not
// positive) is read as the default 16:9 size.
inline constexpr double maxSlideRatio = 4;
inline constexpr double defaultSlideWidth = 12192000;
inline constexpr double defaultSlideHeight = 6858000;

} // namespace pptx
