#pragma once

// Pieces of the package reader shared by its two sources: the container and
// the streamed manifest (share_package_read.cpp), and the notebooks read
// while the manifest streams in (share_package_books.cpp).

#include "core/json.h"
#include "models.h"

#include <QFuture>
#include <QHash>
#include <QString>
#include <QThreadPool>

#include <boost/json/memory_resource.hpp>

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace share_package::reading {

using json::Value;

// Any defect that makes the file "damaged or incomplete".
struct Damaged {};

[[noreturn]] inline void damaged() { throw Damaged{}; }

using Images = QHash<QString, QString>; // key -> extracted file

// What a notebook's or a page's model takes beyond its text, at most.
constexpr size_t modelBytesEach = 1024;

// The memory that the manifest's parsed values and notebooks hold at once,
// counted as they are made and freed; past the limit the file is damaged.
// Shared by the reading thread and the notebooks' thread.
class Budget {
public:
    explicit Budget(size_t limit) : _limit(limit) {}

    void charge(size_t n)
    {
        if (_used.fetch_add(n) + n > _limit) {
            _used.fetch_sub(n);
            damaged();
        }
    }
    void release(size_t n) { _used.fetch_sub(n); }

private:
    const size_t _limit;
    std::atomic<size_t> _used{0};
};

// The JSON trees' memory, counted against a budget.
class BudgetResource : public boost::json::memory_resource {
public:
    explicit BudgetResource(std::shared_ptr<Budget> budget) : _budget(std::move(budget)) {}

private:
    void *do_allocate(size_t n, size_t align) override
    {
        _budget->charge(n);
        try {
            return align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ ? ::operator new(n)
                                                               : ::operator new(n, std::align_val_t(align));
        } catch (...) {
            _budget->release(n);
            throw;
        }
    }
    void do_deallocate(void *p, size_t n, size_t align) override
    {
        if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__)
            ::operator delete(p);
        else
            ::operator delete(p, std::align_val_t(align));
        _budget->release(n);
    }
    bool do_is_equal(const boost::json::memory_resource &other) const noexcept override { return this == &other; }

    std::shared_ptr<Budget> _budget;
};

// A budget and the storage that counts against it.
struct Counted {
    std::shared_ptr<Budget> budget;
    boost::json::storage_ptr storage;

    explicit Counted(size_t limit)
        : budget(std::make_shared<Budget>(limit)),
          storage(boost::json::make_shared_resource<BudgetResource>(budget))
    {
    }
};

// The lists and maps three levels down in a captured value (a notebook's
// pages), each as where it starts and ends in the capture, and how deep the
// value nests: found while the text streams by, so that the notebook's reader
// need not walk its pages' text again. Empty when there were too many.
struct InnerSpans {
    static constexpr size_t most = size_t(1) << 14;
    std::vector<std::pair<size_t, size_t>> spans; // in order
    int deepest = 0;
};


// A "pdfImage" value resolved: the extracted file of its asset, else null.
Value resolveImage(const Value *value, const Images &images);

// One notebook of the manifest, read as far as it goes.
struct BookOutcome {
    enum State { ok, notObject, damaged, modelError } state = ok;
    QString message;
    NotebookPtr notebook;
};



// The notebooks of the manifest, in order, as far as they could be read:
// every notebook up to the first that failed, that failure, and whether any
// of them is not a map.
struct Books {
    std::vector<NotebookPtr> notebooks;
    std::optional<BookOutcome> firstFailure;
    bool notObject = false;

    void take(BookOutcome out)
    {
        notObject = notObject || out.state == BookOutcome::notObject;
        if (firstFailure)
            return;
        if (out.state == BookOutcome::ok)
            notebooks.push_back(std::move(out.notebook));
        else if (out.state != BookOutcome::notObject)
            firstFailure = std::move(out);
    }
};

// The manifest's top-level values. Notebooks are read one by one while the
// text streams in (on a few threads of their own), so neither the whole text
// nor the whole JSON tree of the notebooks is held at once.
struct Manifest {
    std::unordered_map<std::string, Value> members;
    bool notebooksStreamed = false;
    Books books;
};

class SpareTexts;

// Reads the notebooks of a manifest as it streams in, on a thread of their
// own (with helpers for each notebook's pages), in order.
class BookReader {
public:
    BookReader(const Images &images, Counted budget);
    ~BookReader();

    // Small notebooks go to the thread in batches: one hand-over each would
    // cost more than reading them.
    void add(std::string text, size_t treeBytes, InnerSpans inner);
    Books finish();
    void clear();
    // A notebook before failed (as far as is known without waiting): the
    // ones after it need only be checked.
    bool failed() const { return _books.firstFailure.has_value(); }
    // A notebook checked without being read: only whether it is a map counts.
    void checked(bool isObject) { _books.notObject = _books.notObject || !isObject; }
    // An empty text to capture the next notebook into, with room for at
    // least wanted bytes, in the memory of one read before when there is one.
    std::string spareText(size_t wanted);

private:
    static constexpr size_t batchBytes = size_t(1) << 20;

    struct Outcome {
        std::vector<BookOutcome> books;
        bool syntax = false;
    };
    void submit();
    void collect();

    Images _images;
    Counted _budget;
    SpareTexts &_spares;
    QThreadPool &_pool;
    QThreadPool &_helpers;
    struct Captured {
        std::string text;
        size_t treeBytes = 0;
        InnerSpans inner; // its pages' spans
    };
    std::vector<Captured> _batch;
    size_t _batchBytes = 0;
    std::deque<QFuture<Outcome>> _pending;
    Books _books;
    bool _syntax = false;
};

} // namespace share_package::reading
