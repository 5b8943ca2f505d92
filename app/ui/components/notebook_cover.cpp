/*
 * Draws a notebook cover in three stacked layers: the widget paints the colour gradient,
 * LinenLayer the texture and CoverFace the spine, label and ribbon. The layers hold no notebook
 * data; they read the fields and coverRect from their owner, so a change of fields must go through
 * sync to repaint them. The texture is the costly part and is cached twice, in each layer and in a
 * short list shared by all covers. Resizing stretches the layers over the widget and updates the
 * shadow.
 */
#include "ui/components/notebook_cover.h"

#include "ui/app_shadow.h"
#include "ui/app_type.h"
#include "ui/components/elided_lines.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr qreal kLabelWidth = 0.76;
// Alignment from -1 (left or top) through 0 (centre) to 1 (right or bottom), applied by labelRect
// to the space the label leaves free.
constexpr qreal kLabelAlignX = 0.1, kLabelAlignY = -0.36;
constexpr qreal kLabelPadding = 12;
constexpr int kLabelMinPixelSize = 16;
constexpr qreal kLabelRadius = 6;
constexpr int kRibbon = 32;
constexpr qreal kRibbonRight = 16;

bool isDark(const QWidget *w) { return theme::of(w)->brightness == Brightness::dark; }

QPainterPath outline(const QRectF &box)
{
    QPainterPath path;
    path.addRoundedRect(box, NotebookCover::radius, NotebookCover::radius);
    return path;
}

} // namespace

// The linen texture of one cover size and colour, drawn once and shared by
// every cover of that size (the cards of a grid all have one).
static QImage linenTexture(const QSizeF &size, const QColor &color, qreal dpr)
{
    // The pixel ratio belongs to the key because the same logical size needs a different number of
    // pixels on another screen scale.
    struct Key {
        QSizeF size;
        QRgb color;
        qreal dpr;
        bool operator==(const Key &) const = default;
    };
    struct Texture {
        Key key;
        QImage image;
    };
    // A few sizes: the grid's cells, the editor's hero cover, a resize under way.
    static std::vector<Texture> textures;
    const Key key{size, color.rgba(), dpr};
    for (auto it = textures.begin(); it != textures.end(); ++it) {
        if (it->key == key) {
            // Moves the hit to the front and shifts those before it back by one: A, B, C with a
            // hit on C becomes C, A, B. The list so stays in order of last use.
            std::rotate(textures.begin(), it, it + 1);
            return textures.front().image;
        }
    }
    // The image is allocated in device pixels; with the ratio set on it, the painter below works
    // in logical units.
    QImage image((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // A new QImage has undefined pixels, and the lines cover only part of them.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is copied into the list.
        QPainter cp(&image);
        cp.setRenderHint(QPainter::Antialiasing);
        cp.setClipPath(outline(QRectF(QPointF(0, 0), size)));
        NotebookCover::paintLinen(cp, size, color);
    }
    constexpr size_t kKept = 6;
    // The last entry is the one unused for longest; dropping it first keeps the list at six at
    // most.
    if (textures.size() >= kKept)
        textures.pop_back();
    textures.insert(textures.begin(), Texture{key, image});
    return image;
}

// The linen texture in a layer of its own: taken for the cover's size and
// colour, then only copied when the cover repaints.
class LinenLayer : public QWidget {
public:
    explicit LinenLayer(NotebookCover *owner) : QWidget(owner), _owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    // Counts how often this layer fetched a texture, including fetches that the shared list
    // answered without drawing.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QRectF box = _owner->coverRect();
        // White at an alpha of 10, from 255 * 0.04 = 10.2.
        const QColor color(255, 255, 255, int(std::lround(255 * 0.04)));
        const qreal dpr = devicePixelRatioF();
        // A repaint with the same size, colour and pixel ratio skips the shared list and only
        // copies the image.
        if (_cache.isNull() || _cacheSize != box.size() || _cacheColor != color || _cache.devicePixelRatio() != dpr) {
            _cache = linenTexture(box.size(), color, dpr);
            _cacheSize = box.size();
            _cacheColor = color;
            ++paints;
        }
        QPainter p(this);
        p.drawImage(box.topLeft(), _cache);
    }

private:
    NotebookCover *_owner;
    QImage _cache;
    QSizeF _cacheSize;
    QColor _cacheColor;
};

// Spine, label and ribbon, above the linen.
class CoverFace : public QWidget {
public:
    explicit CoverFace(NotebookCover *owner) : QWidget(owner), _owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const NotebookCover::Fields &f = _owner->fields();
        const QRectF box = _owner->coverRect();
        const NotebookCover::Shades sh = NotebookCover::shades(QColor::fromRgba(f.color), isDark(_owner));
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Cuts the square corners of the spine to the cover's rounded outline.
        p.setClipPath(outline(box));
        // Spine with its light edge.
        p.fillRect(QRectF(box.left(), box.top(), NotebookCover::spineWidth, box.height()), sh.spine);
        // The light edge is the last pixel column of the spine, not one beside it.
        p.fillRect(QRectF(box.left() + NotebookCover::spineWidth - 1, box.top(), 1, box.height()),
                   QColor(255, 255, 255, int(std::lround(255 * 0.18))));
        // Paper label with the title; the same colours in both themes.
        if (f.label) {
            const QRectF label = _owner->labelRect();
            AppShadow::paint(p, label, kLabelRadius, AppShadow::of(_owner, 1));
            QPainterPath paper;
            paper.addRoundedRect(label, kLabelRadius, kLabelRadius);
            p.fillPath(paper, QColor::fromRgba(NotebookCover::labelFill));
            elided_lines::paint(p, label.adjusted(kLabelPadding, kLabelPadding, -kLabelPadding, -kLabelPadding), f.title,
                                _owner->labelStyle(), QColor::fromRgba(NotebookCover::labelInk), 2);
        }
        if (f.showRibbon) {
            QColor ribbon = QColor::fromRgba(NotebookCover::labelFill);
            ribbon.setAlphaF(0.70);
            // On a cover 180 wide the ribbon spans x 132 to 164, and its foot sits on the cover's
            // bottom edge.
            const QRectF r(box.right() - kRibbonRight - kRibbon, box.bottom() - kRibbon, kRibbon, kRibbon);
            icons::paint(p, r, QStringLiteral("bookmark"), kRibbon, ribbon);
        }
    }

