#include "import/word_paginator.h"

#include "import/page_png.h"
#include "import/drawn_picture.h"
#include "import/text_lines.h"
#include "text_font.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFont>
#include <QFutureInterface>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPromise>
#include <QStringList>
#include <QTextLayout>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace docx {

namespace {

using text_lines::dotsPerMeter72;
using text_lines::layOutLines;
using text_lines::metricsDevice;
using text_lines::Span;
using text_lines::TextBlock;

constexpr quint32 borderColor = 0xFFB0B0B0;
constexpr quint32 undecodableColor = 0xFFF1F1F1;

QString expanded(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\t'), QLatin1String("    "));
    return out;
}

QFont fontFor(const QString &family, double pixels, bool bold, bool italic, const QPaintDevice *device)
{
    QFont font = text_font::forFamily(family, std::max(pixels, 0.5), device);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    return font;
}

Qt::Alignment alignmentOf(const QString &align)
{
    if (align == QLatin1String("center"))
        return Qt::AlignHCenter;
    if (align == QLatin1String("right"))
        return Qt::AlignRight;
    if (align == QLatin1String("justify"))
        return Qt::AlignJustify;
    return Qt::AlignLeft;
}

// The runs before and after a character count of their tab-expanded texts.
std::pair<std::vector<DocRun>, std::vector<DocRun>> split(const std::vector<DocRun> &runs, int n)
{
    std::vector<DocRun> head, tail;
    int c = n;
    for (const DocRun &run : runs) {
        if (c <= 0) {
            tail.push_back(run);
            continue;
        }
        const QString text = expanded(run.text.toString());
        if (text.size() <= c) {
            head.push_back(run);
            c -= int(text.size());
            continue;
        }
        head.push_back(run.withText(text.left(c)));
        tail.push_back(run.withText(text.mid(c)));
        c = 0;
    }
    return {std::move(head), std::move(tail)};
}

// Column widths of a table without materialising a huge column count: either
// the grid's own widths or `count` equal ones.
struct Columns {
    std::vector<double> explicitWidths; // prefix sums are taken from these when present
    std::vector<double> prefix;
    qint64 count = 0;
    double equal = 0;
    double factor = 1;

    // The width of `span` columns from `index`, fewer when the columns run out.
    double widthOf(qint64 index, qint64 span) const
    {
        if (span <= 0 || index < 0)
            return 0;
        if (!explicitWidths.empty()) {
            const qint64 n = qint64(explicitWidths.size());
            if (index >= n)
                return 0;
            const qint64 end = std::min(n, index + span);
            return (prefix[size_t(end)] - prefix[size_t(index)]) * factor;
        }
        if (index >= count)
            return 0;
        return double(std::min(count - index, span)) * equal * factor;
    }
};

class Paginator {
public:
    Paginator(const WordDocument &document, const std::function<void(RenderedDocPage)> &onPage, double width,
              std::optional<int> limit, int bandRows, const PageFiles &files = {})
        : _document(document), _onPage(onPage), _files(files), _limit(limit), _bandRows(std::max(bandRows, 1)),
          _device(metricsDevice())
    {
        _width = width;
        setUp(DocPageSetup{document.pageWidth, document.pageHeight, document.margins});
        for (const DocBlock &block : document.blocks)
            if (const auto *image = std::get_if<DocImage>(&block))
                ++_pictureUses[image->bytes.key()];
    }

