#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace boost::json {
class value;
}

// Where imported material sits on a page. The key is the text stored in
// NotePage::layout: "" for centered, the enumerator's name for the others.
enum class PageLayout { centered, full, top, bottom, left, right };

namespace page_layout {

inline constexpr std::array<PageLayout, 6> allLayouts{PageLayout::centered, PageLayout::full, PageLayout::top,
                                                      PageLayout::bottom,   PageLayout::left, PageLayout::right};

// The standard page, in page units, and its aspect (width / height).
inline constexpr QSizeF standardPageSize{800.0, 1132.0};
inline constexpr double standardAspect = 800.0 / 1132.0;

// The text stored for a layout ("" for centered).
QString key(PageLayout layout);
// The layout whose key equals the text; centered when none does (or none given).
PageLayout layoutOf(QStringView key);
inline PageLayout layoutOf(const QString &key) { return layoutOf(QStringView(key)); }
PageLayout layoutOf(const std::optional<QString> &key);

// None, non-finite or <= 0 gives the standard aspect; otherwise clamped to 0.25..4.
double clampAspect(std::optional<double> aspect);

// One page side read from JSON: a number (clamped to 400..3200), anything else
// (including absent: nullptr, or non-finite) gives the fallback.
double pageSide(const boost::json::value *value, double fallback);

// Page size for material placed with the layout at the given aspect.
QSizeF pageSizeFor(PageLayout layout, std::optional<double> aspect);

// The rectangle the material occupies on a page of the given size.
QRectF materialRectFor(PageLayout layout, QSizeF pageSize, std::optional<double> aspect);

} // namespace page_layout
