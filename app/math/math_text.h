#pragma once

#include "ui/app_type.h"
#include "ui/kit_widget.h"

#include <QList>
#include <QRegularExpression>
#include <QString>

#include <memory>
#include <optional>

class QScrollArea;
class QVBoxLayout;
namespace tex {
struct Layout;
}

// Plain text with LaTeX formulas between dollar signs and a few line marks:
// the views that show it, and the expressions and styles they share.
namespace math_text {

// "$$…$$" (across lines), a heading mark, and "$…$" not after a backslash.
const QRegularExpression &displayExpression();
const QRegularExpression &headingExpression();
const QRegularExpression &inlineExpression();

// The type styles of math text.
const TextStyle &readingStyle(); // Inter 17, line height 1.65
const TextStyle &headingStyle(); // Inter 17 semibold, 1.41
const TextStyle &editorStyle();  // 16, 1.5, in the monospace family

// The pixel size a formula is set at for a base style: 1.05 times the
// style's size (16 px when it has none), times the text scale factor.
qreal formulaPixelSize(const TextStyle &base, qreal textScale = 1);
// The style of a formula shown as its text: the base style in monospace.
TextStyle fallbackStyle(const TextStyle &base);

// One piece of a line: plain text, or an inline formula (typeset, or its
// raw text between "$" when it does not parse).
struct Run {
    enum Kind { plain, formula, fallback } kind = plain;
    QString text; // plain text; the formula's LaTeX; the "$…$" shown
    std::shared_ptr<const tex::Layout> layout;
};
// The runs of one line's text (after its marks are removed).
QList<Run> splitLine(const QString &line, const TextStyle &style, qreal textScale = 1);

} // namespace math_text

// One formula: typeset in display or text style; a formula that does not
// parse shows as its text between "$$" or "$" in monospace. A display
// formula sits in a horizontally scrolling strip with 4 px above and below.
class Formula : public KitWidget {
    Q_OBJECT
public:
    Formula(const QString &latex, bool display, std::optional<TextStyle> style = std::nullopt,
            QWidget *parent = nullptr);

    const QString &latex() const { return _latex; }
    bool isDisplay() const { return _display; }
    // Typeset (false: shown as its text).
    bool isTypeset() const;
    QString shownText() const; // the fallback text, empty when typeset
    const TextStyle &baseStyle() const { return _base; }
    qreal pixelSize() const { return _pixelSize; }
    // The scrolling strip of a display formula, made when it first does not fit.
    QScrollArea *strip() const { return _strip; }

    // The text scale factor of the platform (1 here; kept as a parameter).
    static constexpr qreal textScale = 1;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *e) override;
    void themeChanged() override { update(); }

private:
    void makeStrip();

    QString _latex;
    bool _display;
    std::optional<TextStyle> _style;
    TextStyle _base;
    qreal _pixelSize;
    QWidget *_body = nullptr;
    QScrollArea *_strip = nullptr;
    friend class FormulaBody;
};

// A paragraph of text runs and inline formulas, wrapped together with the
// style's line height; formulas are centred on the text. Lines grow where a
// formula is taller than the line. A bullet paragraph has "•  " before it
// and wraps in the width that leaves.
class MathLine {
public:
    MathLine(QList<math_text::Run> runs, const TextStyle &style, bool bullet = false);

    const QList<math_text::Run> &runs() const { return _runs; }
    const TextStyle &style() const { return _style; }
    bool isBullet() const { return _bullet; }
    // The text as shown, with each typeset formula as "⟨latex⟩".
    QString shownText() const;
    int lineCountForWidth(qreal width) const;
    qreal heightForWidth(qreal width) const;
    qreal naturalWidth() const;
    void paint(QPainter &p, const QPointF &topLeft, qreal width, const QColor &color) const;

private:
    struct Piece {
        int run;
        QString text;   // a word (text and fallback runs); its width counts its trailing blanks
        qreal width;
        qreal trailing; // width of the trailing blanks
        bool breakBefore;
    };
    struct Placed {
        int piece;
        qreal x;
        int line;
    };
    struct Row {
        qreal top, baseline, height;
    };
    void measure();
    void place(qreal width) const;

    QList<math_text::Run> _runs;
    TextStyle _style, _fallback;
    bool _bullet;
    qreal _indent = 0;
    std::vector<Piece> _pieces;
    mutable qreal _placedWidth = -1;
    mutable std::vector<Placed> _placed;
    mutable std::vector<Row> _rows;
};

// A math text as a column of blocks: lines (headings, bullets, text with
// inline formulas), each followed by 4 px, and display formulas. The lines
// are painted by the view itself; display formulas are Formula views.
class MathMarkdown : public KitWidget {
    Q_OBJECT
public:
    MathMarkdown(const QString &text, std::optional<TextStyle> style = std::nullopt, QWidget *parent = nullptr);
    ~MathMarkdown() override;

    const QString &text() const { return _text; }
    // Shows another text; display formulas that stay keep their views.
    void setText(const QString &text);

    // What a text reads as, block by block (for tests and the views).
    struct Block {
        enum Kind { line, heading, bullet, display } kind = line;
        QString text; // the line after its marks are removed; the display formula
    };
    static QList<Block> blocks(const QString &text);

    // The lines shown (not the display formulas), in order.
    QList<const MathLine *> lines() const;
    QList<Formula *> displayFormulas() const;
    // Where a block stands (lines and display formulas in order).
    QRect blockRect(int index) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *e) override;
    void themeChanged() override { update(); }

private:
    struct Item;
    void arrange();

    QString _text;
    std::optional<TextStyle> _style;
    std::vector<std::unique_ptr<Item>> _items;
    std::vector<int> _tops;
};
