/*
 * Shows a notebook's pages for reading, with a tint, zoom, a page slider and a study panel beside
 * or below the page. ReadingScreen holds the state (_index, _zoom, _zoomed, _study and the
 * animated amounts _chromeT and _panelT), and the page items read and change it through their
 * pointer to the screen. Changes of page, tint or study state go through refresh, which brings
 * bar, slider, theme and panel in line and then lets layoutParts place them. A page item draws its
 * page into a cached, already tinted image when it is painted. The study panel rebuilds its whole
 * content on refresh and keeps answers and turned cards in its own fields by position.
 */
#include "screens/editor/reading_screen.h"

#include "app_language.h"
#include "controller.h"
#include "core/json_read.h"
#include "page_preview.h"
#include "paged_view.h"
#include "screens/home/shell_parts.h"
#include "study_repository.h"
#include "screens/study/study_screen.h"
#include "tour/tours.h"
#include "ui/app_motion.h"
#include "ui/app_shadow.h"
#include "ui/app_type.h"
#include "ui/components/anchored_popup.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_slider.h"
#include "ui/components/app_text.h"
#include "ui/components/choice_chip.h"
#include "ui/components/elided_label.h"
#include "ui/components/elided_lines.h"
#include "ui/components/icon_button.h"
#include "ui/components/inline_message.h"
#include "ui/components/menu_row.h"
#include "ui/components/pressable.h"
#include "ui/components/section_header.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/panel.h"
#include "ui/theme.h"

#include <QApplication>
#include <QGesture>
#include <QGestureEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

// ---- tints -------------------------------------------------------------------------------

namespace reading_tint {

// Goes back from a stored key to its tint; a key that matches none of them reads as normal.
ReadingTint of(const QString &key)
{
    for (ReadingTint t : all)
        if (keyOf(t) == key)
            return t;
    return ReadingTint::normal;
}

// These keys are what _setTint stores in the library, and of() finds a tint by comparing them, so
// changing one loses the saved choice. The normal tint has no text of its own.
QString keyOf(ReadingTint tint)
{
    switch (tint) {
    case ReadingTint::warm:
        return QStringLiteral("warm");
    case ReadingTint::night:
        return QStringLiteral("night");
    case ReadingTint::normal:
        break;
    }
    return QString();
}

QString label(ReadingTint tint)
{
    switch (tint) {
    case ReadingTint::warm:
        return QStringLiteral("Cálido");
    case ReadingTint::night:
        return QStringLiteral("Noche");
    case ReadingTint::normal:
        break;
    }
    return QStringLiteral("Normal");
}

QString icon(ReadingTint tint)
{
    switch (tint) {
    case ReadingTint::warm:
        return QStringLiteral("local_cafe");
    case ReadingTint::night:
        return QStringLiteral("nightlight_round");
    case ReadingTint::normal:
        break;
    }
    return QStringLiteral("wb_sunny");
}

// Rows give red, green, blue and alpha out; columns take red, green, blue, alpha and a constant on
// the 0 to 255 scale. White under night becomes 255 * -0.82 + 229 = 20 in red, 23 in green and 25
// in blue, while black becomes 229, 232, 234, so dark text on white paper turns light on dark.
// White under warm becomes 255, 245, 217.
std::optional<Matrix> matrixOf(ReadingTint tint)
{
    switch (tint) {
    case ReadingTint::warm:
        return Matrix{{{1.0, 0.0, 0.0, 0.0, 0.0},
                       {0.01, 0.93, 0.02, 0.0, 0.0},
                       {0.0, 0.03, 0.82, 0.0, 0.0},
                       {0.0, 0.0, 0.0, 1.0, 0.0}}};
    case ReadingTint::night:
        return Matrix{{{0.471, -1.173, -0.118, 0.0, 229.0},
                       {-0.349, -0.353, -0.118, 0.0, 232.0},
                       {-0.349, -1.173, 0.702, 0.0, 234.0},
                       {0.0, 0.0, 0.0, 1.0, 0.0}}};
    case ReadingTint::normal:
        break;
    }
    return std::nullopt;
}

QRgb apply(const Matrix &m, QRgb colour)
{
    const double in[4] = {double(qRed(colour)), double(qGreen(colour)), double(qBlue(colour)), double(qAlpha(colour))};
    int out[4];
    for (int row = 0; row < 4; ++row) {
        const auto &r = m[size_t(row)];
        const double v = r[0] * in[0] + r[1] * in[1] + r[2] * in[2] + r[3] * in[3] + r[4];
        out[row] = int(std::lround(std::clamp(v, 0.0, 255.0)));
    }
    return qRgba(out[0], out[1], out[2], out[3]);
}

void apply(QImage &image, ReadingTint tint)
{
    const std::optional<Matrix> m = matrixOf(tint);
    if (!m || image.isNull())
        return;
    // The matrix works on straight colour values, but drawPage delivers premultiplied ones, so the
    // image is converted first. The row pointer below also relies on this format's four bytes per
    // pixel.
    if (image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_ARGB32);
    // Pages repeat few colours (paper, a handful of inks): remember the last.
    QRgb lastIn = 0, lastOut = reading_tint::apply(*m, QRgb(0));
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The cache starts with the pair for colour 0 already worked out, so a first pixel of
            // 0 needs no special case.
            if (line[x] != lastIn) {
                lastIn = line[x];
                lastOut = reading_tint::apply(*m, lastIn);
            }
            line[x] = lastOut;
        }
    }
}

QColor backdrop(ReadingTint tint, const AppColors &colors)
{
    return tint == ReadingTint::night ? colors.line : colors.background;
}

} // namespace reading_tint

// ---- helpers -----------------------------------------------------------------------------

namespace reading_screen {

bool isWide(int windowWidth) { return windowWidth >= wideFrom; }

int decodeWidth(int windowWidth, qreal devicePixelRatio)
{
    // A window 1280 wide at ratio 1.5 asks for 1920 pixels; 320 at ratio 1 is raised to 400, and
    // 2000 at ratio 2 is held at 2400.
    return std::clamp(int(std::lround(windowWidth * devicePixelRatio)), 400, 2400);
}

QTransform doubleTapZoom(std::optional<QPointF> at)
{
    const QPointF p = at.value_or(QPointF());
    QTransform t;
    // QTransform puts later calls in front, so a point is scaled first and then moved: x becomes
    // 2x - p.x. The tapped point stays put, for example 100 becomes 200 - 100. Without a point the
    // zoom grows from the top left corner.
    t.translate(-p.x(), -p.y());
    t.scale(2, 2);
    return t;
}

double scaleOf(const QTransform &zoom)
{
    const double sx = std::hypot(zoom.m11(), zoom.m12());
    const double sy = std::hypot(zoom.m21(), zoom.m22());
    return std::max(sx, sy);
}

QCoro::Task<NotePagePtr> openReading(QWidget *context, NotesController &controller, NotebookPtr notebook,
                                     NotePagePtr page, bool study)
{
    // Gives a null page at once when there is no navigator or nothing to read, so callers must
    // expect one.
    core::Navigator *navigator = core::Navigator::of(context);
    if (!navigator || !notebook || notebook->pages.empty())
        co_return NotePagePtr();
    auto *screen = new ReadingScreen(controller, std::move(notebook), std::move(page), study);
    // A route closed by a back request (not through _leave) has no result:
    // the page read last still goes back.
    const std::shared_ptr<const NotePagePtr> lastRead = screen->lastRead();
    // The screen opens over the editor: it fades in as it grows to full size.
    QCoro::Task<std::optional<NotePagePtr>> route = navigator->push<NotePagePtr>(screen, RouteTransition::fadeScale);
    const std::optional<NotePagePtr> result = co_await std::move(route);
    // The shared pointer is read here, not the screen, because the screen may be gone once the
    // route has closed.
    co_return result.value_or(*lastRead);
}

} // namespace reading_screen

