#pragma once

#include <QLayout>
#include <QList>

// A wrapping row: items left to right, wrapping onto new lines, with fixed
// gaps between items and between lines.
class FlowLayout : public QLayout {
public:
    FlowLayout(int hGap, int vGap, QWidget *parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(_items.size()); }
    QLayoutItem *itemAt(int index) const override { return _items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;
    // Centres each item vertically in its line (off: items sit at the line's top).
    void setCentredLines(bool on) { _centred = on; }

private:
    int place(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> _items;
    int _hGap, _vGap;
    bool _centred = false;
};
