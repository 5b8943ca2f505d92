/*
 * Asks the user how the pages of a document should be arranged and which of them to import, and
 * runs an import with that question built in. The screen's state is the arrangement, its mirror
 * switch, the paper and the page range; a handler changes one of these and calls sync(), which
 * brings the widgets in line with the state. Tiles, switch and chips are Pressables whose look is
 * painted by a face widget inside them. Confirming and cancelling both end in close(), which hands
 * the result to the navigator, where chooseImportOptions() is waiting for it.
 */
#include "import/import_options.h"

#include "app_language.h"
#include "controller.h"
#include "page_layout.h"
#include "page_preview.h"
#include "ui/app_motion.h"
#include "ui/app_space.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/app_top_bar.h"
#include "ui/components/elided_lines.h"
#include "ui/components/icon_button.h"
#include "ui/components/inline_message.h"
#include "ui/components/section_header.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/panel.h"
#include "ui/text_block.h"
#include "import/importer.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {

constexpr int previewGap = 16;
constexpr int tallPanel = 360, shortPanel = 260;
constexpr int previewWidth = 600;
constexpr int tileMotionMs = 120;

// These stay in Spanish because that text is the key for app_language::tr(); they are translated
// when used, so each sync() takes the current language. "{0}" is filled in by counted().
const QString kBeforeLast = QStringLiteral("La primera página va antes que la última.");
const QString kTooMany = QStringLiteral("Elige hasta 500 páginas cada vez.");
const QString kBetween = QStringLiteral("Escribe páginas entre 1 y {0}.");
const QString kLongNote = QStringLiteral(
    "Este PDF es muy largo: importa hasta 500 páginas cada vez, por ejemplo un capítulo. Las páginas se preparan "
    "poco a poco y puedes empezar a leer enseguida.");
const QString kMediumNote = QStringLiteral(
    "Las páginas se preparan poco a poco y puedes empezar a leer enseguida. Si solo necesitas un capítulo, "
    "impórtalo solo.");

// The translated template with its number in place.
QString counted(const QString &spanish, int number)
{
    // The translation comes first, as the lookup needs the template with "{0}" still in it; a text
    // that already held the number would not be found.
    return app_language::tr(spanish).replace(QStringLiteral("{0}"), QString::number(number));
}

struct ChoiceText {
    _Choice choice;
    PageLayout glyph;
    const char *title;
    const char *description;
    const char *key;
};

// The order is that of the tiles on the screen, and sync() matches _tiles to these entries by
// index, so build() must create one tile per entry in this order. The glyph shows the arrangement
// before it is mirrored.
const ChoiceText choices[] = {
    {_Choice::material, PageLayout::full, "Solo el material", "La página toma la forma del material, sin espacio extra.",
     "import-choice-material"},
    {_Choice::below, PageLayout::top, "Apuntes debajo", "El material arriba y papel para escribir debajo.",
     "import-choice-below"},
    {_Choice::beside, PageLayout::left, "Apuntes al lado", "El material a un lado y tus apuntes al otro.",
     "import-choice-beside"},
};

const std::pair<PaperStyle, const char *> paperChoices[] = {
    {PaperStyle::lines, "Rayas"},
    {PaperStyle::grid, "Cuadrícula"},
    {PaperStyle::dots, "Puntos"},
    {PaperStyle::blank, "Blanco"},
};

// The preview's title: user text, at most two lines, cut with an ellipsis.
class TitleLines : public KitWidget {
public:
    explicit TitleLines(QString text) : _text(std::move(text))
    {
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
        setAccessibleName(_text);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        // Rounded up, since losing a fraction of a pixel could clip the last line.
        return int(std::ceil(elided_lines::height(_text, AppType::title(), w, 2)));
    }
    QSize sizeHint() const override { return QSize(200, heightForWidth(200)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        elided_lines::paint(p, QRectF(rect()), _text, AppType::title(), colors().ink, 2);
    }

private:
    QString _text;
};

// The rounded panel that shows the first material pages side by side.
class PreviewPanel : public KitWidget {
public:
    using KitWidget::KitWidget;
    QList<PagePreview *> previews;
    // How many previews, counted from the first, are visible. Changing it has no effect until
    // place() runs.
    int shown = 0;