using namespace reading_screen;

namespace {

// User text (titles, material) wrapped at the width, shown as it is.
class UserText : public KitWidget {
public:
    UserText(QString text, TextStyle style, ColorRole role = ColorRole::ink)
        : _text(std::move(text)), _style(std::move(style)), _role(role)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setAccessibleName(_text);
    }
    QString text() const { return _text; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        return int(std::ceil(elided_lines::height(_text, _style, std::max(1, w), kLines)));
    }
    QSize sizeHint() const override { return QSize(320, heightForWidth(320)); }
    // Uses the current width so that the minimum height follows the real wrapping; a width of 0
    // falls back to the 320 of sizeHint.
    QSize minimumSizeHint() const override { return QSize(40, heightForWidth(width() > 0 ? width() : 320)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        elided_lines::paint(p, QRectF(rect()), _text, _style, colors().role(_role), kLines);
    }

private:
    static constexpr int kLines = 10000;
    QString _text;
    TextStyle _style;
    ColorRole _role;
};

// A wrapper named for the tour around a control that keeps its own name.
QWidget *tourAnchor(QWidget *control, const QString &key)
{
    auto *anchor = new QWidget;
    anchor->setObjectName(key);
    panel::row(anchor, 0)->addWidget(control);
    return anchor;
}

// A bar's background with its dividing line (top or bottom).
class BarBackground : public KitWidget {
public:
    explicit BarBackground(bool lineBelow) : _lineBelow(lineBelow) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const AppColors c = colors();
        p.fillRect(rect(), c.surface);
        p.fillRect(QRect(0, _lineBelow ? height() - 1 : 0, width(), 1), c.line);
    }

private:
    bool _lineBelow;
};

// The study panel's container: the one-pixel divider on its left (wide) or
// top (narrow) edge, its content clipped to its bounds.
class PanelBox : public KitWidget {
public:
    bool wide = true;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const AppColors c = colors();
        p.fillRect(rect(), c.background);
        p.fillRect(wide ? QRect(0, 0, 1, height()) : QRect(0, 0, width(), 1), c.line);
    }
};

} // namespace

// ---- the screen --------------------------------------------------------------------------

ReadingScreen::ReadingScreen(NotesController &controller, NotebookPtr notebook, NotePagePtr page, bool study,
                             QWidget *parent)
    : KitWidget(parent), _controller(controller), _notebook(std::move(notebook)), _start(std::move(page)),
      _controllerAlive(&controller)
{
    setObjectName(QStringLiteral("reading-screen"));
    setFocusPolicy(Qt::StrongFocus);
    // The state and the animated amount are set together, so a screen opened with the panel shows
    // it in place without a slide.
    _study = study;
    _panelT = study ? 1 : 0;
    const auto &pages = _all();
    // Pages are matched by pointer, so a null page or one that is not in this notebook starts the
    // reader at the first page.
    const auto found = std::find(pages.begin(), pages.end(), _start);
    _index = found == pages.end() ? 0 : int(found - pages.begin());

    // Top bar.
    _bar = new BarBackground(true);
    _bar->setParent(this);
    _barRow = new QWidget(_bar);
    auto *bar = panel::row(_barRow, 4);
    bar->setContentsMargins(8, 0, 12, 1);
    _write = new IconButton(QStringLiteral("edit_note"), QStringLiteral("Volver a escribir"), [this] { _leave(); });
    _write->setObjectName(QStringLiteral("reading-write"));
    bar->addWidget(tourAnchor(_write, QStringLiteral("tour-write")));
    auto *titles = new QWidget;
    auto *titleColumn = new QVBoxLayout(titles);
    titleColumn->setContentsMargins(4, 0, 8, 0);
    titleColumn->setSpacing(0);
    TextStyle titleStyle = AppType::titleMedium();
    _title = new ElidedLabel(_notebook->title, titleStyle);
    _title->setObjectName(QStringLiteral("reading-title"));
    _pageLine = new ElidedLabel(QString(), AppType::labelMedium(), ColorRole::inkSoft);
    _pageLine->setObjectName(QStringLiteral("reading-page-line"));
    titleColumn->addStretch();
    titleColumn->addWidget(_title);
    titleColumn->addWidget(_pageLine);
    titleColumn->addStretch();
    bar->addWidget(titles, 1);
    _tintButton = new IconButton(reading_tint::icon(_tint()), QStringLiteral("Tono de la página"),
                                 [this] { (void)_tintMenu(); });
    _tintButton->setObjectName(QStringLiteral("reading-tint"));
    bar->addWidget(tourAnchor(_tintButton, QStringLiteral("tour-tint")));
    _studyChip = new ChoiceChip(QStringLiteral("Estudiar"), [this] { return _study; }, [this] { setStudy(!_study); },
                                QStringLiteral("school"));
    _studyChip->setCheckMark(false);
    _studyChip->setLook(ChipLook::accentToggle);
    _studyChip->setObjectName(QStringLiteral("reading-study"));
    bar->addWidget(tourAnchor(_studyChip, QStringLiteral("tour-study-panel")));

    // The panel's container (the page view is made by buildItems).
    _panelBox = new PanelBox;
    _panelBox->setParent(this);
    _panelBox->setObjectName(QStringLiteral("reading-panel-box"));

    // Pager.
    _pagerBox = new BarBackground(false);
    _pagerBox->setParent(this);
    _pagerRow = new QWidget(_pagerBox);
    auto *pager = panel::row(_pagerRow, 8);
    pager->setContentsMargins(12, 1, 12, 0);
    _previous = new IconButton(QStringLiteral("chevron_left"), QStringLiteral("Página anterior"), [this] { _go(_index - 1); });
    _previous->setObjectName(QStringLiteral("reading-previous"));
    _slider = new AppSlider(0, 0);
    _slider->setObjectName(QStringLiteral("reading-slider"));
    _slider->setValueLabel([](int v) { return QString::number(v + 1); });
    _next = new IconButton(QStringLiteral("chevron_right"), QStringLiteral("Página siguiente"), [this] { _go(_index + 1); });
    _next->setObjectName(QStringLiteral("reading-next"));
    pager->addWidget(_previous);
    pager->addWidget(_slider, 1);
    pager->addWidget(_next);
    connect(_slider, &QSlider::valueChanged, this, [this](int v) {
        // refresh sets the range and value from _index; without this guard those changes would
        // jump the page view as if the reader had dragged the slider.
        if (!_syncingSlider)
            _pages->jumpTo(v);
    });

    // refresh asks _pages for its count, so the view must exist before the first call and before a
    // signal can bring one.
    buildItems();
    connect(&controller, &NotesController::updated, this, [this] { refresh(); });
    // The application's theme may change while reading at night.
    connect(&theme::notifier(), &ThemeNotifier::changed, this, [this] { syncTheme(); });
    refresh();
}

ReadingScreen::~ReadingScreen() = default;

