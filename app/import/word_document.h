#pragma once

#include "import/part_bytes.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <variant>
#include <vector>

// A Word document as the import reads it: page size, margins and a flat list
// of blocks in reading order. Lengths are points, colours ARGB. Immutable
// once read; pictures showing the same part share one reference to it.

// A run's text, held as UTF-8 for the whole import: the text of most
// documents takes half the memory it takes as UTF-16.
class DocText {
public:
    DocText() = default;
    DocText(const QString &text) : _utf8(text.toUtf8())
    {
        _utf8.squeeze(); // the conversion leaves room for three bytes a character
    }
    QString toString() const { return QString::fromUtf8(_utf8); }

private:
    QByteArray _utf8;
};

// One piece of text with one formatting. A tab is "\t", a line break "\n".
struct DocRun {
    DocText text;
    double size = 11;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    quint32 color = 0xFF1A1A1A;
    std::optional<quint32> highlight;
    QString family = QStringLiteral("Inter"); // "Inter", "serif" or "monospace"
    int script = 0;                           // 1 superscript, -1 subscript

    DocRun withText(QString newText) const
    {
        DocRun run = *this;
        run.text = std::move(newText);
        return run;
    }
};

// The texts of runs, concatenated.
inline QString textOf(const std::vector<DocRun> &runs)
{
    QString out;
    for (const DocRun &run : runs)
        out += run.text.toString();
    return out;
}

struct DocParagraph {
    std::vector<DocRun> runs;
    QString align = QStringLiteral("left"); // "left", "center", "right" or "justify"
    double spaceBefore = 0;
    double spaceAfter = 0;
    double indent = 0;
    double firstLine = 0; // negative for a hanging first line
    double lineFactor = 1.08;
    std::optional<QString> label; // list number or bullet
    int heading = 0;              // 1..9, 0 for body text
    double fontSize = 11;

    // The run texts, concatenated.
    QString text() const { return textOf(runs); }
};

struct DocCell {
    std::vector<DocParagraph> paragraphs; // empty for a cell continuing a vertical merge
    int span = 1;                         // grid columns covered, as the document says
    std::optional<quint32> shading;
};

struct DocTable {
    std::vector<double> columnWidths;       // 0 for a column without a width
    std::vector<std::vector<DocCell>> rows; // every row has at least one cell
};

struct DocImage {
    office::PartBytes bytes; // the picture file as stored in the package
    double width = 300;
    double height = 200;
};

struct DocPageBreak {};

// A page's size and margins in points.
struct DocPageSetup {
    double pageWidth = 612;
    double pageHeight = 792;
    std::array<double, 4> margins{72, 72, 72, 72}; // top, right, bottom, left
};

// The end of a section: the next section is laid out on its own page setup,
// from a new page unless it continues the page.
struct DocSectionBreak {
    bool newPage = true;
    DocPageSetup next;
};

using DocBlock = std::variant<DocParagraph, DocTable, DocImage, DocPageBreak, DocSectionBreak>;

// A block that puts something on a page: a table, a picture or a paragraph
// with visible text (page and section breaks and blank lines do not).
inline bool showsSomething(const DocBlock &block)
{
    if (std::holds_alternative<DocTable>(block) || std::holds_alternative<DocImage>(block))
        return true;
    const auto *p = std::get_if<DocParagraph>(&block);
    return p && !p->text().trimmed().isEmpty();
}

// The page setup is the first section's; later sections follow their breaks.
struct WordDocument {
    double pageWidth = 612;
    double pageHeight = 792;
    std::array<double, 4> margins{72, 72, 72, 72}; // top, right, bottom, left
    std::vector<DocBlock> blocks;
    // The reading stopped at its bounds: the document goes on past the blocks.
    bool cut = false;
};