    // Gives each visible page the full inner height and the width its proportions ask for, then
    // shrinks the row if it is too wide and centres it. It reads the size of each preview's page,
    // so it has to run again after setPage().
    void place()
    {
        const QRectF inner = QRectF(rect()).adjusted(previewGap, previewGap, -previewGap, -previewGap);
        QList<QSizeF> sizes;
        qreal total = 0;
        for (int i = 0; i < previews.size(); ++i) {
            previews[i]->setVisible(i < shown);
            // Hidden previews come after the visible ones, so index i means the same page in
            // `sizes` and in `previews`.
            if (i >= shown)
                continue;
            const NotePage &page = *previews[i]->page();
            const QSizeF size(inner.height() * page.width / page.height, inner.height());
            sizes << size;
            total += size.width();
        }
        total += previewGap * std::max<qsizetype>(0, sizes.size() - 1);
        // Pages and gaps shrink by the same factor, and a row that fits is not enlarged. Two pages
        // of 300 by 300 with the gap of 16 need 616; in an inner width of 308 k is 0.5, giving
        // pages of 150 and a gap of 8.
        const qreal k = total > inner.width() && total > 0 ? inner.width() / total : 1;
        qreal x = inner.center().x() - total * k / 2;
        for (int i = 0; i < sizes.size(); ++i) {
            const QSizeF size = sizes[i] * k;
            previews[i]->setGeometry(QRectF(QPointF(x, inner.center().y() - size.height() / 2), size).toRect());
            x += size.width() + previewGap * k;
        }
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColors c = colors();
        panel::paintOutlined(p, QRectF(rect()), 16, c.surfaceSunken, c.line);
    }
};

// Moves a look value from `from` to `to`, at once when AppMotion gives a duration of 0. The
// animation is created on first use as a child of `owner` and then reused. `set` is connected at
// that moment, so later calls for the same `anim` keep running the first `set`; callers must pass
// one that does the same each time.
void animateLook(QWidget *owner, QVariantAnimation *&anim, qreal from, qreal to, std::function<void(qreal)> set)
{
    // Stopped before anything else, or a running animation would overwrite a value that is set at
    // once below.
    if (anim)
        anim->stop();
    const int ms = AppMotion::duration(owner, tileMotionMs);
    if (ms == 0) {
        set(to);
        return;
    }
    if (!anim) {
        anim = new QVariantAnimation(owner);
        QObject::connect(anim, &QVariantAnimation::valueChanged, owner,
                         [set](const QVariant &v) { set(v.toReal()); });
    }
    anim->setDuration(ms);
    anim->setStartValue(from);
    anim->setEndValue(to);
    anim->start();
}

// Blends each channel, alpha included, in a straight line: t = 0 gives a, t = 1 gives b, and a
// channel going from 0.2 to 0.6 is 0.4 at t = 0.5. t must stay within 0 to 1 to keep the channels
// in the range fromRgbF() accepts.
QColor mix(const QColor &a, const QColor &b, qreal t)
{
    const auto m = [t](qreal x, qreal y) { return x + (y - x) * t; };
    return QColor::fromRgbF(float(m(a.redF(), b.redF())), float(m(a.greenF(), b.greenF())),
                            float(m(a.blueF(), b.blueF())), float(m(a.alphaF(), b.alphaF())));
}

} // namespace

// ---- layout glyph ----------------------------------------------------------

