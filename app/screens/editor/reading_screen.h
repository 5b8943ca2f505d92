#pragma once

#include "core/json.h"
#include "models.h"
#include "page_backdrop.h"
#include "tour/tour_overlay.h"
#include "ui/kit_widget.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTransform>
#include <qcoro/qcorotask.h>

#include <array>
#include <optional>
#include <vector>

class AppSlider;
class ChoiceChip;
class ElidedLabel;
class IconButton;
class NotesController;
class PagedView;
class PageStudyPanel;
class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;
class ReadingPageItem;

// The page tint of the reading screen, a setting of the whole library
// (Library::readingTint holds its key).
enum class ReadingTint { normal, warm, night };

namespace reading_tint {

// A colour matrix: rows for output red, green, blue and alpha; in each the
// factors for input red, green, blue and alpha and an offset, on 0..255.
using Matrix = std::array<std::array<double, 5>, 4>;

constexpr std::array<ReadingTint, 3> all = {ReadingTint::normal, ReadingTint::warm, ReadingTint::night};

// The first tint whose key is the text; normal when none is.
ReadingTint of(const QString &key);
// "", "warm" or "night".
QString keyOf(ReadingTint tint);
// The Spanish menu text and the icon name.
QString label(ReadingTint tint);
QString icon(ReadingTint tint);
// The tint's matrix; none for normal, which draws pages unchanged.
std::optional<Matrix> matrixOf(ReadingTint tint);
// One colour (not premultiplied) through the matrix, each result clamped.
QRgb apply(const Matrix &matrix, QRgb colour);
// The image through the tint's matrix, in place (nothing for normal).
void apply(QImage &image, ReadingTint tint);
// What the pages lie on, in the screen's colours: at night the paper turns
// about as dark as the dark background, so the pages lie on the dark line
// tone, which stands apart from them; otherwise on the background.
QColor backdrop(ReadingTint tint, const AppColors &colors);

} // namespace reading_tint

namespace reading_screen {

// Windows at least this wide put the study panel beside the page.
constexpr int wideFrom = 900;
constexpr int panelWidth = 400;
constexpr double panelHeightShare = 0.46;
constexpr int barHeight = 64;
constexpr int pagerHeight = 64;
constexpr int pageMargin = 16;
constexpr double maxZoom = 4;
// A page counts as zoomed above this scale.
constexpr double zoomedAbove = 1.02;

bool isWide(int windowWidth);
// The width at which material images are decoded: the window's width in
// device pixels, kept within 400..2400.
int decodeWidth(int windowWidth, qreal devicePixelRatio);
// The zoom of a double tap at a point: twice the size, the point staying put.
QTransform doubleTapZoom(std::optional<QPointF> at);
// The largest scale along either axis.
double scaleOf(const QTransform &zoom);

// Pushes the reading screen on the notebook at the page (the study panel open
// when study is set) and completes with the page read last; none when there
// is no navigator or the screen closed without one.
QCoro::Task<NotePagePtr> openReading(QWidget *context, NotesController &controller, NotebookPtr notebook,
                                     NotePagePtr page, bool study);

} // namespace reading_screen

// The reading screen: the notebook's pages one at a time, as large as the
// window allows and without writing tools, turned by swiping, by the pager
// and by the keyboard, with a page tint, zoom and the page study panel.
// Every way out (Escape, a back request, "Volver a escribir") closes it with
// the page being read.
class ReadingScreen : public KitWidget {
    Q_OBJECT
public:
    ReadingScreen(NotesController &controller, NotebookPtr notebook, NotePagePtr page, bool study,
                  QWidget *parent = nullptr);
    ~ReadingScreen() override;

    NotesController &controller() const { return _controller; }
    const NotebookPtr &notebook() const { return _notebook; }
    // The page being read, kept for whoever opened the screen: every way out
    // (a back request that closes the route too) returns it.
    std::shared_ptr<const NotePagePtr> lastRead() const { return _lastRead; }

    // ---- state ----
    int _index = 0;
    bool _chrome = true;
    bool _study = false;
    bool _zoomed = false;
    QTransform _zoom;
    std::optional<QPointF> _doubleTap;

    // ---- derived values ----
    const std::vector<NotePagePtr> &_all() const;
    NotePagePtr _page() const;
    ReadingTint _tint() const;
    bool wide() const;

    // ---- operations ----
    // Turns the page view to the page (animated over 340 ms unless motion is
    // off); an index outside the notebook does nothing.
    void _go(int index);
    // Closes the screen with the page being read.
    void _leave();
    void _setTint(ReadingTint tint);
    void _toggleZoom();
    // The zoom of the current page after a pinch, a pan or a Ctrl+wheel.
    void setZoom(const QTransform &zoom);
    void setChrome(bool shown);
    void setStudy(bool open);
    QList<tour::TourStep> _tour() const;

