#pragma once

#include "ui/theme.h"

// An area filled with the accent, such as the quiz's stage: its fill and the
// ink of the text and icons that stand on it. The light theme fills with the
// strong accent under onAccent; the dark theme with the soft accent under ink,
// where onAccent (a dark tone) would disappear.
struct AccentArea {
    QColor fill;
    QColor ink;
};

namespace accent_area {

inline AccentArea of(const QWidget *view)
{
    const AppTheme *t = theme::of(view);
    const AppColors c = AppColorContext::colors(view);
    if (t->brightness == Brightness::dark)
        return {c.accentSoft, c.ink};
    return {c.accentStrong, c.onAccent};
}

// The role the ink above comes from, for views that take a role.
inline ColorRole inkRole(const QWidget *view)
{
    return theme::of(view)->brightness == Brightness::dark ? ColorRole::ink : ColorRole::onAccent;
}

} // namespace accent_area