private:
    NotebookCover *_owner;
};

NotebookCover::Shades NotebookCover::shades(const QColor &color, bool dark)
{
    const QColor hsl = color.toHsl();
    const qreal d = dark ? 0.08 : 0;
    const qreal l = hsl.lightnessF();
    // Qt reports a hue of -1 for greys; 0 does as well, since their saturation is 0.
    const float h = std::max<float>(0, hsl.hslHueF());
    const float s = hsl.hslSaturationF();
    auto shade = [&](qreal dl) { return QColor::fromHslF(h, s, float(std::clamp<qreal>(l + dl - d, 0, 1))); };
    return {shade(0.04), shade(-0.06), shade(-0.12)};
}

void NotebookCover::paintLinen(QPainter &p, const QSizeF &size, const QColor &color)
{
    p.save();
    p.setPen(QPen(color, 0.5));
    const qreal w = size.width(), h = size.height();
    for (qreal a = -h; a < w; a += 6)
        p.drawLine(QPointF(a, 0), QPointF(a + h, h));
    p.restore();
}

NotebookCover::NotebookCover(Fields fields, QWidget *parent) : KitWidget(parent), _fields(std::move(fields))
{
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    // Created before the face, because later siblings are stacked on top.
    _linen = new LinenLayer(this);
    new CoverFace(this);
    // The shape is computed when asked for, so it follows the current size and theme;
    // ShadowCaster::update is called when either changes.
    ShadowCaster::attach(this, [this]() -> QList<ShadowShape> {
        return {ShadowShape{coverRect(), radius, AppShadow::of(this, 2)}};
    });
    sync();
}

void NotebookCover::setFields(Fields fields)
{
    _fields = std::move(fields);
    sync();
}

void NotebookCover::sync()
{
    setAccessibleName(_fields.title);
    setProperty("heroTag", heroTag());
    update();
    // Updating the cover alone does not promise a repaint of its layers, so each is asked as well.
    for (QWidget *c : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        c->update();
}

QString NotebookCover::heroTag() const
{
    return _fields.hero ? QStringLiteral("notebook-") + _fields.id : QString();
}

int NotebookCover::linenPaints() const { return _linen->paints; }

int NotebookCover::heightForWidth(int w) const { return int(std::lround(w / aspectRatio)); }

QSize NotebookCover::sizeHint() const { return QSize(180, heightForWidth(180)); }

// The largest box of the fixed aspect ratio that fits the widget, centred. It starts from the full
// width and takes the full height instead when that would be too tall.
QRectF NotebookCover::coverRect() const
{
    const QRectF r = rect();
    qreal w = r.width(), h = w / aspectRatio;
    if (h > r.height()) {
        h = r.height();
        w = h * aspectRatio;
    }
    return QRectF(r.left() + (r.width() - w) / 2, r.top() + (r.height() - h) / 2, w, h);
}

TextStyle NotebookCover::labelStyle() const
{
    // Must equal the inner width in labelRect and the padding used by the face, or the title would
    // be fitted to a different width than it is painted in.
    const qreal inner = coverRect().width() * kLabelWidth - 2 * kLabelPadding;
    return elided_lines::fitted(_fields.title, AppType::title(), inner, 2, kLabelMinPixelSize);
}

QRectF NotebookCover::labelRect() const
{
    const QRectF box = coverRect();
    const qreal w = box.width() * kLabelWidth;
    const qreal inner = w - 2 * kLabelPadding;
    const qreal h = elided_lines::height(_fields.title, labelStyle(), inner, 2) + 2 * kLabelPadding;
    // For a box 180 wide the label is 136.8, leaving 43.2 free; x is 43.2 * 1.1 / 2 = 23.76 from
    // the left. With 100 free in height, y is 100 * 0.64 / 2 = 32 from the top.
    const qreal x = box.left() + (box.width() - w) * (kLabelAlignX + 1) / 2;
    const qreal y = box.top() + (box.height() - h) * (kLabelAlignY + 1) / 2;
    return QRectF(x, y, w, h);
}

void NotebookCover::resizeEvent(QResizeEvent *e)
{
    // Treats each direct child as a full-size layer, so another widget placed directly in the
    // cover would be stretched over it too.
    for (QWidget *c : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        c->setGeometry(rect());
    ShadowCaster::update(this);
    KitWidget::resizeEvent(e);
}

void NotebookCover::themeChanged()
{
    ShadowCaster::update(this);
    // The spine shade and the label's shadow depend on the theme and are worked out while
    // painting.
    for (QWidget *c : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        c->update();
}

void NotebookCover::paintEvent(QPaintEvent *)
{
    const QRectF box = coverRect();
    const Shades sh = shades(QColor::fromRgba(_fields.color), isDark(this));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0, sh.top);
    g.setColorAt(1, sh.bottom);
    p.fillPath(outline(box), g);
}
