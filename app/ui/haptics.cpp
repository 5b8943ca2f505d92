/*
 * Forwards each feedback kind to one process-wide function, and does nothing while that function
 * is empty.
 */
#include "ui/haptics.h"

#include <utility>

namespace haptics {
namespace {
std::function<void(Kind)> &sink()
{
    static std::function<void(Kind)> f;
    return f;
}
void feel(Kind kind)
{
    if (sink())
        sink()(kind);
}
} // namespace

void selectionClick() { feel(Kind::selectionClick); }
void mediumImpact() { feel(Kind::mediumImpact); }
void setForTests(std::function<void(Kind)> s) { sink() = std::move(s); }

} // namespace haptics