QCoro::Task<void> ReadingScreen::_tintMenu()
{
    // The menu stays open across a co_await, during which the screen can be destroyed; the guarded
    // pointer is checked before the choice is applied.
    QPointer<ReadingScreen> self(this);
    const ReadingTint now = _tint();
    const std::function<QWidget *(QWidget *)> build = [now](QWidget *popup) -> QWidget * {
        auto *menu = new KitWidget;
        menu->setObjectName(QStringLiteral("reading-tint-menu"));
        auto *column = new QVBoxLayout(menu);
        column->setContentsMargins(0, 8, 0, 8);
        column->setSpacing(0);
        for (ReadingTint t : reading_tint::all) {
            auto *r = new MenuRow(reading_tint::icon(t), reading_tint::label(t),
                                  [popup, t] { static_cast<AnchoredPopup *>(popup)->close(int(t)); },
                                  t == now ? ColorRole::accent : ColorRole::ink);
            if (t == now)
                r->setTrailingIcon(QStringLiteral("check"));
            r->setObjectName(QStringLiteral("reading-tint-") +
                             (t == ReadingTint::normal ? QStringLiteral("normal") : reading_tint::keyOf(t)));
            r->setMinimumHeight(48);
            r->setMinimumWidth(220);
            column->addWidget(r);
        }
        return menu;
    };
    QCoro::Task<std::optional<int>> asking = AnchoredPopup::showAt<int>(_tintButton, build);
    const std::optional<int> chosen = co_await std::move(asking);
    if (self && chosen)
        self->_setTint(ReadingTint(*chosen));
}

const std::vector<NotePagePtr> &ReadingScreen::_all() const { return _notebook->pages; }

NotePagePtr ReadingScreen::_page() const
{
    // The index can point past the end after pages were removed and before refresh has run, hence
    // the clamp. Null means that the notebook has no pages.
    const auto &pages = _all();
    if (pages.empty())
        return nullptr;
    return pages[size_t(std::clamp(_index, 0, int(pages.size()) - 1))];
}

ReadingTint ReadingScreen::_tint() const { return reading_tint::of(_controller.library().readingTint); }

bool ReadingScreen::wide() const { return isWide(width()); }

ReadingPageItem *ReadingScreen::item(int index) const
{
    return qobject_cast<ReadingPageItem *>(_pages->page(index));
}

int ReadingScreen::builtItems() const
{
    int n = 0;
    for (int i = 0; i < _pages->count(); ++i)
        if (ReadingPageItem *it = item(i); it && it->built())
            ++n;
    return n;
}

QString ReadingScreen::pageLine() const { return _pageLine->text(); }

void ReadingScreen::buildItems()
{
    const auto &pages = _all();
    // With the same count the view and its place are kept, and the items just take the page now at
    // their position.
    if (_pages && std::size_t(_pages->count()) == pages.size()) {
        for (std::size_t i = 0; i < pages.size(); ++i)
            item(int(i))->setPage(pages[i]);
        return;
    }
    // Items are cheap until they come into view; a changed page count makes
    // the view afresh.
    auto *fresh = new PagedView(this);
    fresh->setObjectName(QStringLiteral("reading-pages"));
    if (_pages) {
        // The new view takes over the old geometry, so it does not appear at a default size before
        // layoutParts runs.
        fresh->setGeometry(_pages->geometry());
        delete _pages;
    }
    _pages = fresh;
    for (const NotePagePtr &p : pages)
        _pages->addPage(new ReadingPageItem(this, p));
    _pages->jumpTo(std::clamp(_index, 0, std::max(0, int(pages.size()) - 1)));
    _pages->setSwipeEnabled(!_zoomed);
    // Connected after jumpTo, so placing the view on _index does not count as the reader turning
    // the page.
    connect(_pages, &PagedView::pageChanged, this, [this](int i) { pageShown(i); });
    _pages->show();
}

void ReadingScreen::refresh()
{
    // _controller is a plain reference and the code below reads through it, so a call that comes
    // after the controller is gone, for example from retranslate, must stop here.
    if (!_controllerAlive)
        return;
    const auto &pages = _all();
    if (std::size_t(_pages->count()) != pages.size()) {
        // Keep reading the same page when pages came or went.
        const NotePagePtr shown = _page();
        const auto at = std::find(pages.begin(), pages.end(), shown);
        _index = at == pages.end() ? std::clamp(_index, 0, std::max(0, int(pages.size()) - 1)) : int(at - pages.begin());
        buildItems();
    }
    const int count = int(pages.size());
    *_lastRead = _page();
    _title->setText(_notebook->title);
    _pageLine->setText(translate(QStringLiteral("Página {0} de {1}"))
                           .replace(QStringLiteral("{0}"), QString::number(_index + 1))
                           .replace(QStringLiteral("{1}"), QString::number(count)));
    _previous->setEnabled(_index >= 1);
    _next->setEnabled(_index < count - 1);
    // Shrinking the range can change the value by itself: on index 9, a new maximum of 4 moves the
    // slider to 4. The flag covers both calls so that neither reaches jumpTo.
    _syncingSlider = true;
    _slider->setRange(0, std::max(0, count - 1));
    _slider->setValue(_index);
    _syncingSlider = false;
    _studyChip->sync();
    _pages->setSwipeEnabled(!_zoomed);
    const QString tintKey = reading_tint::keyOf(_tint());
    // The tint is baked into the page pictures, so a changed key must drop them all; comparing
    // with _appliedTint keeps the pictures when refresh runs for another reason.
    if (tintKey != _appliedTint) {
        _appliedTint = tintKey;
        _tintButton->setIcon(reading_tint::icon(_tint()));
        syncTheme();
        for (int i = 0; i < _pages->count(); ++i)
            if (ReadingPageItem *it = item(i))
                it->invalidate();
    }
    // The panel must be made before layoutParts, which gives it its size.
    syncPanel();
    layoutParts();
}

void ReadingScreen::syncTheme()
{
    // The screen gets its own dark theme just for the night tint over a light application. If the
    // application is dark already, or turns dark while reading, the override is cleared and the
    // application's theme serves.
    const bool dark = _tint() == ReadingTint::night && theme::current().brightness != Brightness::dark;
    if (dark == _darkTheme)
        return;
    _darkTheme = dark;
    if (dark)
        theme::setThemeFor(this, theme::buildDarkTheme());
    else
        theme::clearThemeFor(this);
    update();
}

void ReadingScreen::syncPanel()
{
    const NotePagePtr page = _page();
    const QString id = page ? page->id : QString();
    if (_study && page) {
        if (!_panel || _panelPageId != id) {
            // A new panel for every page: answers and turned cards start afresh.
            delete _panel;
            _panel = new PageStudyPanel(_controller, _notebook, page, _panelBox);
            _panelPageId = id;
            _panel->show();
        }
    } else if (_panel) {
        // The panel goes at once, while its box slides shut empty; opening again makes a new one
        // with no answers.
        delete _panel;
        _panelPageId.clear();
    }
}

