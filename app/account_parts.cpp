/*
 * Lays out and paints the shared pieces of the account screens. ScreenPage builds its scrolling
 * column in the constructor but leaves the top bar to the first show, when the page's place under
 * a navigator is known; later shows and language changes build the bar again through rebuildBar().
 * EntryRow owns the texts and the tap action, while its child EntryFace measures and paints from
 * them, so a change to either has to reach the face. Avatar stores only initials, not the name.
 * failureText() turns a caught exception into a sentence to show.
 */
#include "account_parts.h"

#include "core/errors.h"
#include "profile_screen.h"
#include "ui/app_motion.h"
#include "ui/app_space.h"
#include "ui/app_type.h"
#include "ui/components/app_top_bar.h"
#include "ui/components/icon_button.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/panel.h"
#include "ui/text_block.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace account_parts {

// Rethrowing is how the type behind an exception_ptr is found. A null pointer and an exception
// other than FormatError both end at the fallback.
QString failureText(const std::exception_ptr &error, const QString &fallback)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const FormatError &e) {
        return e.message();
    } catch (...) {
    }
    return fallback;
}

// ---- ScreenPage ------------------------------------------------------------------

ScreenPage::ScreenPage(const QString &key, int maxWidth, QWidget *parent) : KitWidget(parent), _key(key)
{
    setObjectName(key);
    _root = new QVBoxLayout(this);
    _root->setContentsMargins(0, 0, 0, 0);
    _root->setSpacing(0);

    _scroll = panel::transparentScrollArea();
    _scroll->setObjectName(key + QStringLiteral("-scroll"));
    auto *page = new QWidget;
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addStretch(1);
    _columnBox = new QWidget;
    _columnBox->setMaximumWidth(maxWidth);
    _columnBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Stretch 100 against 1 and 1 gives the column nearly the whole width until it meets maxWidth;
    // what is left is then split evenly. At 1000 wide with a limit of 600, each side gets 200.
    centre->addWidget(_columnBox, 100);
    centre->addStretch(1);
    _column = new QVBoxLayout(_columnBox);
    _column->setSpacing(16);
    _scroll->setWidget(page);
    _root->addWidget(_scroll, 1);
    updateMargins();
}

AppTopBar *ScreenPage::topBar() const { return _bar; }

// True only for a page that was pushed: there is a navigator with a home, and the page is neither
// that home nor inside it.
bool ScreenPage::isRoute() const
{
    const core::Navigator *navigator = core::Navigator::of(this);
    if (!navigator)
        return false;
    const QWidget *home = navigator->home();
    return home && home != this && !home->isAncestorOf(this);
}

// The isRoute() test keeps a page inside the home view from being taken off the navigator.
bool ScreenPage::closePage()
{
    core::Navigator *navigator = core::Navigator::of(this);
    if (!navigator || !isRoute())
        return false;
    return navigator->removeRoute(this);
}

void ScreenPage::rebuildBar()
{
    // Remembered so that showEvent() can tell when the page has moved between tab and route and
    // the back arrow no longer fits.
    _barRoute = isRoute();
    IconButton *back = nullptr;
    if (_barRoute) {
        // The callback holds a guarded pointer, so a press that arrives after the page is
        // destroyed does nothing.
        QPointer<ScreenPage> self(this);
        back = new IconButton(QStringLiteral("arrow_back"), QStringLiteral("Atrás"), [self] {
            if (self)
                self->backPressed();
        });
        back->setObjectName(_key + QStringLiteral("-back"));
    }
    auto *bar = new AppTopBar(barTitleIsUserText() ? barTitle() : translate(barTitle()), barActions(), back);
    _bar = AppTopBar::replace(_root, _bar, bar);
    _bar->follow(_scroll);
    barBuilt(_bar);
    _bar->show();
}

// Before the first show there is no bar to renew; showEvent() will build it in the language
// current by then.
void ScreenPage::retranslate()
{
    if (_bar)
        rebuildBar();
}

// The first bar is built here because the constructor cannot reach a subclass's barTitle(), and
// isRoute() needs the page in its final parent.
void ScreenPage::showEvent(QShowEvent *e)
{
    KitWidget::showEvent(e);
    if (!_bar || _barRoute != isRoute())
        rebuildBar();
}

void ScreenPage::resizeEvent(QResizeEvent *e)
{
    KitWidget::resizeEvent(e);
    updateMargins();
}

void ScreenPage::updateMargins()
{
    // The margin follows the width of the whole page, not that of the limited column.
    const int m = int(AppSpace::marginForWidth(width()));
    _column->setContentsMargins(m, 8, m, 32);
}

// ---- EntryRow --------------------------------------------------------------------

