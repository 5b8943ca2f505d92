/*
 * Draws and handles a checkbox with a sentence that holds a link, and works out the initials of a
 * name. Painting, measuring and hit tests share one cached text layout, which layoutText()
 * rebuilds when the width asked for differs from the last one. Code that reads the layout's lines
 * therefore calls layoutText() with its own width first. Clicks and the space key end in toggle(),
 * which only reports the wanted value; the picture changes once the owner calls setValue().
 */
#include "profile_screen.h"

#include "app_language.h"
#include "ui/app_type.h"
#include "ui/icons.h"
#include "url_launcher.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <cmath>

namespace {
// The box is drawn with a margin of 3 inside its area, (24 - 18) / 2. The text column starts at 24
// + 10 = 34, and the layout width is the widget's width less the same 34.
constexpr qreal kBox = 18;
constexpr qreal kGap = 10;
constexpr qreal kBoxArea = 24; // the checkbox's hit area
} // namespace

TermsCheckbox::TermsCheckbox(bool value, bool enabled, std::function<void(bool)> onChanged, QWidget *parent)
    : KitWidget(parent), _value(value), _active(enabled), _onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("terms-checkbox"));
    // Without tracking, moves arrive only while a button is held, and the hand cursor would not
    // appear on plain hovering.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    // Builds the sentence and the link's range, which measuring and painting rely on.
    retranslate();
}

TermsCheckbox::~TermsCheckbox() = default;

// Does not call _onChanged, so an owner that answers the callback with setValue() starts no loop.
void TermsCheckbox::setValue(bool value)
{
    if (value == _value)
        return;
    _value = value;
    setAccessibleDescription(_value ? QStringLiteral("checked") : QString());
    update();
}

// Inactive stops toggling and dims the box; the link can still be opened.
void TermsCheckbox::setActive(bool enabled)
{
    if (enabled == _active)
        return;
    _active = enabled;
    update();
}

// Trailing slashes are dropped so that exactly one stands before the path. With no site set the
// result is an empty QUrl, which _open() ignores.
QUrl TermsCheckbox::privacyUrl()
{
    const QString site = url_launcher::webSite();
    if (site.isEmpty())
        return QUrl();
    QString base = site;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QStringLiteral("/privacidad"));
}

void TermsCheckbox::_open(const QUrl &url)
{
    if (url.isValid() && !url.isEmpty())
        (void)url_launcher::launch(url);
}

// The range is measured on the translated parts, so it fits whatever their lengths. In Spanish the
// link starts at 10 and is 22 long, and the full stop at 32 lies outside it. Setting the width to
// -1 forces a new layout, as layoutText() never asks for less than 1.
void TermsCheckbox::retranslate()
{
    const QString before = translate(QStringLiteral("Acepto la "));
    const QString link = translate(QStringLiteral("Política de privacidad"));
    _sentence = before + link + QStringLiteral(".");
    _linkStart = int(before.size());
    _linkLength = int(link.size());
    _laidOutWidth = -1;
    setAccessibleName(_sentence);
    updateGeometry();
    update();
}

void TermsCheckbox::layoutText(qreal width) const
{
    width = std::max<qreal>(width, 1);
    if (width == _laidOutWidth)
        return;
    _laidOutWidth = width;
    const TextStyle &style = AppType::labelMedium();
    _layout.setText(_sentence);
    _layout.setFont(style.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    _layout.setTextOption(option);
    QTextLayout::FormatRange linkFormat;
    linkFormat.start = _linkStart;
    linkFormat.length = _linkLength;
    _layout.setFormats({linkFormat});
    _layout.beginLayout();
    qreal y = 0;
    // A row is never lower than the font itself, so wrapped lines do not overlap. Each line is
    // centred in its row: a line of 16 in a row of 20 starts 2 lower.
    const qreal lineHeight = std::max<qreal>(style.lineHeight, QFontMetricsF(style.font).height());
    for (;;) {
        QTextLine line = _layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y + (lineHeight - line.height()) / 2));
        y += lineHeight;
    }
    _layout.endLayout();
}

// Lays the text out for w, which need not be the widget's present width, so the shared layout may
// be left at another width afterwards. The box's area is the least height: with a line height of
// 20, one line gives 24 and two give 40.
int TermsCheckbox::heightForWidth(int w) const
{
    layoutText(w - kBoxArea - kGap);
    const qreal text = _layout.lineCount() * std::max<qreal>(AppType::labelMedium().lineHeight, 16);
    return int(std::ceil(std::max<qreal>(kBoxArea, text)));
}

// Room for the whole sentence on one line; rounding up and the 2 extra pixels keep it from
// wrapping through a fraction of a pixel.
QSize TermsCheckbox::sizeHint() const
{
    QFontMetricsF fm(AppType::labelMedium().font);
    const int w = int(std::ceil(kBoxArea + kGap + fm.horizontalAdvance(_sentence))) + 2;
    return QSize(w, heightForWidth(w));
}

QSize TermsCheckbox::minimumSizeHint() const { return QSize(int(kBoxArea + kGap + 40), int(kBoxArea)); }

void TermsCheckbox::resizeEvent(QResizeEvent *e)
{
    _laidOutWidth = -1;
    KitWidget::resizeEvent(e);
}

QRectF TermsCheckbox::boxRect() const { return QRectF(0, 0, kBoxArea, kBoxArea); }