    Paginated run()
    {
        const std::vector<DocBlock> &blocks = _document.blocks;
        size_t next = 0;
        while (next < blocks.size() && !_stopped) {
            const DocBlock &block = blocks[next++];
            if (const auto *p = std::get_if<DocParagraph>(&block))
                placeParagraph(*p);
            else if (const auto *image = std::get_if<DocImage>(&block))
                placeImage(*image);
            else if (const auto *table = std::get_if<DocTable>(&block))
                placeTable(*table);
            else if (const auto *section = std::get_if<DocSectionBreak>(&block))
                startSection(*section);
            else if (hasContent())
                finishPage();
        }
        if (!_stopped && (hasContent() || _pages == 0))
            finishPage();
        _pictures.clear();
        _bytes.clear();
        const bool more = _leftOver || std::any_of(blocks.begin() + qsizetype(next), blocks.end(), showsSomething);
        // A document whose reading stopped at its bounds is cut too, unless
        // the caller's limit ended the layout first.
        return Paginated{_pages, (_capped && more) || (_document.cut && (!_stopped || _capped))};
    }

private:
    struct Picture {
        // Null when undecodable. Shared by the page's drawing steps that show
        // it: a large picture's rows are read as the bands reach them.
        std::shared_ptr<drawn_picture::Picture> picture;
        QSize readAt;
    };

    bool hasContent() const { return _hasContent; }

    // The page geometry at the image width; y goes to the top.
    void setUp(const DocPageSetup &page)
    {
        _scale = _width / page.pageWidth;
        _pageHeight = std::round(page.pageHeight * _scale);
        _top = page.margins[0] * _scale;
        _rightEdge = _width - page.margins[1] * _scale;
        _bottom = _pageHeight - page.margins[2] * _scale;
        _left = page.margins[3] * _scale;
        _contentWidth = _rightEdge - _left;
        _y = _top;
    }

    // A new section: its page from the next page on (from this one while it
    // is still empty), which it starts unless it continues the page.
    void startSection(const DocSectionBreak &section)
    {
        if (section.newPage && hasContent())
            finishPage();
        if (hasContent())
            _nextPage = section.next;
        else
            setUp(section.next);
    }

    // Keeps a step of drawing for the page being laid out; `reach` holds
    // every pixel it may touch.
    void paint(const QRectF &reach, std::function<void(QPainter &)> step)
    {
        _steps.push_back(Step{reach, std::move(step)});
    }

    // The page's steps that meet one band of rows. The page is drawn a band
    // at a time, each band handed to the PNG writer as soon as it is drawn:
    // the whole page is never in memory as pixels. Every band starts from
    // the same painter state, and a step is drawn in every band its reach
    // meets, so a band's pixels are those the whole page drawn at once would
    // have.
    void drawArea(QPainter &painter, const QRectF &area) const
    {
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        painter.setPen(Qt::black);
        for (const Step &step : _steps) {
            if (!step.reach.intersects(area))
                continue;
            painter.save();
            step.paint(painter);
            painter.restore();
        }
    }

    QSize pageSize() const { return QSize(int(std::round(_width)), int(_pageHeight)); }

    // The page as a PNG file in memory.
    QByteArray drawPage()
    {
        return page_png::drawInBands(pageSize(), _bandRows, dotsPerMeter72,
                                     [this](QPainter &painter, const QRectF &area) { drawArea(painter, area); });
    }

    // The page's PNG written into a device as it is drawn.
    bool drawPage(QIODevice &out)
    {
        return page_png::drawInBands(out, pageSize(), _bandRows, dotsPerMeter72,
                                     [this](QPainter &painter, const QRectF &area) { drawArea(painter, area); });
    }

    QTextCharFormat formatOf(const DocRun &run, int heading) const
    {
        QTextCharFormat format;
        const double size = run.size * _scale * (run.script != 0 ? 0.7 : 1.0);
        QFont font = fontFor(run.family, size, run.bold || heading > 0, run.italic, &_device);
        font.setUnderline(run.underline);
        font.setStrikeOut(run.strike);
        format.setFont(font, QTextCharFormat::FontPropertiesAll);
        format.setForeground(QColor::fromRgba(run.color));
        if (run.highlight)
            format.setBackground(QColor::fromRgba(*run.highlight));
        return format;
    }