void ReadingScreen::layoutParts()
{
    const int w = width(), h = height();
    const bool isWide = wide();
    const int count = int(_all().size());
    // _chromeT and _panelT run from 0 (hidden) to 1 (shown), and the whole layout is worked out
    // from them, so an animation step needs no more than a new value and a call here.
    const int barH = int(std::lround(barHeight * _chromeT));
    const int pagerH = count > 1 ? int(std::lround(pagerHeight * _chromeT)) : 0;
    _bar->setGeometry(0, 0, w, barH);
    // The row keeps its full height and is pushed up by the hidden part: with half the bar
    // showing, it starts at minus half of barHeight, so the buttons slide out and are not
    // squashed.
    _barRow->setGeometry(0, barH - barHeight, w, barHeight);
    _bar->setVisible(barH > 0);
    _pagerBox->setGeometry(0, h - pagerH, w, pagerH);
    _pagerRow->setGeometry(0, 0, w, pagerHeight);
    _pagerBox->setVisible(pagerH > 0);
    const QRect area(0, barH, w, std::max(0, h - barH - pagerH));
    static_cast<PanelBox *>(_panelBox)->wide = isWide;
    QRect pagesRect = area;
    if (isWide) {
        const int pw = int(std::lround(panelWidth * _panelT));
        // QRect::right() is left plus width minus 1, hence the + 1: in an area 1000 wide from 0, a
        // box of 300 starts at 999 + 1 - 300 = 700.
        _panelBox->setGeometry(area.right() + 1 - pw, area.top(), pw, area.height());
        pagesRect.setWidth(area.width() - pw);
        // The panel has its full width from the start and the box clips it, so its text does not
        // wrap anew while the box slides.
        if (_panel)
            _panel->setGeometry(0, 0, panelWidth, area.height());
    } else {
        const int full = int(std::lround(panelHeightShare * h));
        // The panel's share is taken from the screen's whole height, so it can exceed what the
        // bars leave; the box is then cut to the area.
        const int ph = std::min(area.height(), int(std::lround(full * _panelT)));
        _panelBox->setGeometry(area.left(), area.bottom() + 1 - ph, area.width(), ph);
        pagesRect.setHeight(area.height() - ph);
        if (_panel)
            _panel->setGeometry(0, 0, area.width(), full);
    }
    _panelBox->setVisible(_panelBox->width() > 0 && _panelBox->height() > 0);
    _pages->setGeometry(pagesRect);
}

// Moves one of the screen's animated amounts to its target. A running animation is stopped first
// and the new one starts from the value reached, so a change of mind halfway turns back without a
// jump. A duration of 0 from AppMotion sets the target and lays out at once.
void ReadingScreen::animate(QPointer<QVariantAnimation> &animation, double &value, double target, int ms)
{
    if (animation)
        animation->stop();
    const int duration = AppMotion::duration(this, ms);
    if (duration == 0 || value == target) {
        value = target;
        layoutParts();
        return;
    }
    auto *a = new QVariantAnimation(this);
    a->setStartValue(value);
    a->setEndValue(target);
    a->setDuration(duration);
    a->setEasingCurve(QEasingCurve::OutCubic);
    // The connection outlives this call, so value must refer to a field of the screen; a local
    // variable would be gone by the first step.
    double *slot = &value;
    connect(a, &QVariantAnimation::valueChanged, this, [this, slot](const QVariant &v) {
        *slot = v.toDouble();
        layoutParts();
    });
    animation = a;
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

void ReadingScreen::_go(int index)
{
    if (index < 0 || index >= int(_all().size()))
        return;
    // During an animation the request goes through even for the page that counts as current, so a
    // turn under way can be called back.
    if (_pages->isAnimating() || _pages->currentPage() != index)
        _pages->animateTo(index, AppMotion::sweep);
}

void ReadingScreen::pageShown(int index)
{
    if (index == _index)
        return;
    _index = index;
    // Zoom belongs to the page being read: without the reset the next page would appear enlarged,
    // with swiping still off. The items repaint because current() now answers differently for the
    // old and the new page.
    _zoom = QTransform();
    _zoomed = false;
    _doubleTap.reset();
    for (int i = 0; i < _pages->count(); ++i)
        if (ReadingPageItem *it = item(i))
            it->update();
    refresh();
}

void ReadingScreen::_leave()
{
    const NotePagePtr page = _page();
    // The std::any holds a NotePagePtr, the type openReading pushed the route with; the two must
    // stay the same for the page to come back as the result.
    if (core::Navigator *navigator = core::Navigator::of(this))
        navigator->removeRoute(this, std::any(page));
}

void ReadingScreen::_setTint(ReadingTint tint)
{
    // refresh compares keys, so a further refresh from the controller's signal finds the tint
    // applied and drops no picture again. The update at the end repaints the backdrop around the
    // pages.
    _controller.changeOutsidePages([tint](Library &library) { library.readingTint = reading_tint::keyOf(tint); });
    refresh();
    update();
}

void ReadingScreen::_toggleZoom()
{
    // A zoom made by pinch or wheel is taken back here just like one from a double tap; an
    // unzoomed page grows about the last tapped point.
    if (_zoomed) {
        _zoom = QTransform();
        _zoomed = false;
    } else {
        _zoom = doubleTapZoom(_doubleTap);
        _zoomed = true;
    }
    if (ReadingPageItem *it = item(_index))
        it->update();
    refresh();
}

void ReadingScreen::setZoom(const QTransform &zoom)
{
    _zoom = zoom;
    // A pan calls this for each mouse move, so the full refresh, which also switches swiping, runs
    // just when the zoom crosses zoomedAbove.
    const bool zoomed = scaleOf(zoom) > zoomedAbove;
    if (ReadingPageItem *it = item(_index))
        it->update();
    if (zoomed != _zoomed) {
        _zoomed = zoomed;
        refresh();
    }
}

void ReadingScreen::setChrome(bool shown)
{
    // _chrome is the state asked for and _chromeT how much of it shows yet; a tap in mid slide
    // reverses the first.
    _chrome = shown;
    animate(_chromeAnimation, _chromeT, shown ? 1 : 0, AppMotion::standard);
}

void ReadingScreen::setStudy(bool open)
{
    _study = open;
    // Refreshing first makes the panel before its box opens, so the slide has content to show.
    refresh();
    animate(_panelAnimation, _panelT, open ? 1 : 0, AppMotion::sweep);
}

QList<tour::TourStep> ReadingScreen::_tour() const
{
    // The first text of a step is the object name that tourAnchor gave a control's wrapper in the
    // constructor; the two must stay equal.
    return {
        {QStringLiteral("tour-tint"), QStringLiteral("Cuida tus ojos"),
         QStringLiteral("Cambia a papel cálido o a modo noche para leer con menos brillo. Desliza para pasar de "
                        "página: aquí no se escribe por error."),
         QStringLiteral("contrast"), 4},
        {QStringLiteral("tour-study-panel"), QStringLiteral("Estudia sin salir"),
         QStringLiteral("Abre el resumen, las preguntas y las fichas de la página que estás leyendo."),
         QStringLiteral("school"), 4},
        {QStringLiteral("tour-write"), QStringLiteral("Vuelve a escribir"),
         QStringLiteral("Regresa al cuaderno en esta misma página para tomar apuntes."), QStringLiteral("edit"), 4},
    };
}

void ReadingScreen::resizeEvent(QResizeEvent *e)
{
    KitWidget::resizeEvent(e);
    layoutParts();
}

void ReadingScreen::keyPressEvent(QKeyEvent *e)
{
    // A held key would otherwise turn page after page.
    if (e->isAutoRepeat()) {
        e->ignore();
        return;
    }
    switch (e->key()) {
    case Qt::Key_Right:
    case Qt::Key_PageDown:
    case Qt::Key_Space:
        _go(_index + 1);
        break;
    case Qt::Key_Left:
    case Qt::Key_PageUp:
        _go(_index - 1);
        break;
    case Qt::Key_Escape:
        _leave();
        break;
    default:
        KitWidget::keyPressEvent(e);
        return;
    }
    e->accept();
}

void ReadingScreen::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::BackButton) {
        _leave();
        e->accept();
        return;
    }
    KitWidget::mousePressEvent(e);
}

