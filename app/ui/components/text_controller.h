#pragma once

#include <QObject>
#include <QString>

// The text of a field, owned by the caller so that it outlives the field (a
// dialog's caller reads it after the dialog is gone).
class TextController : public QObject {
    Q_OBJECT
public:
    explicit TextController(const QString &text = QString(), QObject *parent = nullptr)
        : QObject(parent), _text(text)
    {
    }

    const QString &text() const { return _text; }
    void setText(const QString &text)
    {
        if (text == _text)
            return;
        _text = text;
        emit textChanged(_text);
    }

signals:
    void textChanged(const QString &text);

private:
    QString _text;
};