    // The rich text of a paragraph or a part of one, laid out to a width.
    TextBlock paragraphPainter(const DocParagraph &p, const std::vector<DocRun> &runs, double maxWidth,
                               bool first) const
    {
        TextBlock block;
        QString text;
        QList<QTextLayout::FormatRange> formats;
        std::vector<Span> spans;
        QFont base;
        if (runs.empty()) {
            text = QStringLiteral(" ");
            const double size = p.fontSize * _scale;
            base = fontFor(QStringLiteral("Inter"), size, false, false, &_device);
            spans.push_back(Span{0, 1, p.lineFactor * 1.2 * size});
        } else {
            for (const DocRun &run : runs) {
                QString piece = expanded(run.text.toString());
                piece.replace(QLatin1Char('\n'), QChar::LineSeparator);
                QTextLayout::FormatRange range;
                range.start = int(text.size());
                range.length = int(piece.size());
                range.format = formatOf(run, p.heading);
                const double size = run.size * _scale * (run.script != 0 ? 0.7 : 1.0);
                spans.push_back(Span{range.start, range.start + range.length, p.lineFactor * 1.2 * size});
                formats.append(range);
                text += piece;
            }
            base = formats.front().format.font();
        }
        block.layout = std::make_unique<QTextLayout>(text, base, &_device);
        QTextOption option(alignmentOf(p.align));
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(Qt::LeftToRight);
        option.setUseDesignMetrics(true);
        block.layout->setTextOption(option);
        block.layout->setFormats(formats);
        block.layout->setCacheEnabled(true);
        const double width = std::max(maxWidth, 20.0);
        const double firstIndent = first && p.firstLine > 0 ? p.firstLine * _scale : 0;
        layOutLines(block, spans, width, firstIndent);
        return block;
    }

    // The paragraph's list label as the label font draws it.
    std::optional<QString> labelOf(const DocParagraph &p) const
    {
        if (!p.label)
            return std::nullopt;
        return text_lines::drawableLabel(*p.label, fontFor(QStringLiteral("Inter"), 12, false, false, &_device));
    }

    void drawLabel(const DocParagraph &p, const QString &label, const DocRun &firstRun, QPointF at)
    {
        const double size = firstRun.size * _scale;
        TextBlock block;
        block.layout = std::make_unique<QTextLayout>(label, fontFor(QStringLiteral("Inter"), size, false, false, &_device),
                                                     &_device);
        QTextLayout::FormatRange range{0, int(label.size()), {}};
        range.format.setForeground(QColor::fromRgba(firstRun.color));
        block.layout->setFormats({range});
        layOutLines(block, {Span{0, int(label.size()), p.lineFactor * 1.2 * size}}, 1e6, 0);
        draw(std::move(block), at);
    }

    // Keeps the laid-out text to be drawn at `at` when the page is drawn.
    void draw(TextBlock block, QPointF at, std::optional<QRectF> clip = std::nullopt)
    {
        // Glyphs may stand out of their line's box (tight line spacing, tall
        // or slanted letters), never by more than a line's full height.
        double overhang = 4;
        for (int i = 0; i < block.layout->lineCount(); ++i) {
            const QTextLine line = block.layout->lineAt(i);
            overhang = std::max(overhang, line.ascent() + line.descent() + line.leading() + 4);
        }
        QRectF reach = block.layout->boundingRect().translated(at).adjusted(-overhang, -overhang, overhang, overhang);
        if (clip)
            reach = reach.intersected(clip->adjusted(-2, -2, 2, 2));
        auto layout = std::shared_ptr<QTextLayout>(std::move(block.layout));
        paint(reach, [layout, at, clip](QPainter &painter) {
            if (clip)
                painter.setClipRect(*clip);
            layout->draw(&painter, at);
        });
        _hasContent = true;
    }

    void addLine(const QString &line) { _pageText.append(line); }