_LayoutGlyph::_LayoutGlyph(PageLayout layout, QWidget *parent) : KitWidget(parent), _layout(layout)
{
    setFixedSize(44, 44);
    // Presses pass through to the tile around the glyph, which is what reacts to them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Draws a small page for a sample material of 16:9. Page size and material rectangle come from
// page_layout, so the glyph follows its rules instead of repeating them. The painter's state is
// saved and restored, so a caller can go on drawing with its own pen and brush.
void _LayoutGlyph::paintGlyph(QPainter &p, const QRectF &area, PageLayout layout, const QColor &material,
                              const QColor &line)
{
    constexpr double aspect = 16.0 / 9.0;
    const QSizeF page = page_layout::pageSizeFor(layout, aspect);
    // The page's longer side takes 95% of the area's shorter side, so upright and wide pages both
    // fit: in an area of 44 by 44 the longer side is 41.8.
    const double scale = std::min(area.width(), area.height()) / std::max(page.width(), page.height()) * 0.95;
    const QSizeF shown = page * scale;
    const QRectF outline(area.center() - QPointF(shown.width() / 2, shown.height() / 2), shown);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(line, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(outline, 3, 3);

    const QRectF m = page_layout::materialRectFor(layout, page, aspect);
    const QRectF box(outline.left() + m.left() * scale, outline.top() + m.top() * scale, m.width() * scale,
                     m.height() * scale);
    // Writing lines are drawn where a layout leaves room for notes; `full` and `centered` get
    // none.
    if (layout != PageLayout::centered && layout != PageLayout::full) {
        p.setPen(QPen(line, 1));
        for (double y = outline.top() + 6; y < outline.bottom() - 3; y += 5) {
            // A row clear of the material by at least 2 pixels runs across the page. A row level
            // with it is drawn just for `left`, from the material's right edge to the page's.
            if (!(y > box.top() - 2 && y < box.bottom() + 2))
                p.drawLine(QPointF(outline.left() + 3, y), QPointF(outline.right() - 3, y));
            else if (layout == PageLayout::left)
                p.drawLine(QPointF(box.right() + 4, y), QPointF(outline.right() - 3, y));
        }
    }
    QColor fill = material;
    fill.setAlphaF(fill.alphaF() * 0.85f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    p.restore();
}

void _LayoutGlyph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const AppColors c = colors();
    paintGlyph(p, QRectF(rect()), _layout, c.accent, c.lineStrong);
}

// ---- arrangement tile ------------------------------------------------------

class ImportTileFace : public KitWidget {
public:
    ImportTileFace(_ChoiceTile *owner, PageLayout glyph, const QString &title, const QString &description)
        : KitWidget(owner), _owner(owner)
    {
        // The face covers the whole tile, so it has to let presses through to the Pressable that
        // owns it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(14);
        row->addWidget(new _LayoutGlyph(glyph), 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *heading = new AppText(title, AppType::labelLarge());
        auto *detail = new AppText(description, AppType::bodySmall());
        detail->setColorRole(ColorRole::inkSoft);
        texts->addWidget(heading);
        texts->addWidget(detail);
        row->addLayout(texts, 1);
        row->addSpacing(24); // the radio mark
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = colors();
        // 0 is the unselected look and 1 the selected one; values between them occur while
        // animateLook() runs, and colours, border and dot all follow this one number.
        const qreal t = _owner->_look;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal border = 1 + t;
        // A stroke is centred on its path, so the rectangle moves in by half the border to keep it
        // inside the widget: at t = 0.5 the border is 1.5 and the inset 0.75.
        const QRectF r = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
        p.setPen(QPen(mix(c.line, c.accent, t), border));
        p.setBrush(mix(c.surface, c.accentSoft, t));
        p.drawRoundedRect(r, 14, 14);
        // The radio mark.
        const QRectF mark(rect().right() - 14 - 20, rect().center().y() - 10, 20, 20);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(mix(c.inkFaint, c.accent, t), 2));
        p.drawEllipse(mark.adjusted(1, 1, -1, -1));
        if (t > 0) {
            QColor dot = c.accent;
            dot.setAlphaF(float(t));
            p.setPen(Qt::NoPen);
            p.setBrush(dot);
            p.drawEllipse(mark.adjusted(5, 5, -5, -5));
        }
    }

private:
    _ChoiceTile *_owner;
};

_ChoiceTile::_ChoiceTile(PageLayout glyph, const QString &title, const QString &description,
                         std::function<void()> onTap, QWidget *parent)
    : Pressable(nullptr, parent)
{
    _face = new ImportTileFace(this, glyph, title, description);
    setChild(_face);
    setOnTap(std::move(onTap));
    setSemanticLabel(title);
    setSemanticSelected(false);
}

void _ChoiceTile::setSelected(bool selected)
{
    // sync() calls this for each tile on any change or resize, so a tile at rest that keeps its
    // state must return here. While an animation runs the call goes on even for the same state,
    // and the animation starts again from the current look towards the same end.
    if (_selected == selected && (_anim == nullptr || _anim->state() != QAbstractAnimation::Running))
        return;
    _selected = selected;
    setSemanticSelected(selected);
    // Starting from _look rather than from 0 or 1 lets a selection that is reversed halfway turn
    // round without a jump.
    animateLook(this, _anim, _look, selected ? 1 : 0, [this](qreal v) {
        _look = v;
        _face->update();
    });
}

// ---- switch ----------------------------------------------------------------

class ImportSwitchFace : public KitWidget {
public:
    explicit ImportSwitchFace(_Switch *owner) : KitWidget(owner), _owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        _text.setStyle(AppType::bodyMedium());
    }
    TextBlock _text;

    // paintEvent() keeps 64 pixels of the width from the text (4 before it, 12 after it, 44 for
    // the track and 4 at the edge). The other 16 are spare and also cover the fraction that int()
    // drops: a text of 200 gives a width of 280 and room for 216.
    QSize sizeHint() const override { return QSize(int(_text.naturalWidth()) + 80, 48); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF track(width() - 48, (height() - 26) / 2.0, 44, 26);
        const qreal lh = _text.style().lineHeight;
        _text.paint(p, QRectF(4, (height() - lh) / 2, track.left() - 16, lh), c.ink);
        const bool on = _owner->_on;
        p.setPen(on ? Qt::NoPen : QPen(c.lineStrong, 1.5));
        p.setBrush(on ? c.accent : c.surfaceSunken);
        p.drawRoundedRect(track, 13, 13);
        const qreal d = on ? 20 : 16;
        // The knob's centre lies 13 from the track's end, half the track's height, so it shares
        // its centre with the rounded end on either side.
        const QPointF centre(on ? track.right() - 13 : track.left() + 13, track.center().y());
        p.setPen(Qt::NoPen);
        p.setBrush(on ? c.onAccent : c.inkSoft);
        p.drawEllipse(centre, d / 2, d / 2);
    }

private:
    _Switch *_owner;
};

_Switch::_Switch(std::function<void()> onTap, QWidget *parent) : Pressable(nullptr, parent)
{
    _face = new ImportSwitchFace(this);
    setChild(_face);
    setOnTap(std::move(onTap));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMinimumHeight(48);
}

// The label is the Spanish source text, kept so that retranslate() can look it up again in another
// language. _Chip::setState() differs: it takes a text that is already translated.
void _Switch::setState(const QString &label, bool on)
{
    _label = label;
    _on = on;
    retranslate();
}

// Also the last step of setState(), so texts and state reach the face and the accessibility data
// by one path.
void _Switch::retranslate()
{
    auto *face = static_cast<ImportSwitchFace *>(_face);
    face->_text.setText(translate(_label));
    setSemanticLabel(face->_text.text());
    setSemanticSelected(_on);
    // The size hint depends on the text's width, so the layout has to be told that it changed.
    face->updateGeometry();
    face->update();
}

// ---- chip ------------------------------------------------------------------

class ImportChipFace : public KitWidget {
public:
    explicit ImportChipFace(_Chip *owner) : KitWidget(owner), _owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        _text.setStyle(AppType::labelLarge());
    }
    TextBlock _text;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = colors();
        const bool on = _owner->_selected;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!_owner->_enabled)
            p.setOpacity(0.45);
        QPainterPath chip;
        chip.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        if (on)
            p.fillPath(chip, c.accentSoft);
        p.setPen(QPen(on ? c.accentSoft : c.lineStrong, 1));
        p.drawPath(chip);
        // Without a tick the text starts at 12. The tick takes 8 to 26 and moves the text to 32,
        // which is why setState() makes a selected chip 20 pixels wider.
        qreal x = 12;
        if (on) {
            icons::paint(p, QRectF(8, (height() - 18) / 2.0, 18, 18), QStringLiteral("check"), 18, c.accent);
            x = 32;
        }
        const qreal lh = _text.style().lineHeight;
        _text.paint(p, QRectF(x, (height() - lh) / 2, _text.naturalWidth() + 1, lh), on ? c.accent : c.ink);
    }