    // ---- pieces, for tests ----
    PagedView *pages() const { return _pages; }
    AppSlider *slider() const { return _slider; }
    IconButton *previousButton() const { return _previous; }
    IconButton *nextButton() const { return _next; }
    ChoiceChip *studyChip() const { return _studyChip; }
    QWidget *topBar() const { return _bar; }
    QWidget *pager() const { return _pagerBox; }
    QWidget *panelBox() const { return _panelBox; }
    PageStudyPanel *panel() const { return _panel; }
    ReadingPageItem *item(int index) const;
    // How many page items have drawn their page so far.
    int builtItems() const;
    // The title line and the "Página {0} de {1}" line as shown.
    QString pageLine() const;

protected:
    void resizeEvent(QResizeEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void retranslate() override;

private:
    void buildItems();
    void refresh();
    void syncTheme();
    void syncPanel();
    void layoutParts();
    void animate(QPointer<QVariantAnimation> &animation, double &value, double target, int ms);
    void pageShown(int index);
    void afterFirstFrame();
    QCoro::Task<void> _tintMenu();

    NotesController &_controller;
    NotebookPtr _notebook;
    NotePagePtr _start;
    QPointer<NotesController> _controllerAlive;
    std::shared_ptr<NotePagePtr> _lastRead = std::make_shared<NotePagePtr>();

    QWidget *_bar;
    QWidget *_barRow;
    ElidedLabel *_title;
    ElidedLabel *_pageLine;
    IconButton *_write;
    IconButton *_tintButton;
    ChoiceChip *_studyChip;
    QWidget *_pagerBox;
    QWidget *_pagerRow;
    IconButton *_previous;
    IconButton *_next;
    AppSlider *_slider;
    PagedView *_pages = nullptr;
    QWidget *_panelBox;
    QPointer<PageStudyPanel> _panel;
    QString _panelPageId;

    double _chromeT = 1; // 1 shown, 0 collapsed
    double _panelT = 0;  // 1 open, 0 closed
    QPointer<QVariantAnimation> _chromeAnimation;
    QPointer<QVariantAnimation> _panelAnimation;
    bool _syncingSlider = false;
    bool _darkTheme = false; // the dark theme is given to this screen alone
    bool _firstFrame = false;
    QString _appliedTint = QStringLiteral("?");
};

// One page of the reading view: the page drawn (with its text) at the
// material decode width, tinted, on a soft shadow with a 16 px margin. The
// drawing is made only when the item first comes into view. The current
// page zooms and pans through the screen's zoom; every item flips the top
// bar and pager on a single tap.
class ReadingPageItem : public KitWidget {
    Q_OBJECT
public:
    ReadingPageItem(ReadingScreen *screen, NotePagePtr page);

    const NotePagePtr &page() const { return _page; }
    void setPage(NotePagePtr page);
    bool built() const { return _built; }
    // The pixel width of the page's material image as last decoded (0: none).
    int materialWidth() const { return _materialWidth; }
    // The page's box inside the item (unzoomed).
    QRectF pictureRect() const;
    // The drawing as it is now (tinted), built when needed; for tests.
    QImage picture();
    // Forgets the drawing (the tint or the page changed).
    void invalidate();
    // The screen-reader label, "Página {0} de {1}".
    QString accessibleLabel() const;

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    bool event(QEvent *e) override;

private:
    bool current() const;
    void zoomBy(double factor, QPointF at);

    QPointer<ReadingScreen> _screen;
    NotePagePtr _page;
    MaterialImage _material; // decoded once per page and width
    int _materialWidth = 0;
    QImage _picture;
    bool _built = false;
    bool _pressed = false;
    bool _moved = false;
    bool _afterDouble = false;
    QPointF _pressAt;
    QPointF _lastAt;
    QTransform _pressZoom;
    QPointer<QObject> _tapTimer;
};

// The study material of one page beside or under the page being read: its
// summary, questions to answer on the spot and cards to turn over, or the
// offer to prepare the page. Answers and turned cards live as long as the
// panel.
class PageStudyPanel : public KitWidget {
    Q_OBJECT
public:
    // How an answer option looks.
    enum class OptionState { open, right, wrong, closed };

    PageStudyPanel(NotesController &controller, NotebookPtr notebook, NotePagePtr page, QWidget *parent = nullptr);

    const NotePagePtr &page() const { return _page; }

    // ---- state ----
    QMap<int, QString> _answers;
    QSet<int> _flipped;

    // The item maps (copies) of a bundle entry's "items"; anything not of the
    // expected kind counts as no items.
    static std::vector<json::Object> _items(const json::Object &bundle, std::string_view entry);
    // A value of an item as text: absent or null gives "", a text stays, any
    // other value is written out as JSON.
    static QString textOf(const json::Object &item, std::string_view key);
    // The state of an option of a question: open while unanswered, else
    // right, wrong or closed.
    static OptionState optionState(const std::optional<QString> &chosen, const QString &correct,
                                   const QString &option);

    // Chooses an option of the question at that position (once).
    void answer(int question, const QString &optionId);
    // Turns the card at that position over.
    void flip(int card);
    // Opens the study screen on this page; completes when it closes.
    QCoro::Task<void> _prepare();
    // Reads the material again and redraws (keeps answers and turned cards).
    void refresh();

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QWidget *_question(int position, const json::Object &item);
    QWidget *_card(int position, const json::Object &item);

    NotesController &_controller;
    NotebookPtr _notebook;
    NotePagePtr _page;
    QScrollArea *_scroll;
    QPointer<QWidget> _content;
    bool _refreshQueued = false;
    int _justAnswered = -1; // the question answered since the last redraw
};