    void placeParagraph(const DocParagraph &p)
    {
        const double indent = p.indent * _scale;
        const double textX = _left + indent;
        const double maxWidth = _contentWidth - indent;
        const double labelX = _left + std::max(0.0, p.indent + p.firstLine) * _scale;
        double before = p.spaceBefore * _scale;
        const double keep = p.heading >= 1 ? 4 * p.fontSize * _scale : 0;
        std::vector<DocRun> runs = p.runs;
        const std::optional<QString> label = labelOf(p);
        bool first = true;
        const QRectF pageClip(0, _top, _rightEdge, _bottom - _top);

        auto drawAllClipped = [&] {
            TextBlock all = paragraphPainter(p, runs, maxWidth, first);
            draw(std::move(all), QPointF(textX, _y), pageClip);
            addLine(textOf(runs));
            finishPage();
        };

        while (!_stopped) {
            if (hasContent() && _y + before + keep > _bottom) {
                finishPage();
                before = 0;
                continue;
            }
            if (!hasContent())
                before = 0;
            TextBlock block = paragraphPainter(p, runs, maxWidth, first);
            const double room = _bottom - _y - before;
            if (block.height <= room || (!hasContent() && runs.empty())) {
                const double height = block.height;
                draw(std::move(block), QPointF(textX, _y + before));
                QString line;
                if (first && label) {
                    if (!runs.empty())
                        drawLabel(p, *label, runs.front(), QPointF(labelX, _y + before));
                    line = *label + QLatin1Char(' ');
                }
                addLine(line + textOf(runs));
                _y += before + height + p.spaceAfter * _scale;
                return;
            }
            size_t fitting = 0;
            double used = 0;
            while (fitting < block.lineHeights.size() && used + block.lineHeights[fitting] <= room)
                used += block.lineHeights[fitting++];
            // The runs of the lines that fit, and the rest (nothing when no line fits).
            std::vector<DocRun> head, tail;
            if (fitting > 0)
                std::tie(head, tail) = split(runs, std::max(block.lineStarts[fitting], 1));
            block = {};
            if (tail.empty()) {
                if (hasContent()) {
                    finishPage();
                    before = 0;
                    continue;
                }
                // A line taller than the page: drawn cut at the bottom margin.
                drawAllClipped();
                return;
            }
            TextBlock part = paragraphPainter(p, head, maxWidth, first);
            draw(std::move(part), QPointF(textX, _y + before));
            if (first && label)
                drawLabel(p, *label, runs.front(), QPointF(labelX, _y + before));
            addLine(textOf(head));
            finishPage();
            first = false;
            runs = std::move(tail);
            before = 0;
        }
        if (!textOf(runs).trimmed().isEmpty())
            _leftOver = true;
    }

    // The size a picture is read at when it is shown whole: its own, or
    // fitted to the content area when larger (no picture is drawn larger).
    // Invalid when the file gives none.
    QSize wholeSize(const QByteArray &bytes) const
    {
        QByteArray data = bytes;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        return fitToContent(reader.size());
    }

    QSize fitToContent(QSize size) const
    {
        const QSizeF box(std::max(_contentWidth, 1.0), std::max(_bottom - _top, 1.0));
        if (size.isValid() && (size.width() > box.width() || size.height() > box.height()))
            return QSizeF(size).scaled(box, Qt::KeepAspectRatio).toSize().expandedTo(QSize(1, 1));
        return size;
    }

    // The picture read at `size` (see wholeSize), kept while other uses of
    // the same picture follow at that size.
    const Picture &decode(const void *key, const QByteArray &bytes, QSize size)
    {
        auto found = _pictures.find(key);
        if (found != _pictures.end() && found->readAt == size)
            return *found;
        Picture picture;
        picture.readAt = size;
        QByteArray data = bytes;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        picture.picture = std::make_shared<drawn_picture::Picture>(reader, bytes, size);
        return *_pictures.insert(key, picture);
    }

