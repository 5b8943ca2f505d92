#pragma once

#include "ui/components/answer_reveal.h"

#include <QPainterPath>
#include <QPointer>

#include <functional>

class AnswerFace;
class Pressable;
class QVariantAnimation;

// One option of a quiz: a tile in the option's answer colour (on a coloured
// game board) or on a light card, with the option's shape symbol, its text
// and, once revealed, a check for the correct option or a cross for a chosen
// wrong one. Revealed options that are neither fade to 0.35. The tile is its
// own reveal wrapper around the pressable face.
class AnswerTile : public AnswerReveal {
    Q_OBJECT
public:
    struct Fields {
        int index = 0;
        QString text; // user text, shown untranslated
        std::function<void()> onTap; // none: read-only
        bool selected = false;
        bool revealed = false;
        bool correct = false;
        bool lightSurface = false;
    };

    static constexpr qreal radius = 22;
    static constexpr qreal fadedOpacity = 0.35;

    explicit AnswerTile(Fields fields, QWidget *parent = nullptr);

    void setFields(Fields fields);
    const Fields &fields() const { return _fields; }

    // The answer colour of an option position (by index modulo 4).
    static QColor answerColor(int index);
    // The shape symbol of an option position in an area: triangle, diamond,
    // circle or four-pointed star.
    static QPainterPath shapePath(int index, const QRectF &area);
    static qreal targetOpacity(bool revealed, bool correct, bool selected);

    QColor fillColor() const;
    QColor contentColor() const; // text, icons and the shape symbol
    QColor borderColor() const;
    qreal borderWidth() const;
    // "check_circle", "cancel" or empty.
    QString statusIcon() const;
    qreal currentOpacity() const { return _opacity; }
    int minimumTileHeight() const;
    QString semanticLabel() const;

    Pressable *pressable() const { return _press; }
    AnswerReveal *reveal() { return this; }

protected:
    void retranslate() override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *obj, QEvent *e) override;

private:
    void sync(bool animateOpacity);

    Fields _fields;
    qreal _opacity = 1;
    AnswerFace *_face;
    Pressable *_press;
    QVariantAnimation *_fade = nullptr;
    QPointer<QWidget> _watchedWindow;
    friend class AnswerFace;
};
