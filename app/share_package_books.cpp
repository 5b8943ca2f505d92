#include "share_package_reading.h"

#include "core/errors.h"
#include "core/json_read.h"

#include <QGlobalStatic>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <mutex>

using json::Array;
using json::Object;
using json_read::find;

namespace share_package::reading {

namespace {

// ---- notebooks read straight from their text ---------------------------------

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Steps over the string at i (its opening quote); false when it does not end.
bool skipString(std::string_view t, size_t &i)
{
    for (++i; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '"') {
            ++i;
            return true;
        }
        if (c == '\\')
            ++i;
    }
    return false;
}

// Steps over the value at i by its brackets and quotes only (what it holds is
// checked by whoever reads it); false when it does not end or nests more than
// maxLevels levels of lists and maps.
bool skipValue(std::string_view t, size_t &i, int maxLevels)
{
    if (i == t.size())
        return false;
    if (t[i] == '"')
        return skipString(t, i);
    if (t[i] != '{' && t[i] != '[') {
        while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && !isSpace(t[i]))
            ++i;
        return true;
    }
    static const auto kMarks = [] {
        std::array<bool, 256> marks{};
        for (unsigned char c : {'"', '{', '[', '}', ']'})
            marks[c] = true;
        return marks;
    }();
    int depth = 0;
    const char *const data = t.data();
    const size_t n = t.size();
    while (i < n) {
        while (i < n && !kMarks[static_cast<unsigned char>(data[i])])
            ++i;
        if (i == n)
            return false;
        const char c = data[i];
        if (c == '"') {
            if (!skipString(t, i))
                return false;
            continue;
        }
        ++i;
        if (c == '{' || c == '[') {
            if (++depth > maxLevels)
                return false;
        } else if (--depth == 0) {
            return true;
        }
    }
    return false;
}

// Where a notebook's pages lie in its text: its "pages" list (brackets
// included) and each page's map in it.
struct BookLayout {
    size_t pagesBegin = 0;
    size_t pagesEnd = 0;
    std::vector<std::string_view> pages;
};

// The layout of a notebook's text that is a map naming "pages" once, as a
// list of maps, without escapes in the key; none for any other text. Nesting
// is bounded as the tree reading bounds it. A page is stepped over by its span
// in inner when one starts where it does (the scan's brackets and quotes are
// the same as skipValue's, so it ends where skipValue would end).
std::optional<BookLayout> splitBook(std::string_view t, const InnerSpans &inner)
{
    // A page is two levels down in its notebook: its nesting is bounded when
    // the whole text's is.
    const bool useSpans = inner.deepest <= json::kMaxIntakeDepth;
    size_t nextSpan = 0;
    auto skipPage = [&](size_t &i) {
        if (useSpans) {
            const auto &spans = inner.spans;
            while (nextSpan < spans.size() && spans[nextSpan].first < i)
                ++nextSpan;
            if (nextSpan < spans.size() && spans[nextSpan].first == i && spans[nextSpan].second > i
                && spans[nextSpan].second <= t.size()) {
                i = spans[nextSpan++].second;
                return true;
            }
        }
        return skipValue(t, i, json::kMaxIntakeDepth - 2);
    };
    size_t i = 0;
    auto space = [&] {
        while (i < t.size() && isSpace(t[i]))
            ++i;
    };
    auto at = [&](char c) { return i < t.size() && t[i] == c; };
    space();
    if (!at('{'))
        return std::nullopt;
    ++i;
    BookLayout out;
    bool found = false;
    for (;;) {
        space();
        if (!at('"'))
            return std::nullopt;
        const size_t key = i;
        if (!skipString(t, i))
            return std::nullopt;
        const bool pages = t.substr(key, i - key) == "\"pages\"";
        space();
        if (!at(':'))
            return std::nullopt;
        ++i;
        space();
        if (pages) {
            if (found || !at('['))
                return std::nullopt;
            found = true;
            out.pagesBegin = i++;
            space();
            if (at(']')) {
                ++i;
            } else {
                for (;;) {
                    space();
                    if (!at('{'))
                        return std::nullopt;
                    const size_t start = i;
                    if (!skipPage(i))
                        return std::nullopt;
                    out.pages.push_back(t.substr(start, i - start));
                    space();
                    if (at(',')) {
                        ++i;
                        continue;
                    }
                    if (!at(']'))
                        return std::nullopt;
                    ++i;
                    break;
                }
            }
            out.pagesEnd = i;
        } else if (!skipValue(t, i, json::kMaxIntakeDepth - 1)) {
            return std::nullopt;
        }
        space();
        if (at(',')) {
            ++i;
            continue;
        }
        if (!at('}'))
            return std::nullopt;
        ++i;
        break;
    }
    space();
    if (i != t.size() || !found)
        return std::nullopt;
    return out;
}