void ReadingScreen::showEvent(QShowEvent *e)
{
    KitWidget::showEvent(e);
    layoutParts();
    if (_firstFrame)
        return;
    // Set on the first show, so hiding and showing again does not repeat the start. The zero timer
    // lets the handling of this show, with its layout, finish first.
    _firstFrame = true;
    QPointer<ReadingScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible())
            self->afterFirstFrame();
    });
}

void ReadingScreen::afterFirstFrame()
{
    // The arrow, page and escape keys reach keyPressEvent when the screen has the focus.
    setFocus(Qt::OtherFocusReason);
    QPointer<ReadingScreen> self(this);
    (void)Tours::run(this, _controller, QStringLiteral("reading"), [self] {
        return self ? self->_tour() : QList<tour::TourStep>();
    });
}

void ReadingScreen::paintEvent(QPaintEvent *e)
{
    QPainter p(this);
    p.fillRect(e->rect(), reading_tint::backdrop(_tint(), colors()));
}

void ReadingScreen::retranslate() { refresh(); }

// ---- page items --------------------------------------------------------------------------

namespace {

// The page with its text, drawn as a preview draws it over its material
// (decoded at `decode` pixels wide), into an image of that many pixels.
QImage drawPage(const NotePage &page, int decode, const QImage &material, QSize pixels, qreal ratio)
{
    // The image is sized in device pixels, while the painter works in logical units once the ratio
    // is set: 800 by 1132 pixels at ratio 2 are drawn as a box of 400 by 566.
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    PagePreview::paintPreview(p, QRectF(QPointF(0, 0), QSizeF(pixels) / ratio), page, decode,
                              PagePreview::painterFor(page, true), material);
    return image;
}

const QList<BoxShadow> &pageShadow()
{
    static const QList<BoxShadow> shadow{BoxShadow{QColor(0, 0, 0, 31), QPointF(0, 6), 18, 0}};
    return shadow;
}

} // namespace

ReadingPageItem::ReadingPageItem(ReadingScreen *screen, NotePagePtr page) : _screen(screen), _page(std::move(page))
{
    setAccessibleName(accessibleLabel());
    grabGesture(Qt::PinchGesture);
}

void ReadingPageItem::setPage(NotePagePtr page)
{
    // The same pointer can hold a page whose content was changed in place, so a picture already
    // drawn is dropped even then; an item not yet drawn has nothing to drop.
    if (page != _page || _built) {
        _page = std::move(page);
        invalidate();
    }
    setAccessibleName(accessibleLabel());
}

QString ReadingPageItem::accessibleLabel() const
{
    if (!_screen)
        return QString();
    const auto &pages = _screen->_all();
    const auto at = std::find(pages.begin(), pages.end(), _page);
    return app_language::tr(QStringLiteral("Página {0} de {1}"))
        .replace(QStringLiteral("{0}"), QString::number(int(at - pages.begin()) + 1))
        .replace(QStringLiteral("{1}"), QString::number(pages.size()));
}

bool ReadingPageItem::current() const { return _screen && _screen->item(_screen->_index) == this; }

void ReadingPageItem::invalidate()
{
    // The null image is the sign for picture() to draw again, which happens at the next paint, so
    // items out of view cost nothing here.
    _picture = QImage();
    update();
}

QRectF ReadingPageItem::pictureRect() const
{
    const QRectF area = QRectF(rect()).adjusted(pageMargin, pageMargin, -pageMargin, -pageMargin);
    if (!_page || area.width() <= 0 || area.height() <= 0)
        return QRectF();
    const double pw = _page->width > 0 ? _page->width : 800, ph = _page->height > 0 ? _page->height : 1132;
    // An area of 800 by 600 and a page of 800 by 1132 give min(800, 600 * 800 / 1132) = 424 wide
    // and 600 high. A page without a size counts as 800 by 1132, which also avoids a division by
    // zero.
    const double w = std::min(area.width(), area.height() * pw / ph);
    const double h = w * ph / pw;
    return QRectF(area.center().x() - w / 2, area.center().y() - h / 2, w, h);
}

QImage ReadingPageItem::picture()
{
    const QRectF box = pictureRect();
    if (box.isEmpty() || !_screen)
        return QImage();
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (box.size() * ratio).toSize();
    // The size in device pixels is the cache key, so a resize or a move to a display with another
    // ratio draws anew. Content and tint are not part of it; whoever changes those must call
    // invalidate.
    if (_picture.isNull() || _picture.size() != pixels) {
        QWidget *top = window();
        // Taken from the window and not from the item, so the decode width stays the same while
        // the study panel slides and the item shrinks.
        const int decode = decodeWidth(top ? top->width() : width(), ratio);
        const QImage &material = _page->pdfId ? _material.forPage(*_page, decode) : QImage();
        _materialWidth = material.width();
        _picture = drawPage(*_page, decode, material, pixels, ratio);
        reading_tint::apply(_picture, _screen->_tint());
        // The tint may have replaced the image by a converted one, so the ratio is set on the
        // final image.
        _picture.setDevicePixelRatio(ratio);
        _built = true;
    }
    return _picture;
}

void ReadingPageItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = pictureRect();
    if (box.isEmpty())
        return;
    const QImage image = picture();
    if (current() && _screen->_zoomed) {
        p.setClipRect(rect());
        // Combining puts the zoom in front of the widget's own mapping, and the cached picture is
        // drawn enlarged, not rendered again. The shadow is left out while zoomed.
        p.setTransform(_screen->_zoom, true);
    } else {
        AppShadow::paint(p, box, 0, pageShadow());
    }
    p.drawImage(box, image);
}

void ReadingPageItem::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(e);
    _pressed = true;
    _moved = false;
    _pressAt = _lastAt = e->position();
    // Panning works from the zoom at the press plus the whole way moved since, so rounding and
    // earlier corrections do not pile up over the moves.
    if (_screen)
        _pressZoom = _screen->_zoom;
    e->accept();
}

void ReadingPageItem::mouseMoveEvent(QMouseEvent *e)
{
    if (!_pressed || !_screen)
        return;
    const QPointF d = e->position() - _pressAt;
    if (std::abs(d.x()) + std::abs(d.y()) > 6)
        _moved = true;
    // Panning, only while the current page is zoomed (swiping is off then).
    if (current() && _screen->_zoomed) {
        const double s = scaleOf(_pressZoom);
        QTransform t = _pressZoom * QTransform::fromTranslate(d.x(), d.y());
        // Keep the page's box covering what it covered at scale 1.
        const QRectF box = pictureRect();
        // Example along x: the box runs from 16 to 384, and a zoom of x to 2x - 16 maps it to 16
        // to 752. A drag of 30 to the right gives 46 to 782, the left edge lies inside the box,
        // and dx = 16 - 46 takes the 30 back.
        const QRectF scaled = _pressZoom.mapRect(box).translated(d);
        double dx = 0, dy = 0;
        if (scaled.left() > box.left())
            dx = box.left() - scaled.left();
        if (scaled.right() < box.right())
            dx = box.right() - scaled.right();
        if (scaled.top() > box.top())
            dy = box.top() - scaled.top();
        if (scaled.bottom() < box.bottom())
            dy = box.bottom() - scaled.bottom();
        (void)s;
        _screen->setZoom(t * QTransform::fromTranslate(dx, dy));
    }
    _lastAt = e->position();
}

