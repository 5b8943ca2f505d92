/*
 * Provides the widgets and helpers that the account screens are put together from. A page builds
 * its top bar when first shown and again when the language or its place in the navigator changes,
 * while a row hands its texts to a child face that measures and paints them. The terms box keeps
 * one cached text layout that sizing, painting and hit testing share, so each of them lays the
 * text out for its own width before reading it. User actions leave through callbacks, and the
 * owners pass new state back through setters.
 */
#include "screens/account/account_parts.h"

#include "core/errors.h"
#include "ui/app_motion.h"
#include "ui/app_space.h"
#include "ui/app_type.h"
#include "ui/components/app_text_field.h"
#include "ui/components/app_top_bar.h"
#include "ui/components/tick_box.h"
#include "ui/components/icon_button.h"
#include "ui/components/segmented_pills.h"
#include "ui/components/text_button.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/panel.h"
#include "ui/text_block.h"
#include "url_launcher.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <cmath>

namespace account_parts {

QString initials(const QString &name)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // Empty parts are skipped, so repeated spaces do not count as words, and a blank name gives an
    // empty string.
    const QStringList words = name.trimmed().split(space, Qt::SkipEmptyParts);
    QString out;
    for (int i = 0; i < std::min<qsizetype>(2, words.size()); ++i) {
        const QString &word = words.at(i);
        // Cutting at a grapheme boundary keeps a letter together with its combining accents, or an
        // emoji with its modifiers, where taking one QChar could split them.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
        const qsizetype end = graphemes.toNextBoundary();
        out += word.left(end > 0 ? end : word.size()).toUpper();
    }
    return out;
}

QString failureText(const std::exception_ptr &error, const QString &fallback)
{
    // Rethrowing is the way to get the type back out of an exception_ptr. A null error throws
    // nothing and falls through to the fallback.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const FormatError &e) {
        return e.message();
    } catch (...) {
        // Any other failure is told in the general sentence below.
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
    // The column has stretch 100 against 1 on each side, so it takes nearly all the width until it
    // reaches maxWidth; after that the two sides share what is left and keep it centred.
    centre->addStretch(1);
    _columnBox = new QWidget;
    _columnBox->setMaximumWidth(maxWidth);
    _columnBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addWidget(_columnBox, 100);
    centre->addStretch(1);
    _column = new QVBoxLayout(_columnBox);
    _column->setSpacing(16);
    _scroll->setWidget(page);
    _root->addWidget(_scroll, 1);
    // No bar is built here: the title is a pure virtual method that a constructor cannot reach in
    // the subclass, and the page's place in a navigator is not settled yet. The first showEvent
    // does it.
    updateMargins();
}

AppTopBar *ScreenPage::topBar() const { return _bar; }

// A page counts as a route when it is neither the navigator's home nor anywhere inside it. Without
// a navigator or a home the answer is false.
bool ScreenPage::isRoute() const
{
    const core::Navigator *navigator = core::Navigator::of(this);
    if (!navigator)
        return false;
    const QWidget *home = navigator->home();
    return home && home != this && !home->isAncestorOf(this);
}

bool ScreenPage::closePage()
{
    core::Navigator *navigator = core::Navigator::of(this);
    if (!navigator || !isRoute())
        return false;
    return navigator->removeRoute(this);
}

void ScreenPage::rebuildBar()
{
    // Remembers which situation the bar was built for; showEvent compares it with the current one.
    _barRoute = isRoute();
    IconButton *back = nullptr;
    if (_barRoute) {
        // The arrow's callback holds the page weakly, so a call arriving after the page is gone
        // does nothing.
        QPointer<ScreenPage> self(this);
        back = new IconButton(QStringLiteral("arrow_back"), QStringLiteral("Atrás"), [self] {
            if (self)
                self->backPressed();
        });
        back->setObjectName(_key + QStringLiteral("-back"));
    }
    // A title that is the user's own text must not go through translate, which could replace a
    // name that happens to match a known phrase.
    auto *bar = new AppTopBar(barTitleIsUserText() ? barTitle() : translate(barTitle()), barActions(), back);
    _bar = AppTopBar::replace(_root, _bar, bar);
    _bar->follow(_scroll);
    barBuilt(_bar);
    _bar->show();
}

void ScreenPage::retranslate()
{
    // Before the first show there is no bar to renew; the one built then reads the language in
    // force at that time.
    if (_bar)
        rebuildBar();
}

void ScreenPage::showEvent(QShowEvent *e)
{
    KitWidget::showEvent(e);
    // Besides the first show, this catches a page that was a tab and is now pushed as a route, or
    // the reverse, and so needs the back arrow added or taken away.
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
    // The margin follows the width of the whole page, not that of the column, which stops growing
    // at its maximum.
    const int m = int(AppSpace::marginForWidth(width()));
    _column->setContentsMargins(m, 8, m, 32);
}