// The path of a page's picture in the workspace, as the tree reading
// resolves it.
std::optional<QString> resolvedImage(const std::optional<QString> &reference, const Images &images)
{
    if (!reference || !reference->startsWith(QLatin1String("asset:")))
        return std::nullopt;
    const QString path = images.value(reference->mid(6));
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

// The notebook read straight from its text: the notebook's own keys through a
// small tree, every page by NotePage::fromJsonText, the pages shared out
// among the helpers and this thread. Null for a text that the tree reading
// must decide (anything unusual, failures included): it then gives the same
// notebook or the failure.
NotebookPtr readBookDirect(std::string_view text, const InnerSpans &inner, const Images &images, QThreadPool &helpers)
{
    const std::optional<BookLayout> layout = splitBook(text, inner);
    if (!layout || layout->pages.empty())
        return nullptr;
    NotebookPtr notebook;
    try {
        std::string rest;
        rest.reserve(text.size() - (layout->pagesEnd - layout->pagesBegin) + 2);
        rest.append(text.substr(0, layout->pagesBegin));
        rest += "[]";
        rest.append(text.substr(layout->pagesEnd));
        notebook = Notebook::fromJson(json::parse(rest, json::kMaxIntakeDepth).as_object());
    } catch (...) {
        return nullptr;
    }

    const std::vector<std::string_view> &texts = layout->pages;
    std::vector<NotePagePtr> pages(texts.size());
    std::atomic<bool> failed{false};
    // Each reader takes the next page not yet taken, so that a reader that
    // gets less of the processor holds up the others by one page at most.
    std::atomic<size_t> next{0};
    auto readPages = [&] {
        // Nothing escapes: every reader is waited for before the pages go.
        try {
            for (size_t k = next++; k < texts.size() && !failed.load(std::memory_order_relaxed); k = next++) {
                pages[k] = NotePage::fromJsonText(texts[k]);
                if (!pages[k])
                    failed = true;
                else
                    pages[k]->pdfImage = resolvedImage(pages[k]->pdfImage, images);
            }
        } catch (...) {
            failed = true;
        }
    };
    // The helpers and this thread.
    const size_t readers = std::min(texts.size(), size_t(helpers.maxThreadCount()) + 1);
    std::vector<QFuture<void>> running;
    for (size_t r = 1; r < readers; ++r)
        running.push_back(QtConcurrent::run(&helpers, readPages));
    readPages();
    for (QFuture<void> &f : running)
        f.waitForFinished();
    if (failed)
        return nullptr;
    notebook->pages = std::move(pages);
    return notebook;
}

} // namespace

// Reads one notebook from its text (which it may leave empty); with
// checkOnly, only whether it is a map (once a notebook before it failed, the
// others need not be built).
BookOutcome readBook(std::string &text, size_t treeBytes, const InnerSpans &inner, const Images &images,
                     const Counted &budget, QThreadPool &helpers, bool checkOnly = false)
{
    BookOutcome out;
    Value value;
    const size_t textBytes = text.size();
    // The notebook's tree is counted, while it lives, at the most its text
    // can make (Cursor::treeBound): parsed in the counting storage instead,
    // the reading of a whole library measured a peak about half as high again.
    budget.budget->charge(treeBytes);
    struct Release {
        Budget &budget;
        size_t bytes;
        ~Release() { budget.release(bytes); }
    } release{*budget.budget, treeBytes};
    if (!checkOnly) {
        if (NotebookPtr notebook = readBookDirect(text, inner, images, helpers)) {
            budget.budget->charge(textBytes + modelBytesEach * (1 + notebook->pages.size()));
            out.notebook = std::move(notebook);
            return out;
        }
    }
    try {
        value = json::parse(std::string_view(text), json::kMaxIntakeDepth);
    } catch (const core::Error &) {
        throw Damaged{}; // not JSON (or nested too deep): the manifest itself is damaged
    }
    std::string().swap(text); // the tree holds it now
    Object *o = value.if_object();
    if (!o) {
        out.state = BookOutcome::notObject;
        return out;
    }
    if (checkOnly)
        return out;
    Value *pages = o->if_contains("pages");
    if (!pages || !pages->is_array()) {
        out.state = BookOutcome::damaged;
        return out;
    }
    for (Value &p : pages->get_array()) {
        Object *page = p.if_object();
        if (!page) {
            out.state = BookOutcome::damaged;
            return out;
        }
        (*page)["pdfImage"] = resolveImage(find(*page, "pdfImage"), images);
    }
    try {
        out.notebook = Notebook::fromJson(*o);
        // The model outlives the tree: its memory stays counted, as much as
        // its text and a little more for each notebook and page (a model of
        // many tiny pages takes more than their text).
        budget.budget->charge(textBytes + modelBytesEach * (1 + out.notebook->pages.size()));
    } catch (const Damaged &) {
        throw;
    } catch (const FormatError &e) {
        out.state = BookOutcome::modelError;
        out.message = e.message();
    } catch (...) {
        out.state = BookOutcome::damaged;
    }
    return out;
}