void ReadingPageItem::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !_pressed)
        return QWidget::mouseReleaseEvent(e);
    _pressed = false;
    // A release away from the press ends a swipe or a pan, not a tap.
    const QPointF d = e->position() - _pressAt;
    if (std::abs(d.x()) + std::abs(d.y()) > PagedView::dragSlop)
        _moved = true;
    // A double click arrives as press, release, double click, release. The last release lands here
    // and must not start a tap after the zoom.
    if (_afterDouble) {
        _afterDouble = false;
        return;
    }
    if (_moved || !_screen)
        return;
    if (!current()) {
        _screen->setChrome(!_screen->_chrome);
        return;
    }
    // The current page waits to see whether a double tap follows.
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    QPointer<ReadingScreen> screen = _screen;
    connect(timer, &QTimer::timeout, this, [timer, screen] {
        timer->deleteLater();
        if (screen)
            screen->setChrome(!screen->_chrome);
    });
    // Drops a toggle still waiting from an earlier tap, so one toggle at most is pending.
    delete _tapTimer;
    _tapTimer = timer;
    timer->start(QApplication::doubleClickInterval());
}

void ReadingPageItem::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !_screen || !current())
        return QWidget::mouseDoubleClickEvent(e);
    // Cancels the toggle that the first tap started. Qt sends the double click in place of a
    // second press, so _pressed is set here to let the next release reach the _afterDouble check.
    delete _tapTimer;
    _pressed = true;
    _afterDouble = true;
    _screen->_doubleTap = e->position();
    _screen->_toggleZoom();
}

// Multiplies the present zoom by the factor, within 1 and maxZoom. The given point is moved to the
// origin, scaled and moved back: at x 100 with f 1.25, 100 stays 100 and 140 becomes 150. f is
// target / now, so a factor cut by the limit scales by what is left of it.
void ReadingPageItem::zoomBy(double factor, QPointF at)
{
    if (!_screen || !current())
        return;
    const QTransform zoom = _screen->_zoom;
    const double now = scaleOf(zoom);
    const double target = std::clamp(now * factor, 1.0, maxZoom);
    if (target == now)
        return;
    const double f = target / now;
    // Scale about the point under the pointer.
    QTransform t = zoom * QTransform::fromTranslate(-at.x(), -at.y()) * QTransform::fromScale(f, f)
                   * QTransform::fromTranslate(at.x(), at.y());
    // Back at 1 the offset left from zooming about different points is dropped, so the page sits
    // in its box again.
    if (target <= 1.0)
        t = QTransform();
    _screen->setZoom(t);
}

void ReadingPageItem::wheelEvent(QWheelEvent *e)
{
    if (!(e->modifiers() & Qt::ControlModifier) || !current()) {
        e->ignore();
        return;
    }
    // A notch is 120 units and zooms by 1.25; two notches in one event give 1.5625.
    const double steps = e->angleDelta().y() / 120.0;
    zoomBy(std::pow(1.25, steps), e->position());
    e->accept();
}

bool ReadingPageItem::event(QEvent *e)
{
    if (e->type() == QEvent::Gesture) {
        auto *g = static_cast<QGestureEvent *>(e);
        if (auto *pinch = static_cast<QPinchGesture *>(g->gesture(Qt::PinchGesture))) {
            // scaleFactor is the change since the last step of the pinch, not the total, so the
            // steps can be multiplied one after another.
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
                zoomBy(pinch->scaleFactor(), mapFromGlobal(pinch->centerPoint()));
            g->accept(pinch);
            return true;
        }
    }
    if (e->type() == QEvent::NativeGesture) {
        auto *g = static_cast<QNativeGestureEvent *>(e);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            zoomBy(1 + g->value(), mapFromGlobal(g->globalPosition()));
            return true;
        }
    }
    return KitWidget::event(e);
}

// ---- the study panel ---------------------------------------------------------------------

namespace {

// An answer option: a pressable row at least 48 high with the option text,
// the state's icon at its end for right and wrong, in the state's colours.
class PanelOption : public Pressable {
public:
    using State = PageStudyPanel::OptionState;
    PanelOption(const QString &text, State state, std::function<void()> onTap, bool fromOpen)
        : _text(text), _state(state)
    {
        auto *face = new KitWidget;
        // The face covers the row, so it lets the mouse through to the Pressable that handles the
        // tap.
        face->setAttribute(Qt::WA_TransparentForMouseEvents);
        setChild(face);
        setPressedScale(Pressable::buttonScale);
        setSemanticLabel(text);
        setProperty("optionState", int(state));
        if (onTap)
            setOnTap(std::move(onTap));
        setMinimumHeight(48);
        // Answered just now: the colours move from the open look to the state's.
        if (fromOpen && state != State::open && AppMotion::duration(this) > 0) {
            // Starts at the open look so the first paint shows it; _t is 1 for options that are
            // not fading, which gives the state's colours directly.
            _t = 0;
            auto *a = new QVariantAnimation(this);
            a->setStartValue(0.0);
            a->setEndValue(1.0);
            a->setDuration(AppMotion::duration(this));
            connect(a, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
                _t = v.toDouble();
                if (child())
                    child()->update();
                update();
            });
            a->start(QAbstractAnimation::DeleteWhenStopped);
        }
        face->installEventFilter(this);
    }
    State state() const { return _state; }
    QString text() const { return _text; }
    QColor fill() const { return mix(colors().surfaceRaised, target(true)); }
    QColor border() const { return mix(colors().line, target(false)); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        const double textH = elided_lines::height(_text, AppType::bodyMedium(), std::max(1, w - 2 * kPad - kIcon), 1000);
        return std::max(48, int(std::ceil(textH)) + 2 * 12);
    }
    QSize sizeHint() const override { return QSize(320, heightForWidth(320)); }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        // Takes over the painting of the face: returning true keeps the face's own paint handler
        // from running.
        if (watched == child() && e->type() == QEvent::Paint) {
            QPainter p(child());
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF r = QRectF(child()->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            p.setPen(QPen(border(), 1));
            p.setBrush(fill());
            p.drawRoundedRect(r, 12, 12);
            const AppColors c = colors();
            const QColor ink = _state == State::right ? c.success : _state == State::wrong ? c.danger : c.ink;
            const QRectF textRect = r.adjusted(kPad, 12, -kPad - kIcon, -12);
            elided_lines::paint(p, textRect, _text, AppType::bodyMedium(), ink, 1000);
            if (_state == State::right || _state == State::wrong)
                icons::paint(p, QRectF(r.right() - kPad - 24, r.center().y() - 12, 24, 24),
                             _state == State::right ? QStringLiteral("check_circle") : QStringLiteral("cancel"), 22,
                             ink);
            return true;
        }
        return Pressable::eventFilter(watched, e);
    }

private:
    static constexpr int kPad = 14;
    static constexpr int kIcon = 32;
    // Open and closed options share the neutral colours, so after an answer just the right option
    // and a wrongly chosen one change.
    QColor target(bool fillColour) const
    {
        const AppColors c = colors();
        switch (_state) {
        case State::right:
            return fillColour ? c.successSoft : c.success;
        case State::wrong:
            return fillColour ? c.dangerSoft : c.danger;
        default:
            return fillColour ? c.surfaceRaised : c.line;
        }
    }
    QColor mix(const QColor &from, const QColor &to) const
    {
        const double t = _t;
        return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                                float(from.greenF() + (to.greenF() - from.greenF()) * t),
                                float(from.blueF() + (to.blueF() - from.blueF()) * t),
                                float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
    }
    QString _text;
    State _state;
    double _t = 1;
};

