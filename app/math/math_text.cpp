/*
 * Turns text with dollar-delimited formulas into wrapped, painted lines and formula widgets.
 * MathMarkdown cuts its text into blocks; a display block becomes a child Formula, and any other
 * block is split into runs and becomes a MathLine. A MathLine measures its pieces once and then
 * wraps them on demand, remembering the placement for the last width asked. MathMarkdown keeps the
 * top of each block in _tops, which arrange() must refresh whenever the blocks, the width or a
 * formula's height change, because painting and blockRect() read it.
 */
#include "math/math_text.h"

#include "math/tex_layout.h"
#include "ui/app_colors.h"
#include "ui/fonts.h"
#include "ui/text_block.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMultiHash>
#include <unordered_map>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace math_text {

const QRegularExpression &displayExpression()
{
    // The lazy body stops at the nearest closing mark, so "$$a$$ b $$c$$" gives two formulas and
    // not one long one.
    static const QRegularExpression re(QStringLiteral("\\$\\$([\\s\\S]+?)\\$\\$"));
    return re;
}

const QRegularExpression &headingExpression()
{
    // The blank after the marks is required, so "#tag" stays plain text. The match takes in all
    // the blanks, so cutting at its end leaves the bare heading.
    static const QRegularExpression re(QStringLiteral("^#{1,6}\\s+"));
    return re;
}

const QRegularExpression &inlineExpression()
{
    // The body can hold neither a dollar nor a line break, so one unpaired dollar cannot reach
    // into the next line.
    static const QRegularExpression re(QStringLiteral("(?<!\\\\)\\$([^$\\n]+?)(?<!\\\\)\\$"));
    return re;
}

namespace {
TextStyle interStyle(int px, int weight, qreal lineHeight)
{
    fonts::ensureLoaded();
    QFont f(fonts::textFamily());
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    f.setHintingPreference(QFont::PreferNoHinting);
    // The invalid colour means "none chosen": the paint code then takes the theme's ink.
    return TextStyle{f, lineHeight, QColor()};
}
} // namespace

const TextStyle &readingStyle()
{
    // Built at the first call and not at program start, because QFont needs the application object
    // to exist.
    static const TextStyle s = interStyle(17, 400, 17 * 1.65);
    return s;
}

const TextStyle &headingStyle()
{
    static const TextStyle s = interStyle(17, 600, 17 * 1.41);
    return s;
}

const TextStyle &editorStyle()
{
    static const TextStyle s = [] {
        TextStyle e = interStyle(16, 400, 24);
        e.font.setFamily(fonts::monoFamily());
        e.font.setStyleHint(QFont::Monospace);
        return e;
    }();
    return s;
}

qreal formulaPixelSize(const TextStyle &base, qreal textScale)
{
    const int px = base.font.pixelSize();
    // QFont gives a pixel size of -1 when its size was set in points, hence the 16. A 17 px style
    // gives 17.85.
    return (px > 0 ? px : 16) * 1.05 * textScale;
}

TextStyle fallbackStyle(const TextStyle &base)
{
    TextStyle s = base;
    s.font.setFamily(fonts::monoFamily());
    s.font.setStyleHint(QFont::Monospace);
    s.font.setWeight(base.font.weight());
    // Letter spacing set on the base font would otherwise carry over into the monospace text.
    s.font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    return s;
}

// Walks the inline matches from left to right and emits the text between them as plain runs, so
// the runs joined cover the whole line: "a $x$ b" gives plain "a ", formula "x", plain " b". An
// empty line gives no runs.
QList<Run> splitLine(const QString &line, const TextStyle &style, qreal textScale)
{
    QList<Run> runs;
    qsizetype at = 0;
    auto it = inlineExpression().globalMatch(line);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() > at)
            runs.append(Run{Run::plain, line.mid(at, m.capturedStart() - at), nullptr});
        const QString latex = m.captured(1);
        // Only the typesetter gets the trimmed text; the run keeps the LaTeX as written, so a
        // fallback shows what was typed.
        auto laid = tex::typeset(latex.trimmed(), false, formulaPixelSize(style, textScale));
        if (laid->ok)
            runs.append(Run{Run::formula, latex, laid});
        else
            runs.append(Run{Run::fallback, QLatin1Char('$') + latex + QLatin1Char('$'), nullptr});
        at = m.capturedEnd();
    }
    if (at < line.size())
        runs.append(Run{Run::plain, line.mid(at), nullptr});
    return runs;
}

} // namespace math_text

