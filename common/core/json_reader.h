#pragma once

#include "core/json.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace json {

// Reads one JSON text piece by piece, by the rules of parse(): for a reader
// that builds its records straight from the text rather than from a document
// of it (a page's thousands of stroke points). Whatever parse() refuses, the
// calls that reach it refuse with the same SyntaxError; so does a call that
// meets a value of another kind than it reads.
//
// After enterObject, nextKey gives the map's keys in order, each to be
// followed by reading its value, and false after the last key; enterArray and
// nextElement do the same for a list.
class Reader {
public:
    enum class Kind { object, array, string, number, boolean, null };

    explicit Reader(std::string_view text, int maxDepth = kMaxDepth);
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // The kind of the value that comes next.
    Kind next();
    void enterObject();
    // The view lasts until the next call.
    bool nextKey(std::string_view &key);
    void enterArray();
    bool nextElement();
    // The number that comes next, as parse() gives it: int64, uint64 or double.
    Value number();
    // The same as a double (json_read::toDouble of it).
    double real();
    // The same when it is an integer that fits int64 (json_read::asInt of it),
    // else false (the number is read either way).
    bool integer(std::int64_t &out);
    // The list that comes next, whole, into out (emptied first), for long
    // lists of numbers read in one loop: reals() takes each number as real()
    // gives it; integers() gives false at the first that integer() refuses;
    // realPairs() takes lists of two numbers ([[x, y], ...]) and gives false
    // at the first element that is not one or whose numbers are not finite.
    // After false the reader is left inside the list and is to be dropped.
    void reals(std::vector<double> &out);
    bool integers(std::vector<std::int64_t> &out);
    bool realPairs(std::vector<std::array<double, 2>> &out);
    // The list that comes next as fixed-point counts, for lists of decimals
    // of a few places: each number as a whole count of 10^-decimals (12.5 at
    // two decimals is 1250), when it is written without an exponent, with at
    // most 18 digits and no more decimals than that but for trailing zeros,
    // is not the double -0 ("-0.0"), and its count lies within [lowest,
    // highest]. fixedPairs() takes lists of two such numbers ([[x, y], ...])
    // as x, y, x, y, .... At the first number or element that is not such,
    // false, out empty and the reader back before the list, to be read
    // another way; a syntax error met before that is refused as parse()
    // refuses it. decimals is at most 9.
    bool fixed(std::vector<std::int64_t> &out, int decimals, std::int64_t lowest, std::int64_t highest);
    bool fixedPairs(std::vector<std::int64_t> &out, int decimals, std::int64_t lowest, std::int64_t highest);
    // The value that comes next, whole, as parse() gives it; its memory comes from storage.
    Value value(boost::json::storage_ptr storage = {});
    // Nothing but white space follows the value read.
    void finish();

private:
    class Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace json
