/*
 * Defines the light and dark palettes and the operations on a whole palette: lookup by role,
 * blending and comparison. All of them go through one table of member pointers, so its order has
 * to agree with ColorRole and with both lists of colour values.
 */
#include "ui/app_colors.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using Member = QColor AppColors::*;

// role() uses the numeric value of a ColorRole as index here, so moving one line gives two roles
// the wrong colour.
constexpr std::array<Member, AppColors::roleCount> kMembers = {
    &AppColors::background, &AppColors::surface,     &AppColors::surfaceRaised, &AppColors::surfaceSunken,
    &AppColors::line,       &AppColors::lineStrong,  &AppColors::ink,           &AppColors::inkSoft,
    &AppColors::inkFaint,   &AppColors::accent,      &AppColors::accentStrong,  &AppColors::accentSoft,
    &AppColors::onAccent,   &AppColors::gold,        &AppColors::goldSoft,      &AppColors::success,
    &AppColors::successSoft, &AppColors::warning,    &AppColors::warningSoft,   &AppColors::danger,
    &AppColors::dangerSoft, &AppColors::scrim,
};

// Each value is read as AARRGGBB: 0x661E363B has alpha 0x66, that is 102 of 255.
AppColors fromArgb(const std::array<QRgb, AppColors::roleCount> &values)
{
    AppColors c;
    for (int i = 0; i < AppColors::roleCount; ++i)
        c.*kMembers[i] = QColor::fromRgba(values[i]);
    return c;
}

int lerpChannel(int a, int b, double t)
{
    // Rounds to the nearest step: from 10 to 20 at 0.25 gives 12.5, so 13. The clamp keeps a t
    // outside 0 to 1 within a valid channel.
    return std::clamp(static_cast<int>(std::lround(a + (b - a) * t)), 0, 255);
}

} // namespace

const AppColors &AppColors::light()
{
    static const AppColors c = fromArgb({
        0xFFF7F4EE, 0xFFFFFDF8, 0xFFFFFFFF, 0xFFEFEBE3, 0xFFE5DFD4, 0xFFD3CBBE, 0xFF1E363B, 0xFF5B6C6D,
        0xFF8C9897, 0xFF17695F, 0xFF0F5048, 0xFFDDEBE4, 0xFFFFFFFF, 0xFFB8904A, 0xFFF4EBDA, 0xFF2F7D59,
        0xFFE1F0E7, 0xFFA8741F, 0xFFF7EDD9, 0xFFB0443A, 0xFFF7E4E0, 0x661E363B,
    });
    return c;
}

const AppColors &AppColors::dark()
{
    static const AppColors c = fromArgb({
        0xFF141919, 0xFF1C2324, 0xFF232C2D, 0xFF101415, 0xFF2E393A, 0xFF3C4849, 0xFFECE7DE, 0xFFA7B1AF,
        0xFF6F7B7A, 0xFF63B5A7, 0xFF7FC7BA, 0xFF1D3935, 0xFF0D1F1C, 0xFFD8B46C, 0xFF3A3120, 0xFF6CC195,
        0xFF1C3327, 0xFFE0B060, 0xFF3A2F1B, 0xFFE58A80, 0xFF3B2220, 0x99000000,
    });
    return c;
}

const QColor &AppColors::role(ColorRole r) const { return this->*kMembers[static_cast<int>(r)]; }

AppColors AppColors::lerp(const AppColors *other, double t) const
{
    // Without a second palette there is nothing to blend towards, so t is ignored.
    if (!other)
        return *this;
    AppColors out;
    for (Member m : kMembers) {
        const QColor &a = this->*m;
        const QColor &b = other->*m;
        out.*m = QColor(lerpChannel(a.red(), b.red(), t), lerpChannel(a.green(), b.green(), t),
                        lerpChannel(a.blue(), b.blue(), t), lerpChannel(a.alpha(), b.alpha(), t));
    }
    return out;
}

bool AppColors::operator==(const AppColors &o) const
{
    for (Member m : kMembers)
        if ((this->*m).rgba() != (o.*m).rgba())
            return false;
    return true;
}
