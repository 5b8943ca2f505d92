#pragma once

#include "ui/kit_widget.h"

#include <functional>

class AppText;
class TextButton;

// A floating snack message: optional icon, translated text and an optional
// action button. Light theme: ink background with white text; dark theme:
// surfaceRaised with ink text. Dragging it down dismisses it.
class SnackBar : public KitWidget {
    Q_OBJECT
public:
    SnackBar(const QString &text, const QString &icon, const QString &actionLabel, std::function<void()> onAction,
             std::function<void()> onDismiss, QWidget *parent = nullptr);

    AppText *messageText() const { return _text; }
    TextButton *actionButton() const { return _action; } // null without an action
    QString icon() const { return _icon; }
    void setOpacity(qreal opacity);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void themeChanged() override;

private:
    bool dark() const;

    QString _icon;
    AppText *_text;
    TextButton *_action = nullptr;
    QWidget *_iconView = nullptr;
    std::function<void()> _onDismiss;
    qreal _opacity = 1;
    qreal _pressY = -1;
    friend class SnackIcon;
};
