#include "ui/native_widgets.h"

#include "ui/app_colors.h"
#include "ui/icons.h"
#include "ui/theme_notifier.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWheelEvent>

namespace native_widgets {
namespace {

const char kOwnFrame[] = "veloraOwnFrame";
const QString kRingName = QStringLiteral("native-focus-ring");
const QString kArrowName = QStringLiteral("native-drop-arrow");
// The drop-down's button at its right end (the style sheet's width) and its arrow.
constexpr int kArrowBox = 30, kArrowSize = 20;
constexpr qreal kRingWidth = 1.5;
constexpr qreal kRadius = 10;

// The focus border over a native field (its style sheet draws 1 px).
class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget *field) : QWidget(field)
    {
        setObjectName(kRingName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        connect(&theme::notifier(), &ThemeNotifier::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppColorContext::colors(this).accent, kRingWidth));
        p.setBrush(Qt::NoBrush);
        const qreal inset = kRingWidth / 2;
        p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kRadius - inset, kRadius - inset);
    }
};

// The arrow of a drop-down, in the button area its style sheet leaves empty.
class DropArrow : public QWidget {
public:
    explicit DropArrow(QComboBox *combo) : QWidget(combo)
    {
        setObjectName(kArrowName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        connect(&theme::notifier(), &ThemeNotifier::changed, this, qOverload<>(&QWidget::update));
        place();
    }

    void place()
    {
        const QWidget *combo = parentWidget();
        setGeometry(combo->width() - kArrowBox, 0, kArrowBox, combo->height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const AppColors c = AppColorContext::colors(this);
        icons::paint(p, QRectF(rect()), QStringLiteral("expand_more"), kArrowSize,
                     parentWidget()->isEnabled() ? c.inkSoft : c.inkFaint);
    }
};

// The field that shows the border for a widget taking focus (the line edit
// inside a spin box or combo box belongs to it), or null.
QWidget *fieldOf(QObject *obj)
{
    auto *w = qobject_cast<QWidget *>(obj);
    if (!w || w->property(kOwnFrame).toBool())
        return nullptr;
    if (qobject_cast<QLineEdit *>(w)) {
        QWidget *parent = w->parentWidget();
        if (qobject_cast<QAbstractSpinBox *>(parent) || qobject_cast<QComboBox *>(parent))
            return parent;
        return w;
    }
    if (qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w) || qobject_cast<QAbstractSpinBox *>(w) ||
        qobject_cast<QComboBox *>(w))
        return w;
    return nullptr;
}

// The wheel over a closed drop-down that the person is not using scrolls the
// page around it: passed to the nearest scrolling view above it (or dropped),
// so that scrolling a page never changes a choice under the pointer.
bool wheelPassesBy(QComboBox *combo, QWheelEvent *e)
{
    if (combo->hasFocus() || combo->view()->isVisible())
        return false;
    QWidget *up = combo->parentWidget();
    while (up && !qobject_cast<QAbstractScrollArea *>(up))
        up = up->parentWidget();
    if (auto *area = qobject_cast<QAbstractScrollArea *>(up)) {
        QWidget *view = area->viewport();
        const QPointF at = view->mapFromGlobal(e->globalPosition());
        QWheelEvent passed(at, e->globalPosition(), e->pixelDelta(), e->angleDelta(), e->buttons(), e->modifiers(),
                           e->phase(), e->inverted(), e->source());
        QCoreApplication::sendEvent(view, &passed);
    }
    e->accept();
    return true;
}

class Watcher : public QObject {
protected:
    bool eventFilter(QObject *obj, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::Polish:
            // Before the menu's window exists, so that its corners can stay clear.
            if (auto *menu = qobject_cast<QMenu *>(obj))
                menu->setAttribute(Qt::WA_TranslucentBackground);
            // A drop-down takes the keyboard by click or Tab, never by the wheel passing over it.
            if (auto *combo = qobject_cast<QComboBox *>(obj)) {
                combo->setFocusPolicy(Qt::StrongFocus);
                if (!arrowOf(combo))
                    new DropArrow(combo);
            }
            break;
        case QEvent::Wheel:
            if (auto *combo = qobject_cast<QComboBox *>(obj))
                return wheelPassesBy(combo, static_cast<QWheelEvent *>(e));
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            if (QWidget *field = fieldOf(obj))
                showRing(field, e->type() == QEvent::FocusIn);
            break;
        case QEvent::Resize:
            if (QWidget *field = fieldOf(obj); field == obj)
                if (FocusRing *ring = ringOf(field))
                    ring->setGeometry(field->rect());
            if (DropArrow *arrow = arrowOf(obj))
                arrow->place();
            break;
        case QEvent::EnabledChange:
            if (DropArrow *arrow = arrowOf(obj))
                arrow->update();
            break;
        default:
            break;
        }
        return false;
    }

private:
    static FocusRing *ringOf(QObject *obj)
    {
        // Found by name: FocusRing has no meta-object of its own to cast to.
        auto *w = qobject_cast<QWidget *>(obj);
        QWidget *ring = w ? w->findChild<QWidget *>(kRingName, Qt::FindDirectChildrenOnly) : nullptr;
        return static_cast<FocusRing *>(ring);
    }

    static DropArrow *arrowOf(QObject *obj)
    {
        auto *combo = qobject_cast<QComboBox *>(obj);
        QWidget *arrow = combo ? combo->findChild<QWidget *>(kArrowName, Qt::FindDirectChildrenOnly) : nullptr;
        return static_cast<DropArrow *>(arrow);
    }

    static void showRing(QWidget *field, bool focused)
    {
        FocusRing *ring = ringOf(field);
        if (!focused) {
            if (ring)
                ring->hide();
            return;
        }
        if (!ring)
            ring = new FocusRing(field);
        ring->setGeometry(field->rect());
        ring->raise();
        ring->show();
    }
};

} // namespace

void install()
{
    static Watcher *watcher = nullptr;
    if (watcher || !qApp)
        return;
    watcher = new Watcher;
    watcher->setParent(qApp);
    qApp->installEventFilter(watcher);
}

void setOwnFrame(QWidget *editor) { editor->setProperty(kOwnFrame, true); }

} // namespace native_widgets