private:
    _Chip *_owner;
};

_Chip::_Chip(std::function<void()> onTap, QWidget *parent) : Pressable(nullptr, parent), _tap(std::move(onTap))
{
    _face = new ImportChipFace(this);
    setChild(_face);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // _tap keeps the handler for the chip's lifetime, since setState() takes it away from the
    // Pressable while the chip is disabled and needs it again afterwards.
    setOnTap(_tap);
}

void _Chip::setState(const QString &label, bool selected, bool enabled)
{
    _label = label;
    _selected = selected;
    // Compared before _enabled is overwritten, so the handler is exchanged just when the state
    // really changes.
    if (enabled != _enabled)
        setOnTap(enabled ? _tap : std::function<void()>());
    _enabled = enabled;
    auto *face = static_cast<ImportChipFace *>(_face);
    face->_text.setText(label);
    // The width is the text's start plus 12 after it: 32 + 12 = 44 with the tick, 12 + 12 = 24
    // without. A text of 60.3 gives 105 selected and 85 otherwise.
    setFixedSize(int(std::ceil(face->_text.naturalWidth())) + (selected ? 44 : 24), 32);
    setSemanticLabel(label);
    setSemanticSelected(selected);
    face->update();
}

// ---- the screen ------------------------------------------------------------

ImportOptionsScreen::ImportOptionsScreen(ImportPreview preview, ImportOptions defaults, QWidget *parent)
    : KitWidget(parent), _preview(std::move(preview))
{
    setObjectName(QStringLiteral("import-options"));
    setFocusPolicy(Qt::StrongFocus);
    const PageLayout layout = defaults.layout;
    // The reverse of _layout(): the default layout is split into a choice and a mirror flag.
    // `centered` has no tile and falls to `material`, so confirming it unchanged returns `full`.
    _choice = layout == PageLayout::top || layout == PageLayout::bottom   ? _Choice::below
              : layout == PageLayout::left || layout == PageLayout::right ? _Choice::beside
                                                                          : _Choice::material;
    _swapped = layout == PageLayout::bottom || layout == PageLayout::right;
    // Blank paper that comes with a full-page default is replaced by lines, so a user who then
    // picks an arrangement with notes starts with ruled paper. Blank paper that comes with any
    // other layout is kept.
    _paper = defaults.paper == PaperStyle::blank && layout == PageLayout::full ? PaperStyle::lines : defaults.paper;
    // A document over the limit cannot be imported whole, so the screen starts on the page range;
    // sync() also disables the chip for all pages.
    _somePages = _preview.pages > maxPages;
    // The state above must be set before build(), which already makes preview pages from it, and
    // sync() needs the widgets that build() creates.
    build();
    sync();
}

