#include "math/math_text.h"

#include "math/tex_layout.h"
#include "ui/app_colors.h"
#include "ui/fonts.h"
#include "ui/text_block.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace math_text {

const QRegularExpression &displayExpression()
{
    static const QRegularExpression re(QStringLiteral("\\$\\$([\\s\\S]+?)\\$\\$"));
    return re;
}

const QRegularExpression &headingExpression()
{
    static const QRegularExpression re(QStringLiteral("^#{1,6}\\s+"));
    return re;
}

const QRegularExpression &inlineExpression()
{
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
    return TextStyle{f, lineHeight, QColor()};
}
} // namespace

const TextStyle &readingStyle()
{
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
        e.font.setFamily(AppType::code().font.family());
        e.font.setStyleHint(QFont::Monospace);
        return e;
    }();
    return s;
}

qreal formulaPixelSize(const TextStyle &base, qreal textScale)
{
    const int px = base.font.pixelSize();
    return (px > 0 ? px : 16) * 1.05 * textScale;
}

TextStyle fallbackStyle(const TextStyle &base)
{
    TextStyle s = base;
    s.font.setFamily(AppType::code().font.family());
    s.font.setStyleHint(QFont::Monospace);
    s.font.setWeight(base.font.weight());
    s.font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    return s;
}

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
        if (_layout->ok)
            return QSize(int(std::ceil(_layout->width)), int(std::ceil(_layout->height())));
        return QSize(int(std::ceil(_fallback.naturalWidth())), int(std::ceil(_fallback.heightForWidth(1e6))));
    }
    // The baseline from the top.
    qreal baseline() const { return _layout->ok ? _layout->ascent : 0; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColor color = _owner->_base.color.isValid() ? _owner->_base.color : colors().ink;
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

Formula::Formula(const QString &latex, bool display, std::optional<TextStyle> style, QWidget *parent)
    : KitWidget(parent), _latex(latex), _display(display), _style(std::move(style)),
      _base(_style ? *_style : math_text::readingStyle()), _pixelSize(math_text::formulaPixelSize(_base, textScale))
{
    setObjectName(QStringLiteral("formula"));
    auto *body = new FormulaBody(this, nullptr);
    _body = body;
    if (_display) {
        _strip = new QScrollArea(this);
        _strip->setFrameShape(QFrame::NoFrame);
        _strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        _strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _strip->setWidgetResizable(false);
        _strip->setAttribute(Qt::WA_TranslucentBackground);
        _strip->viewport()->setAutoFillBackground(false);
        _strip->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        _strip->setWidget(body);
        body->resize(body->sizeHint());
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(0, 4, 0, 4);
        l->setSpacing(0);
        l->addWidget(_strip);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        const int bar = _strip->horizontalScrollBar()->sizeHint().height();
        // Room for the scroll bar only when the formula is wider than the strip.
        connect(_strip->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
            const int h = _body->sizeHint().height() + (max > 0 ? bar : 0);
            if (_strip->height() != h) {
                _strip->setFixedHeight(h);
                updateGeometry();
            }
        });
        _strip->setFixedHeight(body->sizeHint().height());
    } else {
        body->setParent(this);
        body->move(0, 0);
        body->resize(body->sizeHint());
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
}

bool Formula::isTypeset() const { return static_cast<FormulaBody *>(_body)->typeset(); }
QString Formula::shownText() const { return static_cast<FormulaBody *>(_body)->fallbackText(); }

QSize Formula::sizeHint() const
{
    const QSize body = _body->sizeHint();
    if (_display)
        return QSize(body.width(), _strip->height() + 8);
    return body;
}

QSize Formula::minimumSizeHint() const
{
    if (_display)
        return QSize(0, sizeHint().height());
    return sizeHint();
}

void Formula::paintEvent(QPaintEvent *) {}

// ---------------------------------------------------------------- paragraph

MathParagraph::MathParagraph(QList<math_text::Run> runs, std::optional<TextStyle> style, QWidget *parent)
    : KitWidget(parent), _runs(std::move(runs)), _given(std::move(style)),
      _style(_given ? *_given : math_text::readingStyle()), _fallback(math_text::fallbackStyle(_style))
{
    setObjectName(QStringLiteral("math-line"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    measure();
}

QString MathParagraph::shownText() const
{
    QString out;
    for (const math_text::Run &r : _runs)
        out += r.kind == math_text::Run::formula ? QStringLiteral("⟨") + r.text + QStringLiteral("⟩") : r.text;
    return out;
}

void MathParagraph::measure()
{
    static const QRegularExpression words(QStringLiteral("(\\S*)(\\s*)"));
    const QFontMetricsF textMetrics(_style.font), codeMetrics(_fallback.font);
    for (int i = 0; i < _runs.size(); ++i) {
        const math_text::Run &r = _runs[i];
        if (r.kind == math_text::Run::formula) {
            _pieces.push_back(Piece{i, QString(), r.layout->width, 0, !_pieces.empty() && _pieces.back().trailing > 0});
            continue;
        }
        const QFontMetricsF &fm = r.kind == math_text::Run::plain ? textMetrics : codeMetrics;
        auto it = words.globalMatch(r.text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (m.capturedLength() == 0)
                break;
            const QString word = m.captured(1), blanks = m.captured(2);
            const qreal blankWidth = blanks.isEmpty() ? 0 : fm.horizontalAdvance(blanks);
            if (word.isEmpty()) {
                // Blanks that open a run belong to what stands before them.
                if (!_pieces.empty()) {
                    _pieces.back().width += blankWidth;
                    _pieces.back().trailing += blankWidth;
                }
                continue;
            }
            _pieces.push_back(Piece{i, word, fm.horizontalAdvance(word) + blankWidth, blankWidth,
                                    !_pieces.empty() && _pieces.back().trailing > 0});
        }
    }
}

void MathParagraph::place(qreal width) const
{
    if (width == _placedWidth)
        return;
    _placedWidth = width;
    _placed.clear();
    _lines.clear();
    const QFontMetricsF fm(_style.font);
    const qreal lineHeight = _style.lineHeight > 0 ? _style.lineHeight : fm.height();
    // Pieces without a break between them move to a new line together.
    std::vector<qreal> halfHeights; // per line: half the height around the text's middle
    int line = 0;
    qreal x = 0;
    halfHeights.push_back(lineHeight / 2);
    std::size_t i = 0;
    while (i < _pieces.size()) {
        std::size_t end = i + 1;
        qreal group = _pieces[i].width;
        while (end < _pieces.size() && !_pieces[end].breakBefore)
            group += _pieces[end++].width;
        group -= _pieces[end - 1].trailing;
        if (x > 0 && x + group > width) {
            ++line;
            x = 0;
            halfHeights.push_back(lineHeight / 2);
        }
        for (; i < end; ++i) {
            _placed.push_back(Placed{int(i), x, line});
            x += _pieces[i].width;
            const math_text::Run &r = _runs[_pieces[i].run];
            if (r.kind == math_text::Run::formula)
                halfHeights[line] = std::max(halfHeights[line], r.layout->height() / 2);
        }
    }
    qreal top = 0;
    for (qreal half : halfHeights) {
        const qreal h = 2 * half;
        const qreal mid = top + half;
        _lines.push_back(Line{top, mid + (fm.ascent() - fm.descent()) / 2, h});
        top += h;
    }
}

int MathParagraph::lineCountForWidth(int width) const
{
    place(width);
    return std::max<int>(1, int(_lines.size()));
}

int MathParagraph::heightForWidth(int width) const
{
    place(width);
    if (_lines.empty())
        return int(std::ceil(_style.lineHeight));
    return int(std::ceil(_lines.back().top + _lines.back().height));
}

QSize MathParagraph::sizeHint() const
{
    qreal w = 0;
    for (const Piece &p : _pieces)
        w += p.width;
    const int width = int(std::ceil(w));
    return QSize(width, heightForWidth(std::max(width, 1)));
}

QSize MathParagraph::minimumSizeHint() const { return QSize(0, heightForWidth(std::max(width(), 1))); }

void MathParagraph::paintEvent(QPaintEvent *)
{
    place(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor color = _style.color.isValid() ? _style.color : colors().ink;
    p.setPen(color);
    const QFontMetricsF fm(_style.font);
    for (const Placed &pl : _placed) {
        const Piece &piece = _pieces[pl.piece];
        const Line &line = _lines[pl.line];
        const math_text::Run &r = _runs[piece.run];
        if (r.kind == math_text::Run::formula) {
            const qreal mid = line.baseline - (fm.ascent() - fm.descent()) / 2;
            const qreal originY = mid - r.layout->height() / 2 + r.layout->ascent;
            r.layout->paint(p, QPointF(pl.x, originY), color);
            continue;
        }
        p.setFont(r.kind == math_text::Run::plain ? _style.font : _fallback.font);
        p.drawText(QPointF(pl.x, line.baseline), piece.text);
    }
}

// ---------------------------------------------------------------- markdown

QList<MathMarkdown::Block> MathMarkdown::blocks(const QString &text)
{
    QList<Block> out;
    auto addLines = [&out](const QString &chunk) {
        for (const QString &raw : chunk.split(QLatin1Char('\n'))) {
            if (raw.trimmed().isEmpty())
                continue;
            qsizetype start = 0;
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

MathMarkdown::MathMarkdown(const QString &text, std::optional<TextStyle> style, QWidget *parent)
    : KitWidget(parent), _text(text)
{
    setObjectName(QStringLiteral("math-markdown"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    const TextStyle lineStyle = style ? *style : math_text::readingStyle();
    for (const Block &b : blocks(text)) {
        if (b.kind == Block::display) {
            column->addWidget(new Formula(b.text, true, style));
            continue;
        }
        const TextStyle s = b.kind == Block::heading ? math_text::headingStyle() : lineStyle;
        auto *paragraph = new MathParagraph(math_text::splitLine(b.text, s, Formula::textScale), s);
        if (b.kind == Block::bullet) {
            auto *row = new QWidget;
            row->setObjectName(QStringLiteral("math-bullet"));
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(0);
            auto *dot = new MathParagraph({math_text::Run{math_text::Run::plain, QStringLiteral("•  "), nullptr}}, s);
            dot->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
            h->addWidget(dot, 0, Qt::AlignTop);
            h->addWidget(paragraph, 1);
            column->addWidget(row);
        } else {
            column->addWidget(paragraph);
        }
        column->addSpacing(4);
    }
}
