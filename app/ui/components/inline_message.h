#pragma once

#include "ui/kit_widget.h"

#include <functional>

class AppText;
class TextButton;

enum class MessageTone { info, success, warning, error };

// A message box in the tone's soft colour with the tone's icon, the translated
// text and, when an action label is given, a text button for the action.
class InlineMessage : public KitWidget {
    Q_OBJECT
public:
    InlineMessage(const QString &text, MessageTone tone, const QString &actionLabel = QString(),
                  std::function<void()> onAction = {}, QWidget *parent = nullptr);

    MessageTone tone() const { return _tone; }
    AppText *messageText() const { return _text; }
    TextButton *actionButton() const { return _action; } // null without an action label

    static QString iconName(MessageTone tone);
    static QColor toneColor(const AppColors &c, MessageTone tone);
    static QColor toneFill(const AppColors &c, MessageTone tone);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *e) override;

private:
    MessageTone _tone;
    AppText *_text;
    TextButton *_action = nullptr;
    QWidget *_icon;
};
