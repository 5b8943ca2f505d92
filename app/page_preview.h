#pragma once

#include "models.h"
#include "page_backdrop.h"
#include "page_painter.h"

#include <QPixmap>
#include <QWidget>

#include <optional>

// A scaled picture of a page at the page's aspect ratio: the material
// backdrop (pages with material) beneath the page drawn by PagePainter.
// `width` is the pixel width at which the material image is decoded.
class PagePreview : public QWidget {
public:
    PagePreview(NotePagePtr page, int width, bool showText = false, QWidget *parent = nullptr);

    const NotePagePtr &page() const { return _page; }
    int previewWidth() const { return _width; }
    bool showText() const { return _showText; }

    // Shows another page, or re-reads the same page after it was edited in
    // place; repaints only when something drawn changed. Whether it did.
    bool setPage(NotePagePtr page);

    // The painter a preview draws the page with: visible strokes, the paper
    // only without material, and the text and boxes only with showText.
    static PagePainter painterFor(const NotePage &page, bool showText);
    // Draws a preview of the page into `target`; `material` is the decoded
    // material image (see MaterialImage), used for pages with material.
    // Only the painter's `layers`, with the material under the PaperLayer.
    static void paintPreview(QPainter &canvas, const QRectF &target, const NotePage &page, int width,
                             const PagePainter &painter, const QImage &material,
                             unsigned layers = PagePainter::AllLayers);

    // The page's aspect box inside the widget: the full width, centred.
    QRectF pictureRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // Draws the picture into a rectangle of the widget.
    void paintPicture(QPainter &canvas, const QRectF &target);
    // Called when the picture changed and must be drawn again.
    virtual void pictureChanged() { update(); }
    // Called instead when only strokes were added at the end of the page's
    // list, from stroke number `first` on (see PagePainter::strokesAddedTo).
    virtual void strokesAdded(std::size_t first)
    {
        (void)first;
        pictureChanged();
    }
    const PagePainter *painter() const { return _painter ? &*_painter : nullptr; }

private:
    NotePagePtr _page;
    int _width;
    bool _showText;
    std::optional<PagePainter> _painter;
    BackdropInputs _inputs;
    MaterialImage _material;
};

// The small rounded page picture of lists: a preview at width 160 without
// text (unless told otherwise), kept in a layer of its own so that scrolling
// does not repaint it.
class PageThumbnail : public PagePreview {
public:
    static constexpr int thumbnailWidth = 160;
    static constexpr double cornerRadius = 10;

    explicit PageThumbnail(NotePagePtr page, QWidget *parent = nullptr);
    // The same picture at another preview width, with or without the text.
    PageThumbnail(NotePagePtr page, int width, bool showText, QWidget *parent = nullptr);

    // How many times the picture was drawn whole (for diagnostics).
    int layerBuilds() const { return _layerBuilds; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void pictureChanged() override;
    void strokesAdded(std::size_t first) override;

private:
    QPixmap _layer;
    QSizeF _layerSize; // the picture's size in the layer
    int _layerBuilds = 0;
};
