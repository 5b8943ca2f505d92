#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>

// Keeps the keyboard focus across a rebuild of a view's children: remembers
// the object name of the focused widget inside scope, and restore() gives the
// focus to the new widget of that name (if there is one).
class FocusByName {
public:
    explicit FocusByName(QWidget *scope) : _scope(scope)
    {
        QWidget *f = QApplication::focusWidget();
        if (f && scope && scope->isAncestorOf(f))
            _name = f->objectName();
    }

    void restore() const
    {
        if (!_scope || _name.isEmpty())
            return;
        for (QWidget *w : _scope->findChildren<QWidget *>(_name)) {
            if (!hiddenIn(w)) {
                w->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
    }

private:
    // Whether w or one of its ancestors below the scope was hidden on purpose
    // (the old children of a rebuild wait hidden for their deletion).
    bool hiddenIn(const QWidget *w) const
    {
        for (; w && w != _scope; w = w->parentWidget())
            if (w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->testAttribute(Qt::WA_WState_Hidden))
                return true;
        return false;
    }

    QPointer<QWidget> _scope;
    QString _name;
};
