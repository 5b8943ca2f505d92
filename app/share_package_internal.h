#pragma once

#include "core/json.h"

#include <QString>

// Pieces of the package format shared by its writer, reader and import.
namespace share_package {

// A sender's name as a package carries it: a text trimmed and cut to its
// first 60 UTF-16 code units; anything else gives "".
QString _cleanName(const json::Value *value);

} // namespace share_package
