#pragma once

#include "ui/app_type.h"
#include "ui/kit_widget.h"

#include <QPixmap>

class LinenLayer;

// The cover of a notebook: a 3:4 box with radius 22 in a vertical gradient of
// the notebook's colour, a linen texture, the spine, a paper label with the
// title and, for notebooks inside a folder, a bookmark ribbon.
class NotebookCover : public KitWidget {
    Q_OBJECT
public:
    struct Fields {
        QString id;
        QString title; // user text, shown untranslated
        quint32 color = 0xFF1B6E64;
        bool showRibbon = false;
        bool hero = false;
        // False: no paper label, for a cover too small to read it on, whose
        // title is written beside it.
        bool label = true;
    };

    // The cover's shades: lightness moved from the colour's, hue and
    // saturation kept; the dark theme takes 0.08 more off each.
    struct Shades {
        QColor top, bottom, spine;
    };
    static Shades shades(const QColor &color, bool dark);

    static constexpr qreal aspectRatio = 0.75;
    static constexpr qreal radius = 22;
    static constexpr qreal spineWidth = 12;
    static constexpr quint32 labelFill = 0xFFFFFDF8;
    static constexpr quint32 labelInk = 0xFF1E363B;

    explicit NotebookCover(Fields fields, QWidget *parent = nullptr);

    const Fields &fields() const { return _fields; }
    void setFields(Fields fields);
    // "notebook-" + id when the cover takes part in the shared-element
    // transition to the editor, else empty.
    QString heroTag() const;

    // The 3:4 box inside the view, and the label's rectangle inside it.
    QRectF coverRect() const;
    QRectF labelRect() const;
    // The label's title: the display title style, made smaller (to 16 px)
    // for a long title so that it is read whole on the label's two lines.
    TextStyle labelStyle() const;
    // How many times the cover took the linen texture for a new size or colour
    // (it is kept while they stay the same; covers of one size share it).
    int linenPaints() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

    // The hatching of the linen texture: lines 0.5 wide, 45 degrees, 6 apart.
    static void paintLinen(QPainter &p, const QSizeF &size, const QColor &color);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *e) override;
    void themeChanged() override;

private:
    void sync();

    Fields _fields;
    LinenLayer *_linen;
};