// ---------------------------------------------------------------- Formula

// What a formula shows: the typeset formula, or its text.
class FormulaBody : public KitWidget {
public:
    // Reads the owner's text, mode, size and base style at once, so the owner must have set them
    // before it makes its body. The layout is never redone: another formula needs another Formula.
    FormulaBody(Formula *owner, QWidget *parent) : KitWidget(parent), _owner(owner)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        const QString trimmed = owner->_latex.trimmed();
        _layout = tex::typeset(trimmed, owner->_display, owner->_pixelSize);
        if (!_layout->ok) {
            const QString mark = owner->_display ? QStringLiteral("$$") : QStringLiteral("$");
            _fallback = TextBlock(mark + owner->_latex + mark, math_text::fallbackStyle(owner->_base));
        }
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    bool typeset() const { return _layout->ok; }
    QString fallbackText() const { return _layout->ok ? QString() : _fallback.text(); }

    QSize sizeHint() const override
    {
        // Rounded up so that a fraction of a pixel is not cut off: a width of 40.2 asks for 41.
        if (_layout->ok)
            return QSize(int(std::ceil(_layout->width)), int(std::ceil(_layout->height())));
        // The huge width stands for "no wrapping", so this is the height of the text at its
        // natural width.
        return QSize(int(std::ceil(_fallback.naturalWidth())), int(std::ceil(_fallback.heightForWidth(1e6))));
    }
    // The baseline from the top.
    qreal baseline() const { return _layout->ok ? _layout->ascent : 0; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Looked up at each paint, so a theme change needs a repaint and no new layout.
        const QColor color = _owner->_base.color.isValid() ? _owner->_base.color : colors().ink;
        // The layout is painted from its baseline, so the point lies one ascent below the top.
        if (_layout->ok)
            _layout->paint(p, QPointF(0, _layout->ascent), color);
        else
            _fallback.paint(p, QRectF(0, 0, _fallback.naturalWidth() + 1, height()), color);
    }

private:
    Formula *_owner;
    std::shared_ptr<const tex::Layout> _layout;
    TextBlock _fallback;
};

