/*
 * Paints a folder as a box of fixed 3:4 proportions, whatever size the widget gets. In a layout
 * heightForWidth() asks for the matching height, and paintEvent() still fits the box itself in
 * case the widget is given another shape. The icon, title and count line are stacked and centred
 * as one block. The count line is put together at each paint, so a change of folder or language
 * needs no more than a repaint.
 */
#include "ui/components/folder_cover.h"

#include "count_text.h"

#include "ui/app_type.h"
#include "ui/components/elided_lines.h"
#include "ui/icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
constexpr qreal kRadius = 22, kIcon = 48, kSide = 12;
}

FolderCover::FolderCover(const QString &title, int notebookCount, QWidget *parent)
    : KitWidget(parent), _title(title), _count(notebookCount)
{
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    retranslate();
}

void FolderCover::setFolder(const QString &title, int notebookCount)
{
    _title = title;
    _count = notebookCount;
    retranslate();
}

void FolderCover::retranslate()
{
    // The accessible name is the title alone, without the count.
    setAccessibleName(_title);
    update();
}

QString FolderCover::countLine() const
{
    return app_language::countText(_count, QStringLiteral("{0} cuaderno"), QStringLiteral("{0} cuadernos"));
}

// A width of 180 gives 180 / 0.75 = 240.
int FolderCover::heightForWidth(int w) const { return int(std::lround(w / 0.75)); }

QSize FolderCover::sizeHint() const { return QSize(180, heightForWidth(180)); }

void FolderCover::paintEvent(QPaintEvent *)
{
    const AppColors c = colors();
    QRectF box = rect();
    // Takes the largest 3:4 box that fits: in a widget of 300 by 200 the full width would need a
    // height of 400, so the box becomes 150 by 200.
    if (box.width() / 0.75 > box.height())
        box.setWidth(box.height() * 0.75);
    else
        box.setHeight(box.width() / 0.75);
    // Resizing kept the box at the top left corner, so it is centred afterwards.
    box.moveCenter(QRectF(rect()).center());

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    p.fillPath(path, c.surfaceRaised);
    p.setPen(QPen(c.line, 1));
    p.drawPath(path);
    // Set after the outline is drawn, or the clip would cut away its outer half.
    p.setClipPath(path);

    const TextStyle &titleStyle = AppType::title();
    const TextStyle &countStyle = AppType::labelMedium();
    const qreal textW = box.width() - 2 * kSide;
    // Measured with the same width and limit of two lines as it is painted with below; a
    // difference would shift the count line.
    const qreal titleH = elided_lines::height(_title, titleStyle, textW, 2);
    const qreal total = kIcon + 12 + titleH + 4 + countStyle.lineHeight;
    // When the block is taller than the box, y starts above the box and the clip cuts the overflow
    // at both ends.
    qreal y = box.top() + (box.height() - total) / 2;
    icons::paint(p, QRectF(box.center().x() - kIcon / 2, y, kIcon, kIcon), QStringLiteral("folder"), int(kIcon),
                 c.accent);
    y += kIcon + 12;
    elided_lines::paint(p, QRectF(box.left() + kSide, y, textW, titleH), _title, titleStyle, c.ink, 2,
                        Qt::AlignHCenter);
    y += titleH + 4;
    elided_lines::paint(p, QRectF(box.left() + kSide, y, textW, countStyle.lineHeight), countLine(), countStyle,
                        c.inkSoft, 1, Qt::AlignHCenter);
}
