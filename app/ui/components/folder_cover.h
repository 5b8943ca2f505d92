#pragma once

#include "ui/kit_widget.h"

// The cover of a folder: a 3:4 raised box with a folder icon, the title and
// the number of notebooks inside.
class FolderCover : public KitWidget {
    Q_OBJECT
public:
    FolderCover(const QString &title, int notebookCount, QWidget *parent = nullptr);

    void setFolder(const QString &title, int notebookCount);
    QString title() const { return _title; }
    // The count line as shown ("3 cuadernos", "1 cuaderno").
    QString countLine() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void retranslate() override;

private:
    QString _title;
    int _count;
};