// The initialisers depend on the order of the members in the class: _base reads _style, and
// _pixelSize reads _base. They read the member _style because the parameter has been moved from.
Formula::Formula(const QString &latex, bool display, std::optional<TextStyle> style, QWidget *parent)
    : KitWidget(parent), _latex(latex), _display(display), _style(std::move(style)),
      _base(_style ? *_style : math_text::readingStyle()), _pixelSize(math_text::formulaPixelSize(_base, textScale))
{
    setObjectName(QStringLiteral("formula"));
    auto *body = new FormulaBody(this, nullptr);
    _body = body;
    body->setParent(this);
    // The 4 px above a display formula; sizeHint() adds 8 to count the same space below.
    body->move(0, _display ? 4 : 0);
    body->resize(body->sizeHint());
    setSizePolicy(_display ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Moves the body into a scroll area. Called at most once, from resizeEvent(), and the strip then
// stays even if the formula fits again later.
void Formula::makeStrip()
{
    _strip = new QScrollArea(this);
    _strip->setFrameShape(QFrame::NoFrame);
    _strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _strip->setWidgetResizable(false);
    _strip->viewport()->setAutoFillBackground(false);
    // Makes the body a child of the scroll area's viewport, so its own 4 px offset no longer
    // counts and the strip is placed at y 4 instead.
    _strip->setWidget(_body);
    _body->setAutoFillBackground(false); // setWidget turned it on
    const int bar = _strip->horizontalScrollBar()->sizeHint().height();
    // Room for the scroll bar while the formula is wider than the strip.
    connect(_strip->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        const int h = _body->sizeHint().height() + (max > 0 ? bar : 0);
        // Acts only on a real change of height. With a body 50 px high and a bar of 12, the strip
        // goes to 62 and sizeHint() to 70; updateGeometry() then makes the parent lay out again.
        if (_strip->height() != h) {
            _strip->resize(width(), h);
            updateGeometry();
        }
    });
    // Comes after the connection, so that the range change caused by sizing and showing the strip
    // is already handled.
    _strip->setGeometry(0, 4, width(), _body->sizeHint().height());
    // A child made under a parent that is already visible stays hidden until it is shown.
    _strip->show();
}

void Formula::resizeEvent(QResizeEvent *e)
{
    KitWidget::resizeEvent(e);
    if (!_display)
        return;
    // The strip is made when the formula first does not fit.
    if (!_strip && _body->sizeHint().width() > width())
        makeStrip();
    // Only the width follows the widget; the height belongs to the rangeChanged handler above.
    if (_strip)
        _strip->resize(width(), _strip->height());
}

// The cast holds because the constructor puts a FormulaBody in _body and makeStrip() only moves
// that same object.
bool Formula::isTypeset() const { return static_cast<FormulaBody *>(_body)->typeset(); }
QString Formula::shownText() const { return static_cast<FormulaBody *>(_body)->fallbackText(); }

QSize Formula::sizeHint() const
{
    const QSize body = _body->sizeHint();
    if (_display)
        return QSize(body.width(), (_strip ? _strip->height() : body.height()) + 8);
    return body;
}

QSize Formula::minimumSizeHint() const
{
    // Width 0 lets a layout make the widget narrower than its formula, which is when the strip
    // takes over. An inline formula cannot shrink.
    if (_display)
        return QSize(0, sizeHint().height());
    return sizeHint();
}

// The body is a child widget and draws the formula itself.
void Formula::paintEvent(QPaintEvent *) {}

// ---------------------------------------------------------------- lines

namespace {
// Widths of words by font: the same words come back at every keystroke.
class WordWidths {
public:
    WordWidths(const QFont &font) : _fm(font)
    {
        static QHash<QString, QHash<QString, qreal>> cache;
        static int entries = 0;
        // Counts each construction as well as each stored width. The limit is tested only here, so
        // a long line can pass it until the next construction.
        entries += 1;
        if (entries > 100000) { // a bound on what is kept
            cache.clear();
            entries = 0;
        }
        _widths = &cache[font.key()];
        _entries = &entries;
    }
    qreal operator()(const QString &word)
    {
        auto it = _widths->constFind(word);
        if (it != _widths->constEnd())
            return *it;
        ++*_entries;
        const qreal w = _fm.horizontalAdvance(word);
        _widths->insert(word, w);
        return w;
    }

private:
    QFontMetricsF _fm;
    QHash<QString, qreal> *_widths;
    int *_entries;
};
} // namespace

// Runs and style stay fixed after this, so measuring once is enough; work that depends on the
// width is left to place().
MathLine::MathLine(QList<math_text::Run> runs, const TextStyle &style, bool bullet)
    : _runs(std::move(runs)), _style(style), _fallback(math_text::fallbackStyle(style)), _bullet(bullet)
{
    if (_bullet)
        _indent = QFontMetricsF(_style.font).horizontalAdvance(QStringLiteral("•  "));
    measure();
}

QString MathLine::shownText() const
{
    QString out = _bullet ? QStringLiteral("•  ") : QString();
    for (const math_text::Run &r : _runs)
        out += r.kind == math_text::Run::formula ? QStringLiteral("⟨") + r.text + QStringLiteral("⟩") : r.text;
    return out;
}

// Cuts the runs into pieces, a word with its trailing blanks or a whole formula, and marks where a
// line may break: only after blanks. In "if $x$, then" the comma follows the formula without a
// blank, so both wrap as one, while "then" may start a new line.
void MathLine::measure()
{
    static const QRegularExpression words(QStringLiteral("(\\S*)(\\s*)"));
    // Filled only when a run needs that font, so a line without fallback text never opens the
    // monospace widths.
    std::optional<WordWidths> textWidths, codeWidths;
    for (int i = 0; i < _runs.size(); ++i) {
        const math_text::Run &r = _runs[i];
        if (r.kind == math_text::Run::formula) {
            _pieces.push_back(Piece{i, QString(), r.layout->width, 0, !_pieces.empty() && _pieces.back().trailing > 0});
            continue;
        }
        const bool plain = r.kind == math_text::Run::plain;
        std::optional<WordWidths> &slot = plain ? textWidths : codeWidths;
        if (!slot)
            slot.emplace(plain ? _style.font : _fallback.font);
        WordWidths &widthOf = *slot;
        auto it = words.globalMatch(r.text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // The expression can match nothing, which happens at the end of the text; there is no
            // further word then.
            if (m.capturedLength() == 0)
                break;
            const QString word = m.captured(1), blanks = m.captured(2);
            const qreal blankWidth = blanks.isEmpty() ? 0 : widthOf(blanks);
            if (word.isEmpty()) {
                // Blanks that open a run belong to what stands before them.
                if (!_pieces.empty()) {
                    // The blanks widen the earlier piece and also count as its trailing part, so
                    // the next piece sees a place to break. In "$x$ is" this is what separates the
                    // formula from "is".
                    _pieces.back().width += blankWidth;
                    _pieces.back().trailing += blankWidth;
                }
                continue;
            }
            // The text leaves out the blanks and the width includes them: the blanks are never
            // drawn, only stepped over.
            _pieces.push_back(Piece{i, word, widthOf(word) + blankWidth, blankWidth,
                                    !_pieces.empty() && _pieces.back().trailing > 0});
        }
    }
}

// Wraps the pieces greedily into rows and stores their positions. Only the last width is
// remembered, so asking for two widths in turn lays the line out each time.
void MathLine::place(qreal width) const
{
    if (width == _placedWidth)
        return;
    // The full width is stored before the indent is taken off, because callers compare with the
    // full width.
    _placedWidth = width;
    _placed.clear();
    _rows.clear();
    width -= _indent;
    const QFontMetricsF fm(_style.font);
    const qreal lineHeight = _style.lineHeight > 0 ? _style.lineHeight : fm.height();
    // Pieces without a break between them move to a new line together.
    std::vector<qreal> halves{lineHeight / 2}; // per line: half its height, around the text's middle
    int line = 0;
    qreal x = 0;
    std::size_t i = 0;
    while (i < _pieces.size()) {
        std::size_t end = i + 1;
        qreal group = _pieces[i].width;
        while (end < _pieces.size() && !_pieces[end].breakBefore)
            group += _pieces[end++].width;
        // Blanks at the end of a group may hang over the edge. At x 60 in a width of 100, a group
        // of 45 with 5 of trailing blanks still fits, since 60 + 40 is not above 100.
        group -= _pieces[end - 1].trailing;
        // A group wider than the whole line stays at x 0 and runs over the edge; without the x > 0
        // test it would leave an empty row before it.
        if (x > 0 && x + group > width) {
            ++line;
            x = 0;
            halves.push_back(lineHeight / 2);
        }
        for (; i < end; ++i) {
            _placed.push_back(Placed{int(i), _indent + x, line});
            x += _pieces[i].width;
            const math_text::Run &r = _runs[_pieces[i].run];
            if (r.kind == math_text::Run::formula)
                halves[line] = std::max(halves[line], r.layout->height() / 2);
        }
    }
    qreal top = 0;
    for (qreal half : halves) {
        // Centres the text's ascent and descent on the row's middle. With ascent 16 and descent 4
        // the baseline lies 6 px below the middle, leaving 10 px of text on either side.
        _rows.push_back(Row{top, top + half + (fm.ascent() - fm.descent()) / 2, 2 * half});
        top += 2 * half;
    }
}

int MathLine::lineCountForWidth(qreal width) const
{
    place(width);
    return int(_rows.size());
}

qreal MathLine::heightForWidth(qreal width) const
{
    place(width);
    return _rows.back().top + _rows.back().height;
}

qreal MathLine::naturalWidth() const
{
    qreal w = _indent;
    for (const Piece &p : _pieces)
        w += p.width;
    return w;
}

void MathLine::paint(QPainter &p, const QPointF &topLeft, qreal width, const QColor &color) const
{
    place(width);
    p.setPen(color);
    const QFontMetricsF fm(_style.font);
    if (_bullet) {
        p.setFont(_style.font);
        // Drawn at the left edge of the first row only; the placed pieces already include the
        // indent.
        p.drawText(topLeft + QPointF(0, _rows[0].baseline), QStringLiteral("•"));
    }
    for (const Placed &pl : _placed) {
        const Piece &piece = _pieces[pl.piece];
        const Row &row = _rows[pl.line];
        const math_text::Run &r = _runs[piece.run];
        if (r.kind == math_text::Run::formula) {
            // Undoes the baseline sum in place() to get the row's middle back. Half the formula's
            // height above it is the formula's top, and adding its ascent gives the baseline that
            // its paint takes.
            const qreal mid = row.baseline - (fm.ascent() - fm.descent()) / 2;
            r.layout->paint(p, topLeft + QPointF(pl.x, mid - r.layout->height() / 2 + r.layout->ascent), color);
            continue;
        }
        p.setFont(r.kind == math_text::Run::plain ? _style.font : _fallback.font);
        // Set again for each word, since a formula may have used the painter in between.
        p.setPen(color);
        p.drawText(topLeft + QPointF(pl.x, row.baseline), piece.text);
    }
}

// ---------------------------------------------------------------- markdown

QList<MathMarkdown::Block> MathMarkdown::blocks(const QString &text)
{
    QList<Block> out;
    auto addLines = [&out](const QString &chunk) {
        for (const QString &raw : chunk.split(QLatin1Char('\n'))) {
            // Blank lines make no block, so they add no height.
            if (raw.trimmed().isEmpty())
                continue;
            qsizetype start = 0;
            // Leading blanks go before the marks are tested, so an indented "- x" is a bullet too.
            while (start < raw.size() && raw[start].isSpace())
                ++start;
            QString line = raw.mid(start);
            Block b;
            const QRegularExpressionMatch heading = math_text::headingExpression().match(line);
            if (heading.hasMatch()) {
                b.kind = Block::heading;
                line = line.mid(heading.capturedEnd());
            } else if (line.startsWith(QLatin1String("- ")) || line.startsWith(QLatin1String("* "))) {
                b.kind = Block::bullet;
                line = line.mid(2);
            }
            // Bold marks are dropped and the words between them stay in the normal weight.
            b.text = line.remove(QStringLiteral("**"));
            out.append(b);
        }
    };
    qsizetype at = 0;
    auto it = math_text::displayExpression().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        addLines(text.mid(at, m.capturedStart() - at));
        out.append(Block{Block::display, m.captured(1)});
        at = m.capturedEnd();
    }
    addLines(text.mid(at));
    return out;
}

