#pragma once

#include "ink_canvas.h"
#include "models.h"
#include "ui/components/pressable.h"

#include <QColor>
#include <QList>

#include <optional>
#include <vector>

class QHBoxLayout;
class QScrollArea;

// A button of the editor's tool bar: a 44 by 48 target with an icon font
// glyph (or the eraser glyph) in a colour of its own or the theme's soft ink,
// on the soft accent colour while selected; faded while disabled.
class ToolbarButton : public Pressable {
    Q_OBJECT
public:
    ToolbarButton(const QString &icon, const QString &tooltip, std::function<void()> onTap,
                  QWidget *parent = nullptr);

    // Draws the eraser glyph in place of the icon.
    void setEraser(bool eraser);
    void setIcon(const QString &icon);
    QString icon() const { return _icon; }
    // The icon's colour; none: the theme's soft ink.
    void setIconColor(std::optional<QColor> color);
    std::optional<QColor> iconColor() const { return _color; }
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    QString tooltipText() const { return _tooltip; }

protected:
    void retranslate() override;
    void changeEvent(QEvent *e) override;

private:
    QString _icon;
    QString _tooltip;
    std::optional<QColor> _color;
    bool _eraser = false;
    bool _selected = false;
    QWidget *_face;
    friend class ToolbarFace;
};

// A recent colour of the tool bar: a round swatch 20 across in a 28 by 48
// target, with a thick ink ring when it is the current colour.
class RecentSwatch : public Pressable {
    Q_OBJECT
public:
    RecentSwatch(quint32 color, bool selected, std::function<void()> onTap, QWidget *parent = nullptr);
    quint32 color() const { return _color; }
    bool isSelected() const { return _selected; }

protected:
    void retranslate() override;
    void paintEvent(QPaintEvent *e) override;

private:
    quint32 _color;
    bool _selected;
};

// The editor's tool bar as a floating pill: a 12-unit margin around a fully
// rounded raised panel with a hairline border and a level-2 shadow, holding
// one row of controls that scrolls sideways when it does not fit. It shows
// the tool state its screen gives it (sync(), after every refresh) and
// reports each tap as a signal; the screen acts on them.
class EditorToolbar : public KitWidget {
    Q_OBJECT
public:
    static constexpr int margin = 12;
    static constexpr int maxRecent = 3;

    // What the bar shows.
    struct State {
        InkTool tool = InkTool::pen;
        quint32 color = 0xFF000000;
        bool panMode = false;
        bool textMode = false;
        bool canUndo = false;
        bool canRedo = false;
        std::vector<quint32> recentColors; // newest first; the first maxRecent show
    };

    explicit EditorToolbar(QWidget *parent = nullptr);

    void sync(State state);

    // The hint of a tool, as its button's tooltip says it (in Spanish).
    static QString toolHint(InkTool tool);

    // Places for the controls that other parts of the editor bring: the
    // recording buttons after the custom colour, the page text button before
    // the font menu and the dictation button after it.
    QHBoxLayout *recordingSlot() const { return _recordingSlot; }
    QHBoxLayout *pageTextSlot() const { return _pageTextSlot; }
    QHBoxLayout *dictationSlot() const { return _dictationSlot; }

    QWidget *pill() const { return _pill; }
    QScrollArea *scrollArea() const { return _scroll; }
    ToolbarButton *toolButton(InkTool tool) const;
    QList<RecentSwatch *> swatches() const;

signals:
    void toolTapped(InkTool tool);
    // A long press on the pen or the eraser: its options.
    void toolHeld(InkTool tool);
    void undoTapped();
    void redoTapped();
    void colorChosen(quint32 color); // a recent colour
    void customColorTapped();
    void fontTapped(QWidget *button);
    void widthTapped(QWidget *button);
    void paperTapped();
    void panTapped();
    void fitTapped();

protected:
    void paintEvent(QPaintEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The tool icons take their colours from the theme: drawn again at once.
    void themeChanged() override { showState(_state); }

private:
    void showState(const State &state);
    void syncSwatches(const State &state);

    State _state;
    QWidget *_pill;
    QScrollArea *_scroll;
    QWidget *_row;
    std::vector<std::pair<InkTool, ToolbarButton *>> _tools;
    ToolbarButton *_undo, *_redo, *_custom, *_font, *_width, *_paper, *_pan, *_fit;
    QHBoxLayout *_swatchRow;
    QHBoxLayout *_recordingSlot, *_pageTextSlot, *_dictationSlot;
    std::vector<quint32> _shownColors;
    quint32 _shownColor = 0;
};
