/*
 * Turns the name of a study activity into an icon and a notebook colour, and paints the icon over
 * a faint disc of that colour. The activity kept at construction drives both the accessible name
 * and the look, which painting and iconColor() each look up again through formatOf().
 */
#include "ui/components/type_badge.h"

#include "ui/components/notebook_colors.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QPainter>

TypeBadge::Format TypeBadge::formatOf(const QString &activity)
{
    if (activity == QLatin1String("Quiz"))
        return {QStringLiteral("quiz"), notebookColors[0]};
    if (activity == QLatin1String("Tarjetas"))
        return {QStringLiteral("style"), notebookColors[1]};
    if (activity == QLatin1String("Mapa mental"))
        return {QStringLiteral("account_tree"), notebookColors[3]};
    if (activity == QLatin1String("Glosario"))
        return {QStringLiteral("translate"), notebookColors[5]};
    // Matching is exact and case-sensitive, so "quiz" or an empty text ends here too.
    return {QStringLiteral("subject"), notebookColors[7]};
}

TypeBadge::TypeBadge(const QString &activity, QWidget *parent) : KitWidget(parent), _activity(activity)
{
    setFixedSize(32, 32);
    // The base constructor cannot reach this override, so the first accessible name is set here.
    retranslate();
}

void TypeBadge::retranslate() { setAccessibleName(translate(_activity)); }

QColor TypeBadge::iconColor() const
{
    if (theme::of(this)->brightness == Brightness::dark)
        return colors().ink;
    return QColor::fromRgba(formatOf(_activity).color);
}

void TypeBadge::paintEvent(QPaintEvent *)
{
    const Format f = formatOf(_activity);
    QColor fill = QColor::fromRgba(f.color);
    fill.setAlphaF(0.12);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(0, 0, 32, 32));
    icons::paint(p, QRectF(0, 0, 32, 32), f.icon, 20, iconColor());
}
