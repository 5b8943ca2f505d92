#pragma once

#include "ui/app_type.h"
#include "ui/kit_widget.h"
#include "ui/text_block.h"

#include <QPointer>

#include <functional>
#include <optional>

class IconButton;
class QLineEdit;
class QPlainTextEdit;
class QVariantAnimation;
class TextController;

enum class KeyboardKind { text, number, multiline };

// The labelled text field: outlined box filled with surface, floating label,
// hint, helper or error text, counter, optional leading icon, password mode
// with a reveal button, and an accentSoft focus halo.
class AppTextField : public KitWidget {
    Q_OBJECT
public:
    struct Fields {
        TextController *controller = nullptr; // owned by the caller; none: the field keeps its own text
        QString label;                        // Spanish, translated
        QString hint;                         // Spanish, translated
        QString errorText;                    // Spanish, translated
        QString helperText;                   // Spanish, translated
        std::function<void(const QString &)> onChanged;
        std::function<void()> onEditingComplete;
        bool password = false;
        bool enabled = true;
        std::optional<int> maxLength; // in user-perceived letters
        int maxLines = 1;
        int minLines = 0; // a multi-line box grows with its text from this many lines to maxLines (0: fixed at maxLines)
        std::optional<TextStyle> style; // of the typed text (none: body medium)
        std::optional<KeyboardKind> keyboardType;
        QString icon; // leading icon name
    };

    explicit AppTextField(Fields fields, QWidget *parent = nullptr);
    ~AppTextField() override;

    // User-perceived letters (grapheme clusters) of a text, and its first ones.
    static qsizetype letterCount(const QString &text);
    static QString firstLetters(const QString &text, qsizetype count);

    QString text() const;
    void setText(const QString &text);
    void setErrorText(const QString &errorText);
    void setHelperText(const QString &helperText);
    void setFieldEnabled(bool enabled);

    const Fields &fields() const { return _fields; }
    bool isMultiLine() const { return _plain != nullptr; }
    bool isRevealed() const { return _revealed; }
    bool hasFieldFocus() const { return _focused; }
    bool isLabelFloating() const;
    // The editor inside (QLineEdit or QPlainTextEdit), for focus and tests.
    QWidget *editor() const;
    IconButton *revealButton() const { return _reveal; }
    QString shownLabel() const { return _labelBlock.text(); }
    QString shownBelowText() const { return _belowBlock.text(); } // the error, else the helper

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void retranslate() override;
    void themeChanged() override;
    void mousePressEvent(QMouseEvent *e) override;

private:
    void onEditorText(const QString &text);
    void setFocused(bool focused);
    void syncEditorStyle();
    void syncPlaceholder();
    void layoutChildren();
    int boxHeight() const;
    int lineHeight() const;
    int visibleLines() const;
    // Tells the controller where the caret or selection is (while focused).
    void reportSelection();
    // Shows the controller's selection in the editor.
    void showSelection();
    QRectF boxRect() const;

    Fields _fields;
    QPointer<TextController> _controller;
    TextController *_ownController = nullptr;
    QLineEdit *_line = nullptr;
    QPlainTextEdit *_plain = nullptr;
    IconButton *_reveal = nullptr;
    bool _revealed = false;
    bool _focused = false;
    bool _syncing = false;
    int _shownLines = 0;
    qreal _haloT = 0;
    QVariantAnimation *_haloAnim = nullptr;
    TextBlock _labelBlock, _belowBlock, _counterBlock;
};