// One block as shown, with exactly one of line and formula set. The item owns its line; the
// formula is a child widget, deleted by setText() or along with its parent.
struct MathMarkdown::Item {
    Block block;
    std::unique_ptr<MathLine> line; // lines
    Formula *formula = nullptr;     // display formulas
};

MathMarkdown::MathMarkdown(const QString &text, std::optional<TextStyle> style, QWidget *parent)
    : KitWidget(parent), _style(std::move(style))
{
    setObjectName(QStringLiteral("math-markdown"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setText(text);
}

// Defined here because destroying the items needs the complete type Item, which the header only
// declares.
MathMarkdown::~MathMarkdown() = default;

// Rebuilds the items from the text, taking over unchanged lines and formulas, then repaints from
// the first difference down. Pointers from lines() and displayFormulas() to blocks that have gone
// are invalid afterwards.
void MathMarkdown::setText(const QString &text)
{
    _text = text;
    // Views of display formulas and laid-out lines that stay are taken again
    // (by their text, in order): a keystroke sets one line anew.
    QMultiHash<QString, Formula *> spareFormulas;
    std::unordered_multimap<QString, std::unique_ptr<MathLine>> spareLines;
    // The kind is part of the key because it decides the style and the bullet: "# a" and "a" have
    // the same text but need different lines.
    auto lineKey = [](const Block &b) { return QString::number(int(b.kind)) + QLatin1Char('\x1f') + b.text; };
    std::vector<const void *> before; // what each block showed, to repaint only what changed
    const std::vector<int> oldTops = _tops;
    // Must be taken before the loop below moves the lines out of the items.
    const int oldHeight = heightForWidth(std::max(1, width()));
    for (auto &item : _items) {
        before.push_back(item->formula ? static_cast<const void *>(item->formula) : item->line.get());
        if (item->formula)
            spareFormulas.insert(item->block.text, item->formula);
        else
            spareLines.emplace(lineKey(item->block), std::move(item->line));
    }
    std::vector<std::unique_ptr<Item>> items;
    const TextStyle lineStyle = _style ? *_style : math_text::readingStyle();
    for (const Block &b : blocks(text)) {
        auto item = std::make_unique<Item>();
        item->block = b;
        if (b.kind == Block::display) {
            auto it = spareFormulas.find(b.text);
            if (it != spareFormulas.end()) {
                item->formula = *it;
                // Taken out of the spares, so two equal blocks never share one view and the
                // formulas left over are those to delete.
                spareFormulas.erase(it);
            } else {
                item->formula = new Formula(b.text, true, _style, this);
                item->formula->show();
            }
        } else if (auto it = spareLines.find(lineKey(b)); it != spareLines.end()) {
            item->line = std::move(it->second);
            spareLines.erase(it);
        } else {
            // Headings keep their own style even when the view was given one.
            const TextStyle &s = b.kind == Block::heading ? math_text::headingStyle() : lineStyle;
            item->line = std::make_unique<MathLine>(math_text::splitLine(b.text, s, Formula::textScale), s,
                                                    b.kind == Block::bullet);
        }
        items.push_back(std::move(item));
    }
    // Deleted only after the new formulas exist, so no new one can have the address of an old one.
    // The old lines live until the function ends, which keeps the pointer comparison below just as
    // reliable.
    for (Formula *f : std::as_const(spareFormulas))
        delete f;
    _items = std::move(items);
    arrange();
    const int newHeight = heightForWidth(std::max(1, width()));
    // Repaint from the first block that changed or moved.
    std::size_t first = 0;
    while (first < _items.size() && first < before.size() && first < oldTops.size() &&
           _tops[first] == oldTops[first] &&
           before[first] == (_items[first]->formula ? static_cast<const void *>(_items[first]->formula)
                                                    : _items[first]->line.get()))
        ++first;
    if (first < std::max(_items.size(), before.size())) {
        // When only blocks at the end were removed, the first difference lies past the new tops,
        // so the old top is used. The larger of both heights then clears what the removed blocks
        // had painted.
        const int top = first < _tops.size() ? _tops[first] : (first < oldTops.size() ? oldTops[first] : 0);
        update(QRect(0, top, width(), std::max(oldHeight, newHeight) - top + 1));
    }
    if (newHeight != oldHeight)
        updateGeometry();
}

QList<const MathLine *> MathMarkdown::lines() const
{
    QList<const MathLine *> out;
    for (const auto &item : _items)
        if (item->line)
            out.append(item->line.get());
    return out;
}

QList<Formula *> MathMarkdown::displayFormulas() const
{
    QList<Formula *> out;
    for (const auto &item : _items)
        if (item->formula)
            out.append(item->formula);
    return out;
}

QRect MathMarkdown::blockRect(int index) const
{
    if (index < 0 || index >= int(_items.size()) || index >= int(_tops.size()))
        return QRect();
    const Item &item = *_items[std::size_t(index)];
    // A line's rectangle leaves out the 4 px after it, while a formula's height includes its own
    // margins.
    const int h = item.formula ? item.formula->sizeHint().height()
                               : int(std::ceil(item.line->heightForWidth(std::max(1, width()))));
    return QRect(0, _tops[std::size_t(index)], width(), h);
}

int MathMarkdown::heightForWidth(int width) const
{
    qreal y = 0;
    for (const auto &item : _items) {
        if (item->formula)
            y += item->formula->sizeHint().height();
        else
            y += std::ceil(item->line->heightForWidth(std::max(1, width))) + 4;
    }
    return int(std::ceil(y));
}

QSize MathMarkdown::sizeHint() const
{
    qreal w = 0;
    for (const auto &item : _items)
        w = std::max<qreal>(w, item->formula ? item->formula->sizeHint().width() : item->line->naturalWidth());
    // The width at which no line has to wrap, and at least 1 for an empty text.
    const int width = std::max(1, int(std::ceil(w)));
    return QSize(width, heightForWidth(width));
}

// Lines wrap and wide formulas scroll, so a layout may make the view as small as it likes.
QSize MathMarkdown::minimumSizeHint() const { return QSize(0, 0); }

void MathMarkdown::arrange()
{
    _tops.clear();
    const int w = std::max(1, width());
    int y = 0;
    for (const auto &item : _items) {
        _tops.push_back(y);
        if (item->formula) {
            const int h = item->formula->sizeHint().height();
            // Full width, so that the formula's own resizeEvent() decides whether it needs a
            // strip. If its height changes through that, a layout request brings control back here
            // through event().
            item->formula->setGeometry(0, y, w, h);
            y += h;
        } else {
            y += int(std::ceil(item->line->heightForWidth(w))) + 4;
        }
    }
}

bool MathMarkdown::event(QEvent *e)
{
    // A display formula's strip grew or shrank (its scroll bar came or went).
    if (e->type() == QEvent::LayoutRequest) {
        // Blocks below the formula have moved, so the tops come first; then the parent layout
        // learns the new height and the lines are painted at their new places.
        arrange();
        updateGeometry();
        update();
    }
    return KitWidget::event(e);
}

void MathMarkdown::resizeEvent(QResizeEvent *e)
{
    KitWidget::resizeEvent(e);
    // Another width wraps the lines differently and so moves the tops.
    arrange();
}

void MathMarkdown::paintEvent(QPaintEvent *e)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor ink = colors().ink;
    const QRect dirty = e->rect();
    for (std::size_t i = 0; i < _items.size() && i < _tops.size(); ++i) {
        const Item &item = *_items[i];
        // Display formulas are child widgets and paint themselves.
        if (!item.line)
            continue;
        const qreal h = item.line->heightForWidth(width());
        // Lines wholly outside the area to repaint are skipped, so an edit near the end of a long
        // text does not redraw the lines above it.
        if (_tops[i] > dirty.bottom() || _tops[i] + h < dirty.top())
            continue;
        const QColor color = item.line->style().color.isValid() ? item.line->style().color : ink;
        item.line->paint(p, QPointF(0, _tops[i]), width(), color);
    }
}
