#pragma once

#include <QtGlobal>

#include <array>

// The eight notebook colours (ARGB), in the order the new-notebook dialog
// offers them; the mind map and the study-format badges draw with them too.
inline constexpr std::array<quint32, 8> notebookColors{0xFF1B6E64, 0xFF4A6A9B, 0xFFB26D4B, 0xFF7B689B,
                                                        0xFFB05D6F, 0xFF6C7A44, 0xFF2F3B3E, 0xFFB4976A};
