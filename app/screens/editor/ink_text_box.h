#pragma once

#include "models.h"
#include "ui/kit_widget.h"

#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QSizeF>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class AppButton;
class AppText;
class BoxHandleSurface;
class BoxTextArea;
class BoxStatusText;
class DeviceRecognitionService;
class IconButton;
class InkCanvas;
class PenInputRegion;
class QMenu;

namespace core::timers {
class OneShot;
}

// A draggable piece of a text box (its header, its resize corner). A pen or
// mouse drag on it never pans the page: it sits in an enabled pen input
// region. Fingers tap and pan; a pen or mouse pointer taps when it lifts
// without having moved. Movements are given in this widget's pixels.
class BoxHandle : public QWidget {
    Q_OBJECT
public:
    using DragCallback = std::function<void(QPointF movement)>;

    BoxHandle(QWidget *child, std::function<void()> onTap, DragCallback onDrag = {}, QWidget *parent = nullptr);

    QWidget *child() const { return _child; }
    void setOnTap(std::function<void()> onTap) { _onTap = std::move(onTap); }
    void setOnDrag(DragCallback onDrag) { _onDrag = std::move(onDrag); }

    // The pen or mouse pointer held on the handle, and whether it has moved.
    std::optional<qint64> dragPointer() const { return _dragPointer; }
    bool dragged() const { return _dragged; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    friend class BoxHandleSurface;
    void _pointerDown(qint64 id, QPointF global);
    void _pointerMove(qint64 id, QPointF global);
    void _pointerUp(qint64 id);
    void _pointerCancel(qint64 id);
    void _touch(QEvent *event);

    QWidget *_child;
    PenInputRegion *_region;
    std::function<void()> _onTap;
    DragCallback _onDrag;
    std::optional<qint64> _dragPointer;
    bool _dragged = false;
    QPointF _last;
    // The finger being tracked: its id, where it went down, whether it pans.
    std::optional<int> _finger;
    QPointF _fingerStart, _fingerLast;
    bool _panning = false;
};

// One handwriting text box on a page: a header to select and move it, the
// text it holds, and, while it is the box being written in, a writing pad
// whose ink turns into text one second after the pen lifts (or when
// "Convertir" is pressed), a status line and a resize corner. The view edits
// its box in place and reports every change through onChanged.
//
// The owner places the view at the box's position and size on the page,
// times its zoom; handle movements are turned into page units by that zoom
// (the view's width over the box's width). Changing fields goes through
// setFields, which is what rebuilding the view means here.
class InkTextBoxView : public KitWidget {
    Q_OBJECT
public:
    struct Fields {
        InkTextBoxPtr box;
        QSizeF pageSize;
        bool active = false;
        bool autoConvert = false;
        bool stylusOnly = false;
        std::function<void()> onChanged;
        std::function<void()> onSelect;
        std::function<void()> onDone;
        std::function<void()> onDelete;
        const DeviceRecognitionService *recognition = nullptr; // null: the device's service
    };

    static constexpr int headerHeight = 42;
    static constexpr int padHeight = 130; // page units
    static constexpr int statusHeight = 44;
    static constexpr int convertDelayMs = 1000;
    static constexpr int releaseDelayMs = 250;
    static constexpr double minWidth = 320, maxWidth = 760, minHeight = 300;

    explicit InkTextBoxView(Fields fields, QWidget *parent = nullptr);
    ~InkTextBoxView() override;

    // The owner's new fields: a new language is checked again, conversion
    // follows active and autoConvert, and everything shown is refreshed.
    void setFields(Fields fields);
    const Fields &fields() const { return _fields; }

    // State, as the status line and the tests read it.
    bool converting() const { return _converting; }
    bool blocked() const { return _blocked; }
    std::optional<bool> ready() const { return _ready; }
    const std::optional<QString> &message() const { return _message; } // Spanish
    QString statusText() const;                                        // Spanish
    bool conversionScheduled() const;
    const QSet<qint64> &padPointers() const { return _padPointers; }
    int checks() const { return _checks; }

    // The pieces a person touches.
    BoxHandle *header() const { return _header; }
    BoxHandle *resizeHandle() const { return _resize; }
    InkCanvas *pad() const { return _pad; }
    AppButton *convertButton() const { return _convertButton; }
    IconButton *menuButton() const { return _menuButton; }
    IconButton *doneButton() const { return _doneButton; }
    QWidget *textArea() const;
    // The box menu while it is open.
    QMenu *openMenu() const;

    // Moves or resizes the box by a movement in page units, within the page.
    void moveBy(QPointF delta);
    void resizeBy(QPointF delta);

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void retranslate() override;

private:
    const DeviceRecognitionService &_recognition() const;
    double _zoom() const;
    void _layout();
    void _refresh();
    void _syncPad();
    // No text and no pending ink: the box shows what is under it.
    bool _isEmpty() const;
    void _checkModel();
    QCoro::Task<void> _awaitReadiness(int check, QString language);
    void _schedule();
    QCoro::Task<void> _convert();
    void _padChanged(const StrokeList &strokes);
    void _padPointer(QEvent *event);
    void _showMenu();
    void _menuChosen(const QString &value);
    void _undoInk();
    QCoro::Task<void> _edit();
    QCoro::Task<void> _confirmDelete();
    QCoro::Task<void> _settings();
    void _scrollToEnd();
    void _changed();

    Fields _fields;

    std::unique_ptr<core::timers::OneShot> _convertTimer;
    bool _converting = false;
    bool _blocked = false;
    std::optional<bool> _ready;
    QSet<qint64> _padPointers;
    int _checks = 0;
    std::optional<QString> _message;
    QString _language;
    std::unique_ptr<core::timers::OneShot> _releaseTimer;
    double _scale = 1; // view pixels per page unit, as the owner last sized the view

    BoxHandle *_header;
    AppText *_title;
    IconButton *_menuButton;
    IconButton *_doneButton;
    BoxTextArea *_text;
    PenInputRegion *_padRegion;
    InkCanvas *_pad;
    AppText *_padHint;
    BoxStatusText *_status;
    AppButton *_convertButton;
    BoxHandle *_resize;
    AppText *_pendingLine;
    QPointer<QMenu> _menu;
};

namespace ink_text_box {

// The sheet "Trazo a texto": the box's font, font size and writing language.
// Every change is written into the box at once and followed by onChanged.
// Completes when the sheet is closed.
QCoro::Task<void> showInkTextSettings(QWidget *context, InkTextBoxPtr box, std::function<void()> onChanged);


} // namespace ink_text_box