// ---- EntryRow --------------------------------------------------------------------

class EntryFace : public KitWidget {
public:
    explicit EntryFace(EntryRow *owner) : _owner(owner)
    {
        // Clicks pass through the face to the row, which is the widget that handles the tap.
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
        // New texts may wrap into a different number of lines, so the layout has to ask for the
        // height again before the repaint.
        updateGeometry();
        update();
    }
    QString title() const { return _title.text(); }

    QSize sizeHint() const override { return QSize(280, heightForWidth(280)); }
    bool hasHeightForWidth() const override { return true; }
    // Adds 24 of padding to the text and 2 between title and subtitle, and never goes below 52.
    // Text heights of 20 and 16 give 62; a lone title of 20 gives 44, raised to 52.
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
        // The fading is read from the row at paint time, so a change of action needs a repaint to
        // show.
        if (!_owner->hasOnTap())
            p.setOpacity(0.45);
        const AppColors c = colors();
        const QColor ink = c.role(_owner->_fields.role);
        // Only the plain ink role has a softer tone for the subtitle; with any other role both
        // texts share the same colour.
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
    // Must agree with the positions used in paintEvent, or the measured height would not fit the
    // painted text. With icon and chevron, a width of 300 leaves 300 - 44 - 36 = 220; the result
    // is at least 40.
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
    // The face reads the row's fields, which are already set by the initializer list, and it must
    // exist before retranslate hands it the texts.
    _face = new EntryFace(this);
    setChild(_face);
    setPressedScale(1.0);
    setOnTap(std::move(onPressed));
    retranslate();
}

void EntryRow::setOnPressed(std::function<void()> onPressed)
{
    setOnTap(std::move(onPressed));
    // Gaining or losing the action changes the opacity the face paints with.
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
    // The qualified name is needed because the member initials() hides the free function here.
    // Names that share initials, such as "Ana López" and "Ana Luna", cause no repaint.
    const QString initials = account_parts::initials(name);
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

// ---- the terms box ----

namespace {
// The drawn box is centred in its area, which leaves (24 - 18) / 2 = 3 on each side.
constexpr qreal kBox = 18;
constexpr qreal kGap = 10;
constexpr qreal kBoxArea = 24; // the checkbox's hit area
} // namespace

TermsCheckbox::TermsCheckbox(bool value, bool enabled, std::function<void(bool)> onChanged, QWidget *parent)
    : KitWidget(parent), _value(value), _active(enabled), _onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("terms-checkbox"));
    // Without tracking, move events would arrive only while a button is held, and the cursor would
    // not change over the link.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    retranslate();
}

TermsCheckbox::~TermsCheckbox() = default;

// Does not call the change callback, so an owner can answer that callback with setValue without
// starting a loop.
void TermsCheckbox::setValue(bool value)
{
    if (value == _value)
        return;
    _value = value;
    setAccessibleDescription(_value ? QStringLiteral("checked") : QString());
    update();
}

void TermsCheckbox::setActive(bool enabled)
{
    if (enabled == _active)
        return;
    _active = enabled;
    update();
}

QUrl TermsCheckbox::privacyUrl()
{
    // With no site configured the result is an empty address, which _open ignores. Trailing
    // slashes are cut so that exactly one stands before the page's name.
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

void TermsCheckbox::retranslate()
{
    const QString before = translate(QStringLiteral("Acepto la "));
    const QString link = translate(QStringLiteral("Política de privacidad"));
    _sentence = before + link + QStringLiteral(".");
    // The link is kept as a character range within the sentence, since its place varies with the
    // language. In Spanish it starts at 10 and is 22 long.
    _linkStart = int(before.size());
    _linkLength = int(link.size());
    // The cache is keyed on width alone, so a new sentence at the same width has to invalidate it
    // by hand.
    _laidOutWidth = -1;
    setAccessibleName(_sentence);
    updateGeometry();
    update();
}

// Fills the shared layout for the given width and returns at once when it already fits that width.
// Callers must run it before they read lines from the layout.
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
    // This range carries no colour; paintEvent supplies it from the current palette, so a theme
    // change needs no new layout.
    QTextLayout::FormatRange linkFormat;
    linkFormat.start = _linkStart;
    linkFormat.length = _linkLength;
    _layout.setFormats({linkFormat});
    _layout.beginLayout();
    qreal y = 0;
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

int TermsCheckbox::heightForWidth(int w) const
{
    // Layouts may ask about widths other than the current one, and this leaves the shared layout
    // at that width. Painting and hit testing therefore lay the text out again themselves.
    layoutText(w - kBoxArea - kGap);
    const qreal text = _layout.lineCount() * std::max<qreal>(AppType::labelMedium().lineHeight, 16);
    return int(std::ceil(std::max<qreal>(kBoxArea, text)));
}

QSize TermsCheckbox::sizeHint() const
{
    QFontMetricsF fm(AppType::labelMedium().font);
    // Asks for enough width to hold the whole sentence on one line, rounded up, with 2 to spare.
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

// Joins the link's part of each line into one rectangle. When the link wraps, that rectangle can
// also cover words outside it, so clicks are decided by overLink instead.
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
        // The smaller x and the absolute width keep the rectangle valid when the text runs right
        // to left.
        const qreal x1 = line.cursorToX(from), x2 = line.cursorToX(to);
        out |= QRectF(kBoxArea + kGap + std::min(x1, x2), textTop() + line.y(), std::abs(x2 - x1), line.height());
    }
    return out;
}

