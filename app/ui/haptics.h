#pragma once

#include <functional>

// Touch feedback. The desktop has no device for it, so production does
// nothing; tests install a recorder to see what would have been felt.
namespace haptics {

enum class Kind { selectionClick, mediumImpact };

void selectionClick();
void mediumImpact();

// Receives every feedback from now on; an empty function stops recording.
void setForTests(std::function<void(Kind)> sink);

} // namespace haptics
