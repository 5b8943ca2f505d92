#pragma once

#include <QPointF>
#include <QtGlobal>

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// The per-point lists of a stroke (points, pressures, times), kept small.
//
// A list holds its values in a narrow fixed-point form for as long as every
// value put in is exactly, bit for bit, what that form gives back: points
// with at most two decimals (hundredths of a page unit, within ±20,000,000),
// pressures in thousandths from 0 to 1, and times within 49 days after the
// list's first time. The first value that is not moves the whole list to
// full values for good. Reading gives back the very value put in either way,
// so a stroke's text is the same whichever form its lists are in.
//
// Values are read by value (there is no reference into the list to write
// through); a list is changed by push_back, assign, clear or replacing it.
namespace ink_lists {

// Codecs: Value is the type read and written, Narrow the fixed-point cell,
// Base what the cells are counted from (set by the first value of a list).

struct NoBase {};

struct PointCodec {
    using Value = QPointF;
    struct Narrow {
        std::int32_t x, y;
    };
    using Base = NoBase;
    // A coordinate's cell is its count of hundredths, at most this far from 0.
    static constexpr int decimals = 2;
    static constexpr std::int32_t mostCells = 1999999999;
    static void start(Base &, const Value &) {}
    static bool narrowOne(double v, std::int32_t &out)
    {
        if (!(std::abs(v) < 2e7))
            return false; // also NaN and infinities
        // Rounded to the nearest hundredth; the check below takes only a
        // value that the hundredths give back exactly.
        const double r = v * 100;
        const long long k = static_cast<long long>(r < 0 ? r - 0.5 : r + 0.5);
        if (std::bit_cast<std::uint64_t>(double(k) / 100) != std::bit_cast<std::uint64_t>(v))
            return false; // also -0
        out = std::int32_t(k);
        return true;
    }
    static bool narrow(const Value &v, const Base &, Narrow &out)
    {
        return narrowOne(v.x(), out.x) && narrowOne(v.y(), out.y);
    }
    static Value widen(Narrow n, const Base &) { return QPointF(double(n.x) / 100, double(n.y) / 100); }
};

struct PressureCodec {
    using Value = double;
    using Narrow = std::uint16_t;
    using Base = NoBase;
    // A pressure's cell is its count of thousandths, up to this.
    static constexpr int decimals = 3;
    static constexpr Narrow mostCells = 1000;
    static void start(Base &, Value) {}
    static bool narrow(double v, const Base &, Narrow &out)
    {
        if (!(v >= 0 && v <= 1))
            return false;
        const long long k = static_cast<long long>(v * 1000 + 0.5);
        if (std::bit_cast<std::uint64_t>(double(k) / 1000) != std::bit_cast<std::uint64_t>(v))
            return false;
        out = Narrow(k);
        return true;
    }
    static Value widen(Narrow n, const Base &) { return double(n) / 1000; }
};

struct TimeCodec {
    using Value = qint64;
    using Narrow = std::uint32_t;
    using Base = qint64;
    static void start(Base &base, Value first) { base = first; }
    static bool narrow(qint64 v, Base base, Narrow &out)
    {
        if (v < base)
            return false;
        const std::uint64_t d = std::uint64_t(v) - std::uint64_t(base);
        if (d > 0xFFFFFFFFu)
            return false;
        out = Narrow(d);
        return true;
    }
    static Value widen(Narrow n, Base base) { return Value(std::uint64_t(base) + n); }
};

template <typename Codec>
class PackedList {
public:
    using value_type = typename Codec::Value;
    using size_type = std::size_t;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = typename Codec::Value;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = value_type;

        const_iterator() = default;
        const_iterator(const PackedList *list, std::size_t i) : _list(list), _i(i) {}
        value_type operator*() const { return (*_list)[_i]; }
        value_type operator[](difference_type n) const { return (*_list)[std::size_t(difference_type(_i) + n)]; }
        const_iterator &operator++() { ++_i; return *this; }
        const_iterator operator++(int) { auto old = *this; ++_i; return old; }
        const_iterator &operator--() { --_i; return *this; }
        const_iterator operator--(int) { auto old = *this; --_i; return old; }
        const_iterator &operator+=(difference_type n) { _i = std::size_t(difference_type(_i) + n); return *this; }
        const_iterator &operator-=(difference_type n) { _i = std::size_t(difference_type(_i) - n); return *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b)
        {
            return difference_type(a._i) - difference_type(b._i);
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a._i == b._i; }
        friend auto operator<=>(const const_iterator &a, const const_iterator &b) { return a._i <=> b._i; }