ImportOptionsScreen::~ImportOptionsScreen() = default;

// Creates the widgets and connects their handlers. What depends on the state, such as visibility,
// selection, counts and the handler of the import button, is left to sync().
void ImportOptionsScreen::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *close = new IconButton(QStringLiteral("close"), QStringLiteral("Cancelar"), [this] { cancel(); });
    close->setObjectName(QStringLiteral("import-close"));
    auto *bar = new AppTopBar(app_language::tr(QStringLiteral("Opciones de importación")), {}, close);
    column->addWidget(bar);

    QScrollArea *scroll = panel::transparentScrollArea();
    bar->follow(scroll);
    column->addWidget(scroll, 1);
    auto *body = new QWidget;
    scroll->setWidget(body);
    scroll->setWidgetResizable(true);
    const int margin = AppSpace::margin(this);
    auto *content = new QVBoxLayout(body);
    content->setContentsMargins(margin, margin, margin, margin);
    content->setSpacing(12);

    // Title, count and the first pages.
    content->addWidget(new TitleLines(_preview.title));
    _countLine = new AppText(QString(), AppType::bodySmall());
    _countLine->setColorRole(ColorRole::inkSoft);
    _countLine->setObjectName(QStringLiteral("import-count"));
    content->addWidget(_countLine);
    // Without images there is no panel: _previewPanel is not set, and sync() and
    // previewPanelHeight() both check for that.
    if (!_preview.images.isEmpty()) {
        auto *previews = new PreviewPanel;
        previews->setObjectName(QStringLiteral("import-previews"));
        // At most two pages are shown. They are added in the order of _preview.images, which lets
        // sync() find the image for a preview by its index.
        for (const QString &path : _preview.images.mid(0, 2)) {
            auto *page = new PagePreview(_page(path), previewWidth, true, previews);
            previews->previews << page;
            _previews << page;
        }
        _previewPanel = previews;
        content->addSpacing(4);
        content->addWidget(previews);
    }

    // The arrangement.
    content->addSpacing(8);
    content->addWidget(new SectionHeader(QStringLiteral("Cómo quieres tus páginas")));
    for (const ChoiceText &c : choices) {
        const _Choice choice = c.choice;
        auto *tile = new _ChoiceTile(c.glyph, QString::fromUtf8(c.title), QString::fromUtf8(c.description),
                                     [this, choice] { choose(choice); });
        tile->setObjectName(QString::fromUtf8(c.key));
        _tiles << tile;
        content->addWidget(tile);
    }
    // The switch does not flip itself: it asks for the opposite of the screen's _swapped and gets
    // its new state back through sync().
    _swap = new _Switch([this] { setSwapped(!_swapped); });
    _swap->setObjectName(QStringLiteral("import-swap"));
    content->addWidget(_swap);

    _paperSection = new QWidget;
    auto *paperColumn = new QVBoxLayout(_paperSection);
    paperColumn->setContentsMargins(0, 0, 0, 0);
    paperColumn->setSpacing(8);
    paperColumn->addWidget(new AppText(QStringLiteral("Papel para tus apuntes"), AppType::labelLarge()));
    auto *chips = new QWidget;
    auto *flow = new FlowLayout(8, 8, chips);
    for (const auto &[style, label] : paperChoices) {
        const PaperStyle paper = style;
        auto *chip = new _Chip([this, paper] { setPaper(paper); });
        chip->setObjectName(QStringLiteral("import-paper-") + models::paperStyleName(paper));
        flow->addWidget(chip);
        _paperChips.append({paper, chip});
    }
    paperColumn->addWidget(chips);
    content->addWidget(_paperSection);

    // Which pages.
    _pageSection = new QWidget;
    auto *pages = new QVBoxLayout(_pageSection);
    pages->setContentsMargins(0, 8, 0, 0);
    pages->setSpacing(10);
    pages->addWidget(new SectionHeader(QStringLiteral("Qué páginas importar")));
    auto *pageChips = new QWidget;
    auto *pageFlow = new FlowLayout(8, 8, pageChips);
    _allChip = new _Chip([this] { setSomePages(false); });
    _allChip->setObjectName(QStringLiteral("import-all-pages"));
    _someChip = new _Chip([this] { setSomePages(true); });
    _someChip->setObjectName(QStringLiteral("import-some-pages"));
    pageFlow->addWidget(_allChip);
    pageFlow->addWidget(_someChip);
    pages->addWidget(pageChips);
    _fields = new QWidget;
    auto *fieldRow = new QHBoxLayout(_fields);
    fieldRow->setContentsMargins(0, 0, 0, 0);
    fieldRow->setSpacing(12);
    const auto field = [this](const QString &label, const QString &key, int value) {
        AppTextField::Fields f;
        f.label = label;
        f.keyboardType = KeyboardKind::number;
        // Each edit checks the range again, so the error and the import button follow the typing.
        f.onChanged = [this](const QString &) { sync(); };
        auto *edit = new AppTextField(std::move(f));
        edit->setObjectName(key);
        edit->setText(QString::number(value));
        return edit;
    };
    // The fields start with a range that is valid: 1 to the last page, or to maxPages in a longer
    // document. The clamp also turns an unknown page count of 0 into 1.
    _firstField = field(QStringLiteral("Desde la página"), QStringLiteral("import-first-page"), 1);
    _lastField = field(QStringLiteral("Hasta la página"), QStringLiteral("import-last-page"),
                       std::clamp(_preview.pages, 1, maxPages));
    fieldRow->addWidget(_firstField, 1);
    fieldRow->addWidget(_lastField, 1);
    pages->addWidget(_fields);
    _rangeError = new InlineMessage(QString(), MessageTone::warning);
    _rangeError->setObjectName(QStringLiteral("import-range-error"));
    pages->addWidget(_rangeError);
    _rangeNote = new AppText(QString(), AppType::bodySmall());
    _rangeNote->setColorRole(ColorRole::inkSoft);
    _rangeNote->setObjectName(QStringLiteral("import-range-note"));
    pages->addWidget(_rangeNote);
    content->addWidget(_pageSection);

    if (_preview.kind == ImportKind::slides || _preview.kind == ImportKind::document) {
        const QString note =
            _preview.kind == ImportKind::slides
                ? QStringLiteral("La vista de PowerPoint es una versión simplificada. Si necesitas una copia exacta, "
                                 "guarda la presentación como PDF e impórtala.")
                : QStringLiteral("El documento se vuelve a paginar en la app; todo su texto se conserva para estudiar.");
        auto *info = new InlineMessage(note, MessageTone::info);
        info->setObjectName(QStringLiteral("import-office-note"));
        content->addSpacing(4);
        content->addWidget(info);
    }
    // Takes up spare height, so short content stays at the top of the scroll area.
    content->addStretch(1);

    // The bottom bar, outside the scrolling body.
    auto *bottom = new QWidget;
    auto *buttons = new QHBoxLayout(bottom);
    buttons->setContentsMargins(margin, 12, margin, 16);
    buttons->setSpacing(12);
    auto *cancelButton =
        new AppButton(QStringLiteral("Cancelar"), [this] { cancel(); }, AppButtonVariant::ghost);
    cancelButton->setObjectName(QStringLiteral("import-cancel"));
    // Created after the other widgets that sync() uses, because sync() takes a set _import as the
    // sign that the screen is complete. It gets its handler there too.
    _import = new AppButton({QStringLiteral("Importar"), {}, QStringLiteral("check")});
    _import->setObjectName(QStringLiteral("import-confirm"));
    buttons->addWidget(cancelButton, 1);
    buttons->addWidget(_import, 2);
    column->addWidget(bottom);
}

