#pragma once

#include "ui/kit_widget.h"

#include <QPointer>
#include <QStringList>

class NoticesFace;
class NoticesPanel;
class Pressable;
class QVariantAnimation;

// "Avisos (n)": an outlined button that unfolds, below it, a panel listing
// notes about a piece of prepared material. A tap outside the button and its
// panel folds it again. Shows nothing and takes no space without notes.
class NoticesButton : public KitWidget {
    Q_OBJECT
public:
    static constexpr int panelMaxHeight = 260;

    explicit NoticesButton(const QStringList &notes, bool inverted = false, QWidget *parent = nullptr);

    const QStringList &notes() const { return _notes; }
    bool isOpen() const { return _open; }
    void setOpen(bool open);

    Pressable *button() const { return _button; }
    QWidget *panel() const;
    // The button's text as shown ("Avisos (3)").
    QString shownLabel() const { return _label; }
    // The chevron's turn now: 0 pointing down, 0.5 pointing up.
    qreal chevronTurns() const { return _t * 0.5; }
    // The panel's unfolded share now (0 closed .. 1 open).
    qreal openness() const { return _t; }

protected:
    void retranslate() override;
    bool eventFilter(QObject *obj, QEvent *e) override;

private:
    void applyOpenness();

    QStringList _notes;
    bool _inverted;
    bool _open = false;
    qreal _t = 0;
    QString _label;
    Pressable *_button = nullptr;
    NoticesFace *_face = nullptr;
    NoticesPanel *_panel = nullptr;
    QWidget *_clip = nullptr;
    QVariantAnimation *_anim = nullptr;
    friend class NoticesFace;
};
