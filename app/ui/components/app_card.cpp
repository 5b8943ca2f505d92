/*
 * Draws a card as a box around the child and makes it pressable on demand. The box holds the
 * padding, outline and shadow and stays the same object for the card's whole life. setOnTap()
 * moves it between the card's own layout and a Pressable, so child(), padding() and the height
 * queries go straight to the box in both states.
 */
#include "ui/components/app_card.h"

#include "ui/app_shadow.h"
#include "ui/components/pressable.h"
#include "ui/panel.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

// The painted box of the card.
class CardBox : public KitWidget {
public:
    CardBox(QWidget *child, QMargins padding) : _child(child)
    {
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(padding);
        l->setSpacing(0);
        if (child)
            l->addWidget(child);
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
        ShadowCaster::attach(this, [this] {
            return QList<ShadowShape>{ShadowShape{QRectF(rect()), 16, AppShadow::of(this, 1), 1}};
        });
    }
    QWidget *child() const { return _child; }
    // A child whose height does not depend on its width keeps its size hint.
    bool hasHeightForWidth() const override { return layout()->hasHeightForWidth(); }
    int heightForWidth(int w) const override { return layout()->heightForWidth(w); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = colors();
        QPainter p(this);
        panel::paintOutlined(p, rect(), 15.5, c.surface, c.line);
    }
    // The shadow is taken from the theme through AppShadow::of, so it is renewed when the theme
    // changes.
    void themeChanged() override { ShadowCaster::update(this); }

private:
    QWidget *_child;
};

AppCard::AppCard(QWidget *child, std::function<void()> onTap, const QString &semanticLabel, QMargins padding,
                 QWidget *parent)
    : KitWidget(parent), _semanticLabel(semanticLabel)
{
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    _box = new CardBox(child, padding);
    l->addWidget(_box);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    if (!semanticLabel.isEmpty())
        setAccessibleName(semanticLabel);
    // Comes last, since it may move the box out of the layout and copies the stored label to the
    // Pressable.
    setOnTap(std::move(onTap));
}

QWidget *AppCard::child() const { return _box->child(); }

QMargins AppCard::padding() const { return _box->layout()->contentsMargins(); }

bool AppCard::hasHeightForWidth() const { return _box->hasHeightForWidth(); }

int AppCard::heightForWidth(int w) const { return _box->heightForWidth(w); }

void AppCard::setSemanticLabel(const QString &label)
{
    if (label == _semanticLabel)
        return;
    _semanticLabel = label;
    setAccessibleName(label);
    if (_press)
        _press->setSemanticLabel(label);
}

// Wraps or unwraps the box only when the card changes between inert and pressable; otherwise it
// just replaces the handler. The label is passed on here because it may have been set while there
// was no Pressable.
void AppCard::setOnTap(std::function<void()> onTap)
{
    if (onTap && !_press) {
        _press = new Pressable(nullptr, this);
        _press->setPressedScale(Pressable::buttonScale);
        _press->setSemanticLabel(_semanticLabel);
        layout()->removeWidget(_box);
        _press->setChild(_box);
        layout()->addWidget(_press);
    } else if (!onTap && _press) {
        // The box has to leave the Pressable before the delete, or it would be destroyed as its
        // child. Setting a new parent hides a widget in Qt, hence the show() below.
        _press->takeChild();
        layout()->removeWidget(_press);
        _box->setParent(this);
        layout()->addWidget(_box);
        _box->show();
        delete _press;
        _press = nullptr;
    }
    if (_press)
        _press->setOnTap(std::move(onTap));
}