    void placeImage(const DocImage &image)
    {
        double w = std::max(image.width * _scale, 0.0);
        double h = std::max(image.height * _scale, 0.0);
        const double contentWidth = std::max(_contentWidth, 0.0);
        const double contentHeight = std::max(_bottom - _top, 0.0);
        if (w > contentWidth) {
            h = w > 0 ? h * contentWidth / w : 0;
            w = contentWidth;
        }
        if (h > contentHeight) {
            w = h > 0 ? w * contentHeight / h : 0;
            h = contentHeight;
        }
        if (_y + h > _bottom && hasContent())
            finishPage();
        // The picture is read at the size it is drawn at when that is smaller
        // than its own: the page raster is the most of it anyone sees.
        const QRectF rect(_left + (contentWidth - w) / 2, _y, w, h);
        const void *key = image.bytes.key();
        auto held = _bytes.constFind(key);
        if (held == _bytes.constEnd())
            held = _bytes.insert(key, image.bytes.read());
        const QByteArray bytes = *held;
        const QSize whole = wholeSize(bytes);
        const QSizeF fitted = whole.isValid() ? QSizeF(whole).scaled(rect.size(), Qt::KeepAspectRatio) : QSizeF();
        const Picture picture = decode(key, bytes, drawn_picture::readSize(whole, fitted));
        if (--_pictureUses[key] <= 0) {
            _pictures.remove(key);
            _pictureUses.remove(key);
            _bytes.remove(key);
        }
        if (_stopped) {
            _leftOver = true;
            return;
        }
        _pictureFlag = true;
        const QRectF reach = rect.adjusted(-2, -2, 2, 2);
        if (picture.picture->isNull()) {
            paint(reach, [rect](QPainter &painter) { painter.fillRect(rect, QColor::fromRgba(undecodableColor)); });
        } else {
            const QSizeF shown = fitted.isValid() ? fitted : QSizeF(picture.picture->size()).scaled(rect.size(), Qt::KeepAspectRatio);
            const QRectF target(rect.center() - QPointF(shown.width() / 2, shown.height() / 2), shown);
            paint(reach, [target, shared = picture.picture](QPainter &painter) { shared->draw(painter, target); });
        }
        _hasContent = true;
        _y += h + 8 * _scale;
    }

    void placeTable(const DocTable &table)
    {
        qint64 columns = 0;
        for (const auto &row : table.rows) {
            qint64 sum = 0;
            for (const DocCell &cell : row)
                sum += cell.span;
            columns = std::max(columns, sum);
        }
        Columns grid;
        double total = 0;
        if (!table.columnWidths.empty() && qint64(table.columnWidths.size()) >= columns) {
            grid.prefix.push_back(0);
            for (double w : table.columnWidths) {
                grid.explicitWidths.push_back(w * _scale);
                grid.prefix.push_back(grid.prefix.back() + w * _scale);
            }
            total = grid.prefix.back();
        } else {
            grid.count = std::max<qint64>(columns, 1);
            grid.equal = _contentWidth / double(grid.count);
            total = grid.equal * double(grid.count);
        }
        if (total <= 0)
            grid.factor = _contentWidth;
        else if (total > _contentWidth)
            grid.factor = _contentWidth / total;

        const double padding = 5 * _scale;
        QPen border(QColor::fromRgba(borderColor));
        border.setWidthF(std::max(0.75 * _scale, 1.0));

        for (const auto &row : table.rows) {
            if (_stopped) {
                _leftOver = true;
                return;
            }
            struct Placed {
                double x, width;
                const DocCell *cell;
                std::vector<std::pair<TextBlock, double>> paragraphs;
            };
            std::vector<Placed> cells;
            double x = _left;
            qint64 column = 0;
            double rowHeight = 0;
            for (const DocCell &cell : row) {
                double width = grid.widthOf(column, cell.span);
                if (width <= 0)
                    width = 40 * _scale;
                Placed placed{x, width, &cell, {}};
                x += width;
                column += std::max(cell.span, 0);
                double offset = padding;
                for (const DocParagraph &p : cell.paragraphs) {
                    TextBlock block = paragraphPainter(p, p.runs, width - 2 * padding, true);
                    const double top = offset + p.spaceBefore * _scale / 2;
                    offset += p.spaceBefore * _scale / 2 + block.height + p.spaceAfter * _scale / 2;
                    placed.paragraphs.emplace_back(std::move(block), top);
                }
                rowHeight = std::max(rowHeight, offset + padding);
                cells.push_back(std::move(placed));
            }
            rowHeight = std::min(rowHeight, _bottom - _top);
            if (_y + rowHeight > _bottom && hasContent()) {
                finishPage();
                if (_stopped) {
                    _leftOver = true;
                    return;
                }
            }
            QStringList texts;
            for (Placed &placed : cells) {
                const QRectF rect(placed.x, _y, placed.width, rowHeight);
                const double edge = border.widthF() + 2;
                const QRectF reach = rect.adjusted(-edge, -edge, edge, edge);
                if (placed.cell->shading)
                    paint(reach, [rect, colour = *placed.cell->shading](QPainter &painter) {
                        painter.fillRect(rect, QColor::fromRgba(colour));
                    });
                for (auto &[block, offset] : placed.paragraphs)
                    draw(std::move(block), QPointF(placed.x + padding, _y + offset), rect);
                paint(reach, [rect, border](QPainter &painter) {
                    painter.setPen(border);
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRect(rect);
                });
                QStringList paragraphs;
                for (const DocParagraph &p : placed.cell->paragraphs)
                    paragraphs.append(p.text());
                texts.append(paragraphs.join(QLatin1Char(' ')));
            }
            _hasContent = true;
            addLine(texts.join(QStringLiteral(" | ")));
            _y += rowHeight;
        }
        _y += 8 * _scale;
    }

