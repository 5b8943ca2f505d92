#pragma once

#include "ui/kit_widget.h"

#include <functional>

class AppButton;
class AppText;

// What an empty list shows: a small drawing of stacked sheets, a title, a
// line of text and up to two actions (a second action needs a first).
class EmptyState : public KitWidget {
    Q_OBJECT
public:
    struct Fields {
        QString title;             // Spanish, translated
        QString text;              // Spanish, translated
        QString actionLabel;       // Spanish, optional
        QString secondActionLabel; // Spanish, optional (shown only with actionLabel)
        std::function<void()> onAction;
        std::function<void()> onSecondAction;
        bool shortLines = false;
    };

    explicit EmptyState(Fields fields, QWidget *parent = nullptr);

    // The height its content needs at its width (a wrapped title included).
    QSize sizeHint() const override;

    AppText *titleText() const { return _title; }
    AppText *bodyText() const { return _text; }
    AppButton *actionButton() const { return _action; }             // null without actions
    AppButton *secondActionButton() const { return _secondAction; } // null unless both labels

    // The drawing in its 120 by 96 area.
    static void paintDrawing(QPainter &p, const AppColors &colors, bool shortLines);

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    int _hintWidth = 0; // the width sizeHint() last answered for
    Fields _fields;
    AppText *_title;
    AppText *_text;
    AppButton *_action = nullptr;
    AppButton *_secondAction = nullptr;
};
