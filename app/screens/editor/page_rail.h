#pragma once

#include "models.h"
#include "ui/components/pressable.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPixmap>

#include <functional>
#include <optional>

class AppText;
class IconButton;
class RailList;

// The page rail of the wide editor: the header "PÁGINAS" with a button that
// adds a page, then a card per page (its preview with text and text boxes,
// and its title) in notebook order, the current page in the accent colour.
// The list is painted lazily: only the cards on screen are drawn, and each
// page's preview is rendered once at the width it is shown and kept until
// the page's picture changes.
class PageRail : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 110, cardHeight = 146, titleGap = 8, titleHeight = 16, spacing = 20;
    static constexpr int pitch = cardHeight + titleGap + titleHeight + spacing;
    // Material images of the previews are decoded at this width.
    static constexpr int previewWidth = 220;

    PageRail(std::function<void(NotePagePtr)> onSelect, std::function<void()> onAdd, QWidget *parent = nullptr);
    ~PageRail() override;

    // Shows the notebook's pages with `current` marked; repaints only what changed.
    void sync(const NotebookPtr &notebook, const NotePagePtr &current);
    // Scrolls the list so that the page at the index is in view.
    void reveal(int index);

    // For the tests and the benchmarks.
    QAbstractScrollArea *list() const;
    IconButton *addButton() const { return _add; }
    // A card's rectangle in the list's viewport (may lie outside it).
    QRect cardRect(int index) const;
    // The indexes of the cards at least partly in view.
    std::pair<int, int> shownRange() const;
    // How many previews have been drawn whole, how many took added strokes
    // onto the picture they had, and how many are kept.
    int previewRenders() const;
    int previewAdds() const;
    int cachedPreviews() const;

private:
    AppText *_heading;
    IconButton *_add;
    RailList *_list;
};

// A round tonal icon button laid over the page (the page arrows). Without an
// action it stays visible, greyed, and does nothing.
class PageArrow : public Pressable {
    Q_OBJECT
public:
    static constexpr int size = 44;

    PageArrow(const QString &icon, const QString &tooltip, QWidget *parent = nullptr);
    void setAction(std::function<void()> action);
    bool enabledArrow() const { return hasOnTap(); }
    QString icon() const { return _icon; }

protected:
    void retranslate() override;

private:
    QString _icon;
    QString _tooltip;
    QWidget *_face;
    friend class ArrowFace;
};