    void finishPage()
    {
        if (_stopped)
            return;
        RenderedDocPage page;
        if (_files) {
            page.file = _files(_pages, [this](QIODevice &out) { return drawPage(out); });
        } else {
            page.png = drawPage();
        }
        _steps.clear();
        page.text = _pageText.join(QLatin1Char('\n')).trimmed();
        page.hasImage = _pictureFlag;
        _pageText.clear();
        _pictureFlag = false;
        _hasContent = false;
        _y = _top;
        if (_nextPage) {
            setUp(*_nextPage);
            _nextPage.reset();
        }
        _onPage(std::move(page));
        ++_pages;
        if (_limit && _pages >= *_limit)
            _stopped = true;
        else if (_pages >= maxPages)
            _stopped = _capped = true;
    }

    const WordDocument &_document;
    const std::function<void(RenderedDocPage)> &_onPage;
    const PageFiles &_files;
    std::optional<int> _limit;
    int _bandRows;
    QImage _device;
    double _width = 0, _scale = 1, _pageHeight = 0, _top = 0, _rightEdge = 0, _bottom = 0, _left = 0;
    double _contentWidth = 0, _y = 0;
    std::optional<DocPageSetup> _nextPage; // a continuous section's page, from the next page on
    struct Step {
        QRectF reach;
        std::function<void(QPainter &)> paint;
    };
    std::vector<Step> _steps; // what the page being laid out shows
    bool _hasContent = false;
    QStringList _pageText;
    bool _pictureFlag = false;
    int _pages = 0;
    bool _stopped = false;
    bool _capped = false;   // stopped by the page cap rather than the caller's limit
    bool _leftOver = false; // the block being placed when it stopped had more to show
    // Keyed by the part's reference, which the reader shares among the
    // pictures of one part: each part is read once while uses of it remain.
    QHash<const void *, Picture> _pictures;
    QHash<const void *, QByteArray> _bytes;
    QHash<const void *, int> _pictureUses;
};

} // namespace

Paginated paginate(const WordDocument &document, const std::function<void(RenderedDocPage)> &onPage, double width,
                   std::optional<int> limit, const PageFiles &files)
{
    Paginator paginator(document, onPage, width, limit, page_png::bandRows, files);
    return paginator.run();
}