// Texts of notebooks read, to capture later notebooks into: memory the
// process holds already is much quicker to fill than memory the system must
// give it afresh, each page of it faulted in as it is first written, on the
// thread that captures, which every other part of the reading waits for.
// A few are kept (one notebook is read while the next is captured), from one
// reading to the next too, but only those that held at most keptMost bytes,
// so what stays held between readings is bounded.
class SpareTexts {
public:
    static constexpr size_t keptFrom = size_t(1) << 16;
    static constexpr size_t keptMost = size_t(16) << 20;

    // An empty text with room for at least wanted bytes.
    std::string take(size_t wanted)
    {
        std::string text;
        {
            // The one with the most room: a reading's first notebook wants
            // room for most of the manifest.
            const std::lock_guard lock(_mutex);
            const auto roomiest = std::max_element(_texts.begin(), _texts.end(), [](const auto &a, const auto &b) {
                return a.capacity() < b.capacity();
            });
            if (roomiest != _texts.end()) {
                text = std::move(*roomiest);
                _texts.erase(roomiest);
            }
        }
        text.clear();
        text.reserve(wanted);
        return text;
    }
    void give(std::string text)
    {
        if (text.capacity() < keptFrom || text.size() > keptMost)
            return;
        const std::lock_guard lock(_mutex);
        if (_texts.size() < most)
            _texts.push_back(std::move(text));
    }

private:
    static constexpr size_t most = 2;
    std::mutex _mutex;
    std::vector<std::string> _texts;
};

// The threads that read notebooks and the spare texts, kept from one reading
// to the next: the allocator gives each new thread memory of its own, so
// threads made afresh for every reading would fill the next one's notebooks
// with memory the system must give afresh, much slower to come by than memory
// given back.
struct BookThreads {
    QThreadPool books; // a reading's notebooks' thread
    QThreadPool helpers; // the notebooks' thread reads a notebook's pages with these
    SpareTexts texts;
    BookThreads()
    {
        const int cores = std::clamp(QThread::idealThreadCount(), 1, 4);
        books.setMaxThreadCount(cores); // readings at once do not wait for each other
        helpers.setMaxThreadCount(cores - 1);
    }
};
Q_GLOBAL_STATIC(BookThreads, bookThreads)

BookReader::BookReader(const Images &images, Counted budget)
    : _images(images), _budget(std::move(budget)), _spares(bookThreads->texts), _pool(bookThreads->books),
      _helpers(bookThreads->helpers)
{
}

BookReader::~BookReader()
{
    for (QFuture<Outcome> &f : _pending)
        f.waitForFinished();
}

void BookReader::add(std::string text, size_t treeBytes, InnerSpans inner)
{
    _batchBytes += text.size();
    _batch.push_back({std::move(text), treeBytes, std::move(inner)});
    if (_batchBytes >= batchBytes)
        submit();
}

Books BookReader::finish()
{
    submit();
    while (!_pending.empty())
        collect();
    if (_syntax)
        damaged();
    return std::move(_books);
}

void BookReader::clear()
{
    _batch.clear();
    _batchBytes = 0;
    while (!_pending.empty())
        collect();
    _books = Books();
}

std::string BookReader::spareText(size_t wanted) { return _spares.take(wanted); }

void BookReader::submit()
{
    if (_batch.empty())
        return;
    // One batch at a time beside the stream, so that memory stays bounded.
    while (!_pending.empty())
        collect();
    const bool failedBefore = _books.firstFailure.has_value();
    _pending.push_back(QtConcurrent::run(&_pool, [texts = std::move(_batch), images = _images, budget = _budget,
                                                  helpers = &_helpers, spares = &_spares,
                                                  failedBefore]() mutable {
        Outcome out;
        bool failed = failedBefore;
        try {
            for (Captured &book : texts) {
                out.books.push_back(
                    readBook(book.text, book.treeBytes, book.inner, images, budget, *helpers, failed));
                spares->give(std::move(book.text));
                const BookOutcome::State state = out.books.back().state;
                failed = failed || (state != BookOutcome::ok && state != BookOutcome::notObject);
            }
        } catch (const Damaged &) {
            out.syntax = true;
        }
        return out;
    }));
    _batch = {};
    _batchBytes = 0;
}

void BookReader::collect()
{
    Outcome out = _pending.front().takeResult();
    _pending.pop_front();
    _syntax = _syntax || out.syntax;
    for (BookOutcome &book : out.books)
        _books.take(std::move(book));
}

} // namespace share_package::reading