// Joins the choice and the mirror flag into the layout that the previews show and confirm()
// returns. The flag has no effect on `material`.
PageLayout ImportOptionsScreen::_layout() const
{
    switch (_choice) {
    case _Choice::material:
        return PageLayout::full;
    case _Choice::below:
        return _swapped ? PageLayout::bottom : PageLayout::top;
    case _Choice::beside:
        return _swapped ? PageLayout::right : PageLayout::left;
    }
    return PageLayout::full;
}

bool ImportOptionsScreen::_canChoosePages() const { return _preview.kind == ImportKind::pdf && _preview.pages > 1; }

// Reads the page fields and gives one of three results: nothing set, which means the whole
// document; an error text without pages; or first and last page without an error. Callers must
// look at the error before using the pages.
ImportOptionsScreen::Range ImportOptionsScreen::_range() const
{
    if (!_canChoosePages() || !_somePages)
        return {};
    bool firstRead = false, lastRead = false;
    const int first = _firstField->text().trimmed().toInt(&firstRead);
    const int last = _lastField->text().trimmed().toInt(&lastRead);
    // Text that is no whole number fails here along with pages outside the document. In one of 300
    // pages, 0 to 10 gives the message with the limits, while 400 to 300 passes this test and is
    // reported as first after last.
    if (firstRead && lastRead && first >= 1 && last <= _preview.pages) {
        if (last < first)
            return {app_language::tr(kBeforeLast), std::nullopt, std::nullopt};
        // Both ends count, hence the + 1: with a limit of 500, pages 1 to 500 pass and 1 to 501 do
        // not. Both numbers lie within the document by now, so the difference cannot overflow.
        if (last - first + 1 > maxPages)
            return {app_language::tr(kTooMany), std::nullopt, std::nullopt};
        return {std::nullopt, first, last};
    }
    return {counted(kBetween, _preview.pages), std::nullopt, std::nullopt};
}