// Centres short text against the box area: one line of 16 starts at (24 - 16) / 2 = 4, while text
// taller than 24 starts at 0. It counts the lines of the current layout, so layoutText comes
// first.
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
        // The natural width ends where the line's text ends, so the empty space to its right does
        // not count as link.
        const QRectF r(kBoxArea + kGap, textTop() + line.y(), line.naturalTextWidth(), line.height());
        if (!r.contains(pos))
            continue;
        // CursorOnCharacter gives the character under the pointer rather than the nearest gap, so
        // the right half of the link's last letter still belongs to it.
        const int cursor = line.xToCursor(pos.x() - r.left(), QTextLine::CursorOnCharacter);
        return cursor >= _linkStart && cursor < _linkStart + _linkLength;
    }
    return false;
}

// Only asks for the opposite value; the box looks the same until the owner calls setValue.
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
    // Accepting the press makes this widget receive the release, where the action happens. Other
    // buttons are ignored and go on to the parent.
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
    // The link is tested before the toggle and without looking at _active, so the policy can still
    // be read while the box is inactive.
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
    // The saved state limits the fading to the box and its focus ring; the sentence is painted at
    // full strength.
    p.save();
    if (!_active)
        p.setOpacity(0.45);
    const QRectF box(QPointF((kBoxArea - kBox) / 2, (kBoxArea - kBox) / 2), QSizeF(kBox, kBox));
    TickBox::paintBox(p, box, _value ? TickState::ticked : TickState::clear, c);
    if (hasFocus()) {
        p.setPen(QPen(c.accent, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(-2.5, -2.5, 2.5, 2.5), 6, 6);
    }
    p.restore();

    layoutText(width() - kBoxArea - kGap);
    QTextLayout::FormatRange linkFormat;
    linkFormat.start = _linkStart;
    linkFormat.length = _linkLength;
    linkFormat.format.setForeground(c.accent);
    p.setPen(c.inkSoft);
    _layout.draw(&p, QPointF(kBoxArea + kGap, textTop()), {linkFormat});
}

// ---- the sign-in form ----

namespace account_parts {

// The controls are created without a parent, so the caller has to place them in a layout or
// otherwise own them. The name field is built in both modes, whatever registering says.
SignInForm signInForm(const QString &prefix, bool registering, std::function<void(bool)> onMode,
                      std::function<void(bool)> onTerms, std::function<void()> onEnter)
{
    SignInForm form;
    auto *mode = new SegmentedPills<bool>(
        {{false, QStringLiteral("Iniciar sesión")}, {true, QStringLiteral("Crear cuenta")}}, registering,
        [onMode = std::move(onMode)](const bool &value) { onMode(value); });
    mode->setObjectName(prefix + QStringLiteral("-mode"));
    form.mode = mode;
    const auto field = [&prefix](const char *key, const QString &label, const QString &helper, const QString &icon,
                                 bool password) {
        AppTextField::Fields fields;
        fields.label = label;
        fields.helperText = helper;
        fields.icon = icon;
        fields.password = password;
        auto *f = new AppTextField(fields);
        f->setObjectName(prefix + QLatin1Char('-') + QLatin1String(key));
        return f;
    };
    form.name = field("name", QStringLiteral("Nombre"), QString(), QStringLiteral("badge"), false);
    form.username = field("username", QStringLiteral("Usuario"), QStringLiteral("3–40 letras, números, punto o guion"),
                          QStringLiteral("person"), false);
    form.password = field("password", QStringLiteral("Contraseña"), QStringLiteral("Mínimo 12 caracteres"),
                          QStringLiteral("lock"), true);
    // Enter in the password submits, as the form's button would.
    if (auto *line = qobject_cast<QLineEdit *>(form.password->editor()))
        QObject::connect(line, &QLineEdit::returnPressed, line, std::move(onEnter));
    form.terms = new TermsCheckbox(false, true, std::move(onTerms));
    form.forgot = new TextButton(QStringLiteral("Olvidé mi contraseña"), {});
    form.forgot->setObjectName(prefix + QStringLiteral("-forgot"));
    return form;
}

} // namespace account_parts