Paginated _paginateInBands(const WordDocument &document, const std::function<void(RenderedDocPage)> &onPage,
                           double width, int rows)
{
    Paginator paginator(document, onPage, width, std::nullopt, rows);
    return paginator.run();
}

// ---- on a worker ------------------------------------------------------------------

namespace {

// What the worker hands to the calling thread: a page, the end with the page
// count, or the error that ended the run.
struct Handed {
    std::optional<RenderedDocPage> page;
    Paginated done;
    std::exception_ptr error;
};

struct Stop {};

// Set when the application ends: a worker still holding a page stops waiting.
std::atomic<bool> quitting{false};

// The worker waits in deliver() until the caller has answered each page.
class Handoff {
public:
    // A future for the next thing the worker hands over. Armed by the caller
    // before the worker can hand anything over.
    QFuture<Handed> arm()
    {
        std::lock_guard lock(_mutex);
        _promise = std::make_unique<QPromise<Handed>>();
        _promise->start();
        return _promise->future();
    }

    void deliver(RenderedDocPage page)
    {
        std::unique_lock lock(_mutex);
        hand(Handed{std::move(page), {}, nullptr});
        while (!_answered.wait_for(lock, std::chrono::milliseconds(100), [&] { return _answer.has_value(); }))
            if (quitting)
                throw Stop{};
        const bool go = *_answer;
        _answer.reset();
        if (!go)
            throw Stop{};
    }

    void finish(Handed last)
    {
        std::lock_guard lock(_mutex);
        hand(std::move(last));
    }

    void answer(bool go)
    {
        {
            std::lock_guard lock(_mutex);
            _answer = go;
        }
        _answered.notify_one();
    }

private:
    void hand(Handed handed)
    {
        std::unique_ptr<QPromise<Handed>> promise = std::move(_promise);
        promise->addResult(std::move(handed));
        promise->finish();
    }

    std::mutex _mutex;
    std::condition_variable _answered;
    std::unique_ptr<QPromise<Handed>> _promise;
    std::optional<bool> _answer;
};

} // namespace

// Its own thread, so that a page held for the caller never starves the
// shared pool that the caller's own work may need. Made on the caller's
// thread; it goes before the application object does, while the font
// system that its thread used is still there.
QThreadPool *renderPool()
{
    static QThreadPool *pool = nullptr;
    if (!pool) {
        quitting = false;
        pool = new QThreadPool;
        pool->setMaxThreadCount(1);
        qAddPostRoutine([] {
            quitting = true;
            delete pool;
            pool = nullptr;
        });
    }
    return pool;
}

QCoro::Task<Paginated> renderWordDocument(std::shared_ptr<const WordDocument> document, PageCallback onPage, double width,
                                    std::optional<int> limit, PageFiles files)
{
    auto handoff = std::make_shared<Handoff>();
    QFuture<Handed> next = handoff->arm();
    QFuture<void> worker = QtConcurrent::run(renderPool(), [document, handoff, width, limit, files] {
        try {
            const Paginated done = paginate(
                *document, [&](RenderedDocPage page) { handoff->deliver(std::move(page)); }, width, limit, files);
            handoff->finish(Handed{std::nullopt, done, nullptr});
        } catch (const Stop &) {
            // The reader asked to stop: nothing more is handed over.
        } catch (...) {
            handoff->finish(Handed{std::nullopt, {}, std::current_exception()});
        }
    });

    Paginated done;
    std::exception_ptr error;
    for (;;) {
        Handed handed = co_await next;
        if (!handed.page) {
            done = handed.done;
            error = handed.error;
            break;
        }
        RenderedDocPage page = std::move(*handed.page);
        try {
            co_await onPage(page);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            handoff->answer(false);
            break;
        }
        next = handoff->arm();
        handoff->answer(true);
    }
    co_await worker;
    if (error)
        std::rethrow_exception(error);
    co_return done;
}

} // namespace docx