std::optional<QString> ImportOptionsScreen::_count() const
{
    const int n = _preview.pages;
    // A count below 1 means there is nothing to tell, and sync() hides the line.
    if (n < 1)
        return std::nullopt;
    if (_preview.kind == ImportKind::slides)
        return counted(n == 1 ? QStringLiteral("{0} diapositiva") : QStringLiteral("{0} diapositivas"), n);
    return counted(n == 1 ? QStringLiteral("{0} página") : QStringLiteral("{0} páginas"), n);
}

// Makes a throwaway page around one preview image with the paper and layout chosen at the moment.
// A new one is made at each sync() rather than changing the page a preview already holds.
NotePagePtr ImportOptionsScreen::_page(const QString &path) const
{
    NotePagePtr page = NotePage::fresh(1);
    page->pdfId = QStringLiteral("preview");
    page->pdfImage = path;
    page->pdfStatus = QStringLiteral("ready");
    page->paper = _paper;
    page->applyLayout(_layout(), _preview.aspect);
    return page;
}

QList<PagePreview *> ImportOptionsScreen::shownPreviews() const
{
    QList<PagePreview *> shown;
    // isHidden() tells whether the preview itself was hidden. isVisible() would also be false
    // while the screen around it is not shown yet.
    for (PagePreview *p : _previews)
        if (!p->isHidden())
            shown << p;
    return shown;
}

int ImportOptionsScreen::previewPanelHeight() const { return _previewPanel ? _previewPanel->height() : 0; }

// _swapped and _paper outlive a change of choice: after mirroring the notes-below arrangement,
// choosing notes beside gives `right`, and passing through `material` loses neither.
void ImportOptionsScreen::choose(_Choice choice)
{
    _choice = choice;
    sync();
}

void ImportOptionsScreen::setSwapped(bool swapped)
{
    _swapped = swapped;
    sync();
}

void ImportOptionsScreen::setPaper(PaperStyle paper)
{
    _paper = paper;
    sync();
}

void ImportOptionsScreen::setSomePages(bool some)
{
    _somePages = some;
    sync();
}

