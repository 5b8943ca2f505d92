#pragma once

#include <QBoxLayout>
#include <QMargins>

// The layouts the review views (the daily review, the exam plans) are built with.
namespace review_layouts {

// A column on w, its views spacing apart, inside margins (none by default).
inline QVBoxLayout *stack(QWidget *w, int spacing, QMargins margins = {})
{
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(margins);
    l->setSpacing(spacing);
    return l;
}

// A row on w without margins, its views spacing apart.
inline QHBoxLayout *row(QWidget *w, int spacing)
{
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

} // namespace review_layouts