// The union of the link's part on each line. If a line breaks after "de ", the parts are
// characters 10 to 21 and 22 to 31. The union may then also cover words outside the link, so
// clicks are judged by overLink() instead.
QRectF TermsCheckbox::linkRect() const
{
    layoutText(width() - kBoxArea - kGap);
    QRectF out;
    for (int i = 0; i < _layout.lineCount(); ++i) {
        const QTextLine line = _layout.lineAt(i);
        const int from = std::max(line.textStart(), _linkStart);
        const int to = std::min(line.textStart() + line.textLength(), _linkStart + _linkLength);
        if (from >= to)
            continue;
        // In right-to-left text the end can lie left of the start, hence the minimum and the
        // absolute width.
        const qreal x1 = line.cursorToX(from), x2 = line.cursorToX(to);
        out |= QRectF(kBoxArea + kGap + std::min(x1, x2), textTop() + line.y(), std::abs(x2 - x1), line.height());
    }
    return out;
}

// Centres text lower than the box beside it and starts taller text at 0. It reads the current line
// count, so layoutText() must have run for the widget's width.
qreal TermsCheckbox::textTop() const
{
    const qreal textH = _layout.lineCount() * std::max<qreal>(AppType::labelMedium().lineHeight, 16);
    return std::max<qreal>(0, (kBoxArea - textH) / 2);
}

bool TermsCheckbox::overLink(const QPointF &pos) const
{
    layoutText(width() - kBoxArea - kGap);
    for (int i = 0; i < _layout.lineCount(); ++i) {
        const QTextLine line = _layout.lineAt(i);
        // The natural width ends with the words, so the blank space to their right is not part of
        // the link.
        const QRectF r(kBoxArea + kGap, textTop() + line.y(), line.naturalTextWidth(), line.height());
        if (!r.contains(pos))
            continue;
        // CursorOnCharacter gives the character under the pointer, not the nearest gap between
        // two, which could pick the neighbour at the link's edges.
        const int cursor = line.xToCursor(pos.x() - r.left(), QTextLine::CursorOnCharacter);
        return cursor >= _linkStart && cursor < _linkStart + _linkLength;
    }
    return false;
}

void TermsCheckbox::toggle()
{
    if (_active && _onChanged)
        _onChanged(!_value);
}

void TermsCheckbox::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    // Accepting the press keeps the release coming to this widget; other buttons are left to the
    // parent.
    e->accept();
    if (_active)
        setFocus(Qt::MouseFocusReason);
}

void TermsCheckbox::mouseMoveEvent(QMouseEvent *e)
{
    setCursor(overLink(e->position()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    KitWidget::mouseMoveEvent(e);
}

void TermsCheckbox::mouseReleaseEvent(QMouseEvent *e)
{
    // Letting go outside the widget cancels the click.
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint()))
        return;
    e->accept();
    // Tested before toggling, so opening the policy does not also change the box.
    if (overLink(e->position())) {
        _open(privacyUrl());
        return;
    }
    // The box and the rest of the sentence both toggle.
    toggle();
}

void TermsCheckbox::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Space) {
        e->accept();
        toggle();
        return;
    }
    KitWidget::keyPressEvent(e);
}

void TermsCheckbox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppColors c = colors();
    p.save();
    if (!_active)
        p.setOpacity(0.45);
    const QRectF box(QPointF((kBoxArea - kBox) / 2, (kBoxArea - kBox) / 2), QSizeF(kBox, kBox));
    QPainterPath path;
    // Drawn in by 1 because the pen of 2 is centred on the path; its outer edge then falls on the
    // box's edge.
    path.addRoundedRect(box.adjusted(1, 1, -1, -1), 4, 4);
    if (_value) {
        p.fillPath(path, c.accent);
        icons::paint(p, box, QStringLiteral("check"), 16, c.onAccent);
    } else {
        p.setPen(QPen(c.lineStrong, 2));
        p.drawPath(path);
    }
    if (hasFocus()) {
        p.setPen(QPen(c.accent, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(-2.5, -2.5, 2.5, 2.5), 6, 6);
    }
    p.restore();

    // A size query may have left the layout at another width, so it is renewed before textTop()
    // and the drawing read it.
    layoutText(width() - kBoxArea - kGap);
    QTextLayout::FormatRange linkFormat;
    linkFormat.start = _linkStart;
    linkFormat.length = _linkLength;
    // The colour is given at drawing time rather than stored in the layout, so a change of colours
    // needs no new layout.
    linkFormat.format.setForeground(c.accent);
    p.setPen(c.inkSoft);
    _layout.draw(&p, QPointF(kBoxArea + kGap, textTop()), {linkFormat});
}

namespace profile_screen {

// Cuts at grapheme boundaries, so a letter followed by a combining accent stays whole. One word
// gives one initial, and a blank name gives an empty string.
QString _initials(const QString &name)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList words = name.trimmed().split(space, Qt::SkipEmptyParts);
    QString out;
    for (int i = 0; i < std::min<qsizetype>(2, words.size()); ++i) {
        const QString &word = words.at(i);
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
        const qsizetype end = graphemes.toNextBoundary();
        out += word.left(end > 0 ? end : word.size()).toUpper();
    }
    return out;
}

} // namespace profile_screen
