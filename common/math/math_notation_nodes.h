#pragma once

#include "core/json.h"

#include <QString>

// The parts of an expression tree (math_notation.h) as the notation's reader
// and writer take them apart.
namespace math_notation_nodes {

using Tree = json::Value;

// The head of a node ("+", "v", "n", …); "" when there is none.
inline QString head(const Tree &t)
{
    const json::Array *a = t.if_array();
    return a && !a->empty() && (*a)[0].is_string() ? json::qstr((*a)[0].get_string()) : QString();
}

// The text at a position; "" when there is none.
inline QString textAt(const Tree &t, size_t i)
{
    const json::Array *a = t.if_array();
    return a && i < a->size() && (*a)[i].is_string() ? json::qstr((*a)[i].get_string()) : QString();
}

// The child at a position; null when there is none.
inline const Tree &child(const Tree &t, size_t i)
{
    static const Tree none;
    const json::Array *a = t.if_array();
    return a && i < a->size() ? (*a)[i] : none;
}

// The number of entries of a node, its head included.
inline size_t arity(const Tree &t) { return t.is_array() ? t.get_array().size() : 0; }

} // namespace math_notation_nodes