// Brings the widgets in line with the state. It runs after each change, edit, resize and language
// change, so it must give the same result when repeated and must not alter the choices themselves.
void ImportOptionsScreen::sync()
{
    // A field's change handler or a resize can call this before build() is done, when widgets used
    // below may not exist.
    if (!_import)
        return; // still being built
    const bool wide = width() >= wideScreen;

    const std::optional<QString> count = _count();
    _countLine->setVisible(count.has_value());
    _countLine->setText(count.value_or(QString()));

    if (auto *panel = static_cast<PreviewPanel *>(_previewPanel)) {
        panel->setFixedHeight(wide ? tallPanel : shortPanel);
        panel->shown = wide ? int(_previews.size()) : 1;
        // New pages have to be set before place(), which takes the proportions from them; a change
        // from notes below to notes beside alters the page's shape.
        for (int i = 0; i < _previews.size(); ++i)
            _previews[i]->setPage(_page(_preview.images[i]));
        panel->place();
    }

    for (int i = 0; i < _tiles.size(); ++i)
        _tiles[i]->setSelected(choices[i].choice == _choice);
    // With `material` there are no notes to move, so switch and paper are hidden. The switch still
    // gets a label then, which is not seen.
    _swap->setVisible(_choice != _Choice::material);
    _swap->setState(_choice == _Choice::below ? QStringLiteral("Apuntes arriba y material debajo")
                                              : QStringLiteral("Material a la derecha"),
                    _swapped);
    _paperSection->setVisible(_choice != _Choice::material);
    // Chips find their label by paper style, not by position, so the order of paperChoices matters
    // just for the display.
    for (const auto &[paper, chip] : _paperChips) {
        const char *label = "";
        for (const auto &[style, text] : paperChoices)
            if (style == paper)
                label = text;
        chip->setState(app_language::tr(QString::fromUtf8(label)), paper == _paper);
    }

    _pageSection->setVisible(_canChoosePages());
    _allChip->setState(counted(QStringLiteral("Todas ({0})"), _preview.pages), !_somePages,
                       _preview.pages <= maxPages);
    _someChip->setState(app_language::tr(QStringLiteral("Solo algunas")), _somePages);
    _fields->setVisible(_somePages);
    const Range range = _range();
    _rangeError->setVisible(range.error.has_value());
    _rangeError->messageText()->setText(range.error.value_or(QString()));
    QString note;
    // An error hides the note, so the two never appear together. With a limit of 500, 1,200 pages
    // get the long note, 300 the medium one and 100 none. The note lies inside _pageSection and is
    // seen only where pages can be chosen.
    if (!range.error && _preview.pages > maxPages)
        note = kLongNote;
    else if (!range.error && _preview.pages > 100)
        note = kMediumNote;
    _rangeNote->setVisible(!note.isEmpty());
    _rangeNote->setText(note);

    // An empty handler leaves the button without an action while the range is wrong; the next
    // valid edit sets it again.
    _import->setOnPressed(range.error ? std::function<void()>() : [this] { confirm(); });
}

void ImportOptionsScreen::confirm()
{
    // The range is read again rather than taken from sync(), so this returns without closing on a
    // wrong range whoever calls it.
    const Range range = _range();
    if (range.error)
        return;
    close(ImportOptions{_layout(), _paper, range.first, range.last});
}

void ImportOptionsScreen::cancel() { close(std::nullopt); }

void ImportOptionsScreen::close(std::optional<ImportOptions> options)
{
    // The screen gives one result. A second tap or key press after closing would otherwise emit
    // again and remove the route twice. The flag is set before the signal, so a slot that calls
    // back into close() returns here as well.
    if (_closed)
        return;
    _closed = true;
    emit closed(options);
    if (core::Navigator *navigator = core::Navigator::of(this)) {
        // Left empty for a cancel. Otherwise it must hold exactly an ImportOptions, the type
        // chooseImportOptions() pushed the route with.
        std::any result;
        if (options)
            result = *options;
        navigator->removeRoute(this, result);
    }
}

void ImportOptionsScreen::keyPressEvent(QKeyEvent *e)
{
    // Key_Back is the system's back button on Android and cancels just as Escape does.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Back) {
        cancel();
        return;
    }
    KitWidget::keyPressEvent(e);
}

void ImportOptionsScreen::resizeEvent(QResizeEvent *e)
{
    KitWidget::resizeEvent(e);
    // The width decides between one preview in a low panel and all of them in a tall one, so
    // crossing wideScreen has to update the screen.
    sync();
}

void ImportOptionsScreen::retranslate() { sync(); }

namespace import_options {

QCoro::Task<std::optional<ImportOptions>> chooseImportOptions(QWidget *context, NotesController &controller,
                                                              ImportPreview preview)
{
    core::Navigator *navigator = core::Navigator::of(context);
    // With no navigator to show the screen on, the answer is the same as for a cancel.
    if (!navigator)
        co_return std::nullopt;
    // The defaults read preview.aspect, so they must be fetched before the preview is moved into
    // the screen.
    const ImportOptions defaults = Importer::of(controller).defaultImportOptions(preview.aspect);
    auto *screen = new ImportOptionsScreen(std::move(preview), defaults);
    // The task completes when the route is removed, which close() does with the user's options or
    // an empty result.
    QCoro::Task<std::optional<ImportOptions>> shown = navigator->push<ImportOptions>(screen);
    co_return co_await shown;
}

QCoro::Task<void> importFile(QWidget *context, NotesController &controller, ImportKind kind,
                             std::optional<QString> folderId)
{
    // The options are asked for over the context while it exists; once it has
    // gone, the import ends as cancelled.
    QPointer<QWidget> where(context);
    // The controller is captured by reference and used whenever the importer asks, so it must
    // outlive the whole import; the QPointer turns null by itself when the widget is deleted.
    AskImportOptions ask = [where, &controller](ImportPreview preview) {
        return chooseImportOptions(where.data(), controller, std::move(preview));
    };
    QCoro::Task<void> importing = Importer::of(controller).importFile(kind, std::move(ask), std::move(folderId));
    co_await std::move(importing);
}

} // namespace import_options