class EntryFace : public KitWidget {
public:
    explicit EntryFace(EntryRow *owner) : _owner(owner)
    {
        // Clicks pass through the face to the EntryRow, which handles the tap.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        _title.setStyle(AppType::labelLarge());
        _subtitle.setStyle(AppType::bodySmall());
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }

    void setTexts(const QString &title, const QString &subtitle)
    {
        _title.setText(title);
        _subtitle.setText(subtitle);
        updateGeometry();
        update();
    }
    QString title() const { return _title.text(); }

    QSize sizeHint() const override { return QSize(280, heightForWidth(280)); }
    bool hasHeightForWidth() const override { return true; }
    // Text height plus 12 above and below, at least 52. A title of 20 alone gives 44, so 52; with
    // a subtitle of 16 it is 20 + 2 + 16 + 24 = 62.
    int heightForWidth(int w) const override
    {
        const qreal textW = textWidth(w);
        qreal h = _title.heightForWidth(textW);
        if (!_owner->_fields.subtitle.isEmpty())
            h += 2 + _subtitle.heightForWidth(textW);
        return int(std::ceil(std::max<qreal>(52, h + 24)));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!_owner->hasOnTap())
            p.setOpacity(0.45);
        const AppColors c = colors();
        const QColor ink = c.role(_owner->_fields.role);
        // Only the plain ink role has a softer subtitle; in another role both texts share one
        // colour.
        const QColor soft = _owner->_fields.role == ColorRole::ink ? c.inkSoft : ink;
        qreal left = 4;
        if (!_owner->_fields.icon.isEmpty()) {
            icons::paint(p, QRectF(left, (height() - 24) / 2.0, 24, 24), _owner->_fields.icon, 22, ink);
            left += 24 + 16;
        }
        const qreal textW = textWidth(width());
        qreal h = _title.heightForWidth(textW);
        if (!_owner->_fields.subtitle.isEmpty())
            h += 2 + _subtitle.heightForWidth(textW);
        // Centres title and subtitle as one block: in a row of 62 with 38 of text, the title
        // starts at 12.
        qreal y = (height() - h) / 2.0;
        _title.paint(p, QRectF(left, y, textW, _title.heightForWidth(textW)), ink);
        if (!_owner->_fields.subtitle.isEmpty()) {
            y += _title.heightForWidth(textW) + 2;
            _subtitle.paint(p, QRectF(left, y, textW, _subtitle.heightForWidth(textW)), soft);
        }
        if (_owner->_fields.chevron)
            icons::paint(p, QRectF(width() - 28, (height() - 24) / 2.0, 24, 24), QStringLiteral("chevron_right"), 22,
                         c.inkSoft);
    }

private:
    // Must agree with the offsets in paintEvent(). At 280 wide with icon and chevron, 280 - 44 -
    // 36 leaves 200; the floor of 40 keeps very narrow rows measurable.
    qreal textWidth(int w) const
    {
        qreal left = _owner->_fields.icon.isEmpty() ? 4 : 4 + 24 + 16;
        qreal right = _owner->_fields.chevron ? 36 : 4;
        return std::max<qreal>(40, w - left - right);
    }

    EntryRow *_owner;
    TextBlock _title, _subtitle;
};

EntryRow::EntryRow(Fields fields, std::function<void()> onPressed, QWidget *parent)
    : Pressable(nullptr, parent), _fields(std::move(fields))
{
    // _fields is already set here, which matters because the face reads it whenever it measures or
    // paints.
    _face = new EntryFace(this);
    setChild(_face);
    setPressedScale(1.0);
    setOnTap(std::move(onPressed));
    retranslate();
}

void EntryRow::setOnPressed(std::function<void()> onPressed)
{
    setOnTap(std::move(onPressed));
    // The face fades according to hasOnTap(), so adding or removing the action needs a repaint.
    _face->update();
}

QString EntryRow::shownTitle() const { return _face->title(); }

void EntryRow::retranslate()
{
    const QString title = translate(_fields.title);
    _face->setTexts(title, _fields.subtitle.isEmpty() ? QString() : translate(_fields.subtitle));
    setSemanticLabel(title);
}

// ---- Avatar ----------------------------------------------------------------------

Avatar::Avatar(int diameter, const TextStyle &style, QWidget *parent) : KitWidget(parent), _style(style)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Avatar::setName(const QString &name)
{
    const QString initials = profile_screen::_initials(name);
    // Different names can share initials; then nothing visible changes and no repaint is asked
    // for.
    if (initials == _initials)
        return;
    _initials = initials;
    update();
}

void Avatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppColors c = colors();
    p.setPen(Qt::NoPen);
    p.setBrush(c.accentSoft);
    p.drawEllipse(QRectF(rect()));
    p.setFont(_style.font);
    p.setPen(c.accent);
    p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, _initials);
}

} // namespace account_parts
