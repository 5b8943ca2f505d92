#pragma once

// The enumerations' names as the models' JSON forms write them, in the
// enumerations' order; read and written by models.cpp and models_write.cpp.
namespace models {

inline constexpr const char *paperNames[] = {"dots", "lines", "blank", "grid"};
inline constexpr const char *penNames[] = {"ballpoint", "fountain", "pencil", "calligraphy", "brush", "dotted", "dashed"};
inline constexpr const char *kindNames[] = {"notes", "math"};

} // namespace models
