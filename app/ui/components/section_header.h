#pragma once

#include "ui/kit_widget.h"

#include <functional>

class AppButton;
class AppText;

// A section heading: an optional upper-case eyebrow over the title, and an
// optional ghost action button on the right.
class SectionHeader : public KitWidget {
    Q_OBJECT
public:
    SectionHeader(const QString &title, const QString &eyebrow = QString(), const QString &actionLabel = QString(),
                  std::function<void()> onAction = {}, QWidget *parent = nullptr);

    AppText *titleText() const { return _title; }
    AppText *eyebrowText() const { return _eyebrow; } // null without an eyebrow
    AppButton *actionButton() const { return _action; } // null without an action label

private:
    AppText *_title;
    AppText *_eyebrow = nullptr;
    AppButton *_action = nullptr;
};
