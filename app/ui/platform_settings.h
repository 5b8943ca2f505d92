#pragma once

namespace desktop_settings {
class Watcher;
}

// The kit follows the desktop: the follow-the-system appearance takes the
// desktop's colour scheme, live, and animations are off while the desktop asks
// for reduced motion.
namespace platform_settings {

// Follows desktop for as long as it lives.
void follow(desktop_settings::Watcher &desktop);

// Follows the desktop's own settings for the rest of the process; the entry
// point calls it once, before the first view is built.
void followDesktop();

} // namespace platform_settings
