#pragma once

#include <QObject>
#include <QString>

// A selection in a text, in UTF-16 code units: start to end, collapsed when
// they are equal (the caret). Invalid (-1) until the field first has one.
struct TextSelection {
    int start = -1;
    int end = -1;

    bool isValid() const { return start >= 0 && end >= 0; }
    bool operator==(const TextSelection &o) const { return start == o.start && end == o.end; }
    static TextSelection collapsed(int at) { return TextSelection{at, at}; }
};

// The text of a field, owned by the caller so that it outlives the field (a
// dialog's caller reads it after the dialog is gone), with the field's
// selection while it has one.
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

    const TextSelection &selection() const { return _selection; }
    // The field reports its selection here as it moves.
    void setSelection(TextSelection selection)
    {
        if (selection == _selection)
            return;
        _selection = selection;
        emit selectionChanged();
    }

    // Text and selection together: the field shows both and takes focus.
    void setValue(const QString &text, TextSelection selection)
    {
        _selection = selection;
        if (text != _text) {
            _text = text;
            emit textChanged(_text);
        }
        emit valueSet();
    }

signals:
    void textChanged(const QString &text);
    void selectionChanged();
    // setValue was called: a field shows the selection and takes focus.
    void valueSet();

private:
    QString _text;
    TextSelection _selection;
};