    private:
        const PackedList *_list = nullptr;
        std::size_t _i = 0;
    };
    using iterator = const_iterator;

    PackedList() = default;
    PackedList(std::initializer_list<value_type> values) { assign(values.begin(), values.end()); }
    PackedList(const std::vector<value_type> &values) { assign(values.begin(), values.end()); }
    PackedList(const PackedList &o)
        : _narrow(o._narrow), _wide(o._wide ? std::make_unique<std::vector<value_type>>(*o._wide) : nullptr),
          _base(o._base)
    {
    }
    PackedList(PackedList &&) noexcept = default;
    PackedList &operator=(const PackedList &o)
    {
        if (this != &o)
            *this = PackedList(o);
        return *this;
    }
    PackedList &operator=(PackedList &&) noexcept = default;

    std::size_t size() const { return _wide ? _wide->size() : _narrow.size(); }
    bool empty() const { return size() == 0; }
    value_type operator[](std::size_t i) const { return _wide ? (*_wide)[i] : Codec::widen(_narrow[i], _base); }
    value_type front() const { return (*this)[0]; }
    value_type back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
    // Whether the values are held in full (some value had no narrow form).
    bool isWide() const { return bool(_wide); }
    // The narrow cells, size() of them, for a reader that works on them
    // directly (Codec::widen with base() gives each value); null while the
    // list is wide.
    const typename Codec::Narrow *narrowCells() const { return _wide ? nullptr : _narrow.data(); }
    typename Codec::Base base() const { return _base; }

    void reserve(std::size_t n)
    {
        if (_wide)
            _wide->reserve(n);
        else
            _narrow.reserve(n);
    }
    void clear()
    {
        _narrow.clear();
        _wide.reset();
        _base = {};
    }
    void push_back(const value_type &v)
    {
        if (!_wide) {
            if (_narrow.empty())
                Codec::start(_base, v);
            typename Codec::Narrow n;
            if (Codec::narrow(v, _base, n)) {
                _narrow.push_back(n);
                return;
            }
            widenAll();
        }
        _wide->push_back(v);
    }
    template <typename... Args>
    void emplace_back(Args &&...args)
    {
        push_back(value_type(std::forward<Args>(args)...));
    }
    // Replaces the values with n narrow cells counted from base, cellAt(i)
    // giving the i-th: for a reader that makes the cells straight from the
    // values' text. Each must be a cell that Codec::narrow gives.
    template <typename CellAt>
    void assignNarrow(std::size_t n, CellAt cellAt, typename Codec::Base base = {})
    {
        _wide.reset();
        _base = base;
        _narrow.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            _narrow[i] = cellAt(i);
    }
    template <typename It>
    void assign(It first, It last)
    {
        clear();
        if constexpr (std::is_base_of_v<std::random_access_iterator_tag,
                                        typename std::iterator_traits<It>::iterator_category>)
            _narrow.reserve(std::size_t(last - first));
        for (; first != last; ++first)
            push_back(*first);
    }

    std::vector<value_type> toVector() const { return std::vector<value_type>(begin(), end()); }

    // Equal when both hold the same values in the same order, whatever form each keeps them in.
    friend bool operator==(const PackedList &a, const PackedList &b) { return std::ranges::equal(a, b); }
    friend bool operator==(const PackedList &a, const std::vector<value_type> &b) { return std::ranges::equal(a, b); }

private:
    void widenAll()
    {
        auto wide = std::make_unique<std::vector<value_type>>();
        wide->reserve(std::max(_narrow.capacity(), _narrow.size() + 1));
        for (const typename Codec::Narrow &n : _narrow)
            wide->push_back(Codec::widen(n, _base));
        _narrow = {};
        _wide = std::move(wide);
    }

    std::vector<typename Codec::Narrow> _narrow;
    std::unique_ptr<std::vector<value_type>> _wide;
    [[no_unique_address]] typename Codec::Base _base{};
};

} // namespace ink_lists

using PointList = ink_lists::PackedList<ink_lists::PointCodec>;
using PressureList = ink_lists::PackedList<ink_lists::PressureCodec>;
using TimeList = ink_lists::PackedList<ink_lists::TimeCodec>;
