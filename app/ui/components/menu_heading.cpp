/*
 * Shows a translated title on a rounded band and reports itself to screen readers as a heading.
 * Measuring and painting each build a TextBlock from the same text, style and padding, so the
 * height given to the layout matches what is painted. retranslate refreshes the shown title that
 * all of them read.
 */
#include "ui/components/menu_heading.h"

#include "ui/fonts.h"
#include "ui/text_block.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
constexpr int kPadX = 16, kPadY = 12;

// The colour stays unset because paintEvent passes its own to the block.
TextStyle headingStyle() { return TextStyle{MenuHeading::headingFont(), 24, QColor()}; }

class HeadingAccessible : public QAccessibleWidget {
public:
    explicit HeadingAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::Heading) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<MenuHeading *>(widget())->shownTitle();
        return QAccessibleWidget::text(t);
    }
};

// Qt asks each installed factory about objects of other classes too; null leaves those to the next
// one.
QAccessibleInterface *headingFactory(const QString &, QObject *o)
{
    if (auto *h = qobject_cast<MenuHeading *>(o))
        return new HeadingAccessible(h);
    return nullptr;
}
} // namespace

QFont MenuHeading::headingFont()
{
    // The fonts are loaded before the family is asked for.
    fonts::ensureLoaded();
    QFont f(fonts::textFamily());
    f.setPixelSize(18);
    f.setWeight(QFont::Bold);
    return f;
}

MenuHeading::MenuHeading(const QString &title, QWidget *parent) : KitWidget(parent), _title(title)
{
    // The static initialiser runs for the first heading only, so the factory is installed once.
    static const bool installed = [] {
        QAccessible::installFactory(headingFactory);
        return true;
    }();
    Q_UNUSED(installed);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    retranslate();
}

void MenuHeading::retranslate()
{
    _shown = translate(_title);
    setAccessibleName(_shown);
    updateGeometry();
    update();
}

QSize MenuHeading::sizeHint() const
{
    const TextBlock block(_shown, headingStyle());
    const int w = int(std::ceil(block.naturalWidth())) + 2 * kPadX;
    return QSize(w, heightForWidth(w));
}

// At a width of 10000 px a title of ordinary length stays on one line, so this is the height of a
// single line.
QSize MenuHeading::minimumSizeHint() const { return QSize(2 * kPadX + 40, heightForWidth(10000)); }

int MenuHeading::heightForWidth(int w) const
{
    const TextBlock block(_shown, headingStyle());
    // The text width never drops below 1: a width of 20 would otherwise leave 20 - 32 = -12.
    return int(std::ceil(block.heightForWidth(std::max(1, w - 2 * kPadX)))) + 2 * kPadY;
}

void MenuHeading::paintEvent(QPaintEvent *)
{
    const AppColors c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath band;
    band.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(band, c.accentSoft);
    const TextBlock block(_shown, headingStyle());
    block.paint(p, QRectF(rect()).adjusted(kPadX, kPadY, -kPadX, -kPadY), c.accent);
}
