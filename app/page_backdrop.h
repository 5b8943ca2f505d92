#pragma once

#include "models.h"

#include <QImage>
#include <QWidget>

#include <optional>

class QPainter;

// A page's material image (a rendered PDF, Word or PowerPoint page), decoded
// once and kept by the view that shows it.
class MaterialImage {
public:
    // The image file decoded with its EXIF orientation applied: at `width`
    // pixels wide when given (never wider than the file itself), else at full
    // size. Null when the file is missing, unreadable, not an image, or lies
    // outside the application's picture folders (import_files::isMaterialPath).
    static QImage decode(const QString &path, std::optional<int> width);

    // The decoded image of the page's pdfImage (null when it has none or it
    // cannot be decoded); decodes again only when the path or width changed.
    const QImage &forPage(const NotePage &page, std::optional<int> width);

private:
    bool _loaded = false;
    std::optional<QString> _path;
    std::optional<int> _width;
    QImage _image;
};

// Everything of a page that its backdrop draws, to tell when a view must
// repaint after the page was edited in place.
struct BackdropInputs {
    bool hasMaterial = false; // pdfId set
    std::optional<QString> pdfImage;
    QString pdfStatus;
    QString layout;
    std::optional<double> materialAspect;
    double width = 0, height = 0;
    PaperStyle paper = PaperStyle::dots;
    quint32 paperColor = 0, guideColor = 0;
    double gridSpacing = 0;

    static BackdropInputs of(const NotePage &page);
    friend bool operator==(const BackdropInputs &, const BackdropInputs &) = default;
};

// The imported material beneath the ink: over the whole page (centered and
// full layouts) or in a white framed box on the paper (split layouts). With a
// cache width (previews) the image is decoded at that width and failures stay
// quiet; without one (the ink canvas) full size, with a notice on failure.
class PageBackdrop : public QWidget {
public:
    explicit PageBackdrop(NotePagePtr page, std::optional<int> cacheWidth = std::nullopt, QWidget *parent = nullptr);

    const NotePagePtr &page() const { return _page; }
    std::optional<int> cacheWidth() const { return _cacheWidth; }
    // Shows another page, or the same page after it changed.
    void setPage(NotePagePtr page);

    // The translated notice shown in place of the material, "" when there is none.
    QString notice();

    // The Spanish notice for a page whose image decoded (or not); "" when
    // nothing is written, which is always the case with a cache width.
    static QString noticeFor(const NotePage &page, std::optional<int> cacheWidth, bool imageDecoded);

    // Draws the backdrop of `page` into `target`. `image` is the decoded
    // material (null when missing or broken); `notice` the text to show.
    static void paintBackdrop(QPainter &canvas, const QRectF &target, const NotePage &page,
                              std::optional<int> cacheWidth, const QImage &image, const QString &notice);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    const QImage &_image();

    NotePagePtr _page;
    std::optional<int> _cacheWidth;
    MaterialImage _material;
};
