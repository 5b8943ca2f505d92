/*
 * Holds the process's one notifier, created on first use.
 */
#include "ui/theme_notifier.h"

namespace theme {

ThemeNotifier &notifier()
{
    static ThemeNotifier n;
    return n;
}

} // namespace theme