// A card of the panel: its question or answer side, turned by a tap with a
// cross-fade.
class PanelCard : public AppCard {
public:
    PanelCard(PageStudyPanel *panel, int position, QString question, QString answer)
        : AppCard(new QWidget,
                  [this] {
                      if (_panel)
                          _panel->flip(_position);
                  }),
          _panel(panel), _position(position), _question(std::move(question)),
          _answer(std::move(answer))
    {
        auto *column = new QVBoxLayout(child());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        _side = new AppText(QString(), AppType::labelSmall());
        _side->setUpperCase(true);
        _side->setColorRole(ColorRole::accent);
        _side->setObjectName(QStringLiteral("reading-card-side"));
        column->addWidget(_side);
        _textSlot = new QVBoxLayout;
        _textSlot->setContentsMargins(0, 0, 0, 0);
        column->addLayout(_textSlot);
        _hint = new AppText(QStringLiteral("Toca para ver la respuesta"), AppType::bodySmall());
        _hint->setColorRole(ColorRole::inkSoft);
        column->addWidget(_hint);
        sync(false);
    }
    // The side turned up is kept in the panel and not in the card, so it survives the rebuild of
    // the cards in PageStudyPanel::refresh.
    bool turned() const { return _panel && _panel->_flipped.contains(_position); }
    QString shownText() const { return _text ? _text->text() : QString(); }
    QString side() const { return _side->text(); }

    void sync(bool fade)
    {
        const bool back = turned();
        _side->setText(back ? QStringLiteral("Respuesta") : QStringLiteral("Pregunta"));
        // UserText has no way to change its text, so the label is replaced.
        delete _text;
        _text = new UserText(back ? _answer : _question, AppType::bodyLarge());
        _text->setObjectName(QStringLiteral("reading-card-text"));
        _textSlot->addWidget(_text);
        _hint->setVisible(!back);
        setSemanticLabel(app_language::tr(back ? QStringLiteral("Ver pregunta") : QStringLiteral("Ver respuesta")));
        const int ms = AppMotion::duration(this);
        if (fade && ms > 0) {
            auto *effect = new QGraphicsOpacityEffect(child());
            effect->setOpacity(0);
            child()->setGraphicsEffect(effect);
            // The effect owns the animation. A second turn during the fade sets a new effect, Qt
            // deletes the old one, and its animation goes with it.
            auto *a = new QVariantAnimation(effect);
            a->setStartValue(0.0);
            a->setEndValue(1.0);
            a->setDuration(ms);
            QPointer<QWidget> content = child();
            connect(a, &QVariantAnimation::valueChanged, effect, [effect](const QVariant &v) { effect->setOpacity(v.toDouble()); });
            connect(a, &QVariantAnimation::finished, this, [content] {
                if (content)
                    content->setGraphicsEffect(nullptr);
            });
            a->start(QAbstractAnimation::DeleteWhenStopped);
        }
        updateGeometry();
    }

private:
    QPointer<PageStudyPanel> _panel;
    int _position;
    QString _question, _answer;
    AppText *_side;
    QVBoxLayout *_textSlot;
    QPointer<UserText> _text;
    AppText *_hint;
};

} // namespace

PageStudyPanel::PageStudyPanel(NotesController &controller, NotebookPtr notebook, NotePagePtr page, QWidget *parent)
    : KitWidget(parent), _controller(controller), _notebook(std::move(notebook)), _page(std::move(page))
{
    setObjectName(QStringLiteral("reading-study-panel"));
    _scroll = panel::bareScrollArea(this);
    _scroll->setObjectName(QStringLiteral("reading-panel"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(1, 1, 0, 0);
    l->addWidget(_scroll);
    connect(&controller, &NotesController::updated, this, [this] {
        // A burst of updated signals leads to one rebuild, made once control is back in the event
        // loop and not in the middle of the sender's work.
        if (_refreshQueued)
            return;
        _refreshQueued = true;
        QTimer::singleShot(0, this, [this] {
            _refreshQueued = false;
            refresh();
        });
    });
    refresh();
}

std::vector<json::Object> PageStudyPanel::_items(const json::Object &bundle, std::string_view entry)
{
    // Reads bundle[entry].items. A missing entry or one of another type gives an empty list, so
    // its section is left out. Elements that are not objects are skipped, so positions count the
    // objects and not the raw array.
    std::vector<json::Object> out;
    const json::Value *section = json_read::find(bundle, entry);
    if (!section || !section->is_object())
        return out;
    const json::Value *items = json_read::find(section->get_object(), "items");
    if (!items || !items->is_array())
        return out;
    for (const json::Value &v : items->get_array())
        if (v.is_object())
            out.push_back(v.get_object());
    return out;
}

QString PageStudyPanel::textOf(const json::Object &item, std::string_view key)
{
    const json::Value *v = json_read::find(item, key);
    if (!v || v->is_null())
        return QString();
    if (v->is_string())
        return json::qstr(v->get_string());
    // Numbers and other values are given as their JSON text, so a correctOptionId of 2 matches an
    // option whose id is the string 2.
    return QString::fromStdString(json::write(*v));
}

PageStudyPanel::OptionState PageStudyPanel::optionState(const std::optional<QString> &chosen, const QString &correct,
                                                        const QString &option)
{
    if (!chosen)
        return OptionState::open;
    // Testing the right answer before the chosen one matters: choosing the right option must not
    // mark it wrong. With A correct and B chosen, A is right, B wrong and C closed.
    if (option == correct)
        return OptionState::right;
    if (option == *chosen)
        return OptionState::wrong;
    return OptionState::closed;
}

void PageStudyPanel::answer(int question, const QString &optionId)
{
    // The first answer stands. A second tap already queued when it was given ends here.
    if (_answers.contains(question))
        return;
    _answers.insert(question, optionId);
    // Lets refresh fade the colours of this question alone; refresh sets it back to -1 so that a
    // later rebuild does not play the fade again.
    _justAnswered = question;
    refresh();
}

void PageStudyPanel::flip(int card)
{
    // The set is changed before the card syncs, as the card reads its side from it. The panel is
    // not rebuilt, so the fade can run on the existing card.
    if (_flipped.contains(card))
        _flipped.remove(card);
    else
        _flipped.insert(card);
    for (PanelCard *c : findChildren<PanelCard *>())
        if (c->objectName() == QStringLiteral("reading-card-") + QString::number(card))
            c->sync(true);
}

QCoro::Task<void> PageStudyPanel::_prepare()
{
    // The panel may be deleted while the study screen is open across the co_await, so the notebook
    // and the ids are held as locals and self is checked afterwards.
    QPointer<PageStudyPanel> self(this);
    const QSet<QString> ids{_page->id};
    const NotebookPtr notebook = _notebook;
    const QString activity = QStringLiteral("Resumen");
    QCoro::Task<void> studying = study_screen::openStudyScreen(this, _controller, activity, notebook, ids);
    co_await std::move(studying);
    if (self)
        self->refresh();
}

QWidget *PageStudyPanel::_question(int position, const json::Object &item)
{
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("reading-question-") + QString::number(position));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 4, 0, 8);
    column->setSpacing(8);
    const std::optional<QString> chosen =
        _answers.contains(position) ? std::optional<QString>(_answers.value(position)) : std::nullopt;
    const QString correct = textOf(item, "correctOptionId");
    column->addWidget(new UserText(textOf(item, "question"), AppType::titleMedium()));
    const json::Value *options = json_read::find(item, "options");
    if (options && options->is_array()) {
        int n = 0;
        for (const json::Value &v : options->get_array()) {
            if (!v.is_object())
                continue;
            const json::Object option = v.get_object();
            const QString id = textOf(option, "id");
            const OptionState state = optionState(chosen, correct, id);
            std::function<void()> onTap;
            // Once a question is answered its options get no action, so the answer cannot be
            // changed.
            if (state == OptionState::open) {
                QPointer<PageStudyPanel> self(this);
                onTap = [self, position, id] {
                    // answer() rebuilds the content that holds the tapped option. The zero timer
                    // lets the option's own tap handling return before that happens.
                    if (self)
                        QTimer::singleShot(0, self, [self, position, id] {
                            if (self)
                                self->answer(position, id);
                        });
                };
            }
            auto *o = new PanelOption(textOf(option, "text"), state, std::move(onTap), _justAnswered == position);
            o->setObjectName(QStringLiteral("reading-option-%1-%2").arg(position).arg(n++));
            column->addWidget(o);
        }
    }
    // The explanation could give the answer away, so it waits for a choice.
    if (chosen) {
        const QString explanation = textOf(item, "explanation");
        if (!explanation.isEmpty()) {
            auto *e = new UserText(explanation, AppType::bodySmall(), ColorRole::inkSoft);
            e->setObjectName(QStringLiteral("reading-explanation-") + QString::number(position));
            column->addWidget(e);
        }
    }
    return block;
}

QWidget *PageStudyPanel::_card(int position, const json::Object &item)
{
    auto *card = new PanelCard(this, position, textOf(item, "question"), textOf(item, "answer"));
    card->setObjectName(QStringLiteral("reading-card-") + QString::number(position));
    return card;
}

void PageStudyPanel::refresh()
{
    // Read before the content is swapped and set again at the end, so an answer or an update does
    // not throw the reader back to the top.
    const int scrolled = _scroll->verticalScrollBar()->value();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("reading-panel-content"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto *heading = new AppText(QStringLiteral("Estudiar esta página"), AppType::title());
    heading->setObjectName(QStringLiteral("reading-panel-heading"));
    column->addWidget(heading);
    auto *pageTitle = new UserText(_page->shownTitle(), AppType::bodySmall(), ColorRole::inkSoft);
    pageTitle->setObjectName(QStringLiteral("reading-panel-page"));
    column->addWidget(pageTitle);

    // Nothing saved leads to the invitation to prepare the page; a false second value means that
    // the page has changed since the material was made, which is still shown under a warning.
    const std::optional<std::pair<json::Object, bool>> saved = StudyRepository::of(_controller).savedFor(*_page);
    QPointer<PageStudyPanel> self(this);
    const auto prepare = [self] {
        if (self)
            (void)self->_prepare();
    };
    if (!saved) {
        auto *empty = new QWidget;
        empty->setObjectName(QStringLiteral("reading-empty"));
        auto *e = new QVBoxLayout(empty);
        e->setContentsMargins(0, 24, 0, 0);
        e->setSpacing(10);
        e->addWidget(new shell_parts::IconView(QStringLiteral("auto_awesome"), 48, ColorRole::accent), 0,
                     Qt::AlignHCenter);
        e->addWidget(new AppText(QStringLiteral("Esta página aún no tiene material"), AppType::titleMedium(),
                                 Qt::AlignHCenter));
        auto *sub = new AppText(
            QStringLiteral("Prepárala y aquí verás su resumen, preguntas y fichas, sin salir de la lectura."),
            AppType::bodySmall(), Qt::AlignHCenter);
        sub->setColorRole(ColorRole::inkSoft);
        e->addWidget(sub);
        auto *button = new AppButton(QStringLiteral("Preparar esta página"), prepare);
        button->setIcon(QStringLiteral("auto_awesome"));
        button->setObjectName(QStringLiteral("reading-prepare"));
        e->addSpacing(6);
        e->addWidget(button, 0, Qt::AlignHCenter);
        column->addWidget(empty);
    } else {
        const json::Object &bundle = saved->first;
        if (!saved->second) {
            auto *warning = new InlineMessage(QStringLiteral("La página cambió desde que se preparó este material."),
                                              MessageTone::warning, QStringLiteral("Preparar de nuevo"), prepare);
            warning->setObjectName(QStringLiteral("reading-stale"));
            column->addWidget(warning);
        }
        const std::vector<json::Object> summary = _items(bundle, "summary");
        if (!summary.empty()) {
            auto *header = new SectionHeader(QStringLiteral("Resumen"));
            header->setObjectName(QStringLiteral("reading-summary"));
            column->addWidget(header);
            for (const json::Object &item : summary) {
                if (const QString h = textOf(item, "heading"); !h.isEmpty())
                    column->addWidget(new UserText(h, AppType::title()));
                if (const QString b = textOf(item, "body"); !b.isEmpty())
                    column->addWidget(new UserText(b, AppType::bodyMedium()));
            }
        }
        const std::vector<json::Object> quiz = _items(bundle, "quiz");
        if (!quiz.empty()) {
            auto *header = new SectionHeader(QStringLiteral("Ponte a prueba"));
            header->setObjectName(QStringLiteral("reading-quiz"));
            column->addWidget(header);
            for (std::size_t i = 0; i < quiz.size(); ++i)
                column->addWidget(_question(int(i), quiz[i]));
        }
        const std::vector<json::Object> cards = _items(bundle, "cards");
        if (!cards.empty()) {
            auto *header = new SectionHeader(QStringLiteral("Fichas"));
            header->setObjectName(QStringLiteral("reading-cards"));
            column->addWidget(header);
            for (std::size_t i = 0; i < cards.size(); ++i)
                column->addWidget(_card(int(i), cards[i]));
        }
    }
    column->addStretch(1);
    _justAnswered = -1;
    // A rebuild can be set off from a control inside the old content, so that content is hidden
    // now and deleted when control is back in the event loop.
    if (_content) {
        _content->hide();
        _content->deleteLater();
    }
    _content = content;
    // QScrollArea::setWidget deletes the widget it holds. Taking the old one out first leaves its
    // end to the deleteLater above.
    _scroll->takeWidget();
    _scroll->setWidget(content);
    // The scroll area fills what it holds with the window's palette, which
    // stays light under the night tint's own theme: the panel paints its
    // background itself.
    content->setAutoFillBackground(false);
    _scroll->verticalScrollBar()->setValue(scrolled);
}

void PageStudyPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), colors().background);
}
