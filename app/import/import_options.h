#pragma once

#include "import/import_types.h"
#include "ui/components/pressable.h"
#include "ui/kit_widget.h"

#include <QList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppButton;
class AppText;
class AppTextField;
class InlineMessage;
class NotesController;
class PagePreview;
class QWidget;

namespace import_options {

// Shows the import options screen over context's navigator, preset with the
// controller's default options for the preview's aspect; completes with the
// options chosen, or none when the user leaves it (at once when there is no
// navigator).
QCoro::Task<std::optional<ImportOptions>> chooseImportOptions(QWidget *context, NotesController &controller,
                                                              ImportPreview preview);

// The import that the library's import buttons start: the open dialog of the
// kind, this options screen over context's navigator for the material picked,
// then the import into the folder (when it still exists). Completes when the
// import has ended and never fails; while it runs and afterwards, the
// controller's import fields (busy, progressDone / progressTotal, message,
// lastImportedId) tell how it goes. Does nothing while another import runs.
QCoro::Task<void> importFile(QWidget *context, NotesController &controller, ImportKind kind,
                             std::optional<QString> folderId);

} // namespace import_options

// How the user wants the material arranged on each page.
enum class _Choice { material, below, beside };

// A small picture of a page in a layout: the page outline, writing lines
// where the notes go, and the material as a filled box.
class _LayoutGlyph : public KitWidget {
    Q_OBJECT
public:
    explicit _LayoutGlyph(PageLayout layout, QWidget *parent = nullptr);
    PageLayout layout() const { return _layout; }
    // Draws the glyph of the layout into area.
    static void paintGlyph(QPainter &p, const QRectF &area, PageLayout layout, const QColor &material,
                           const QColor &line);
    QSize sizeHint() const override { return QSize(44, 44); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    PageLayout _layout;
};

// One arrangement to choose: glyph, title over description, radio mark.
class _ChoiceTile : public Pressable {
    Q_OBJECT
public:
    _ChoiceTile(PageLayout glyph, const QString &title, const QString &description, std::function<void()> onTap,
                QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    // How far the selected look is shown (animated from 0 to 1).
    qreal selectedLook() const { return _look; }

private:
    bool _selected = false;
    qreal _look = 0;
    QWidget *_face;
    class QVariantAnimation *_anim = nullptr;
    friend class ImportTileFace;
};

// A labelled on/off switch.
class _Switch : public Pressable {
    Q_OBJECT
public:
    _Switch(std::function<void()> onTap, QWidget *parent = nullptr);
    void setState(const QString &label, bool on);
    bool isOn() const { return _on; }
    QString label() const { return _label; }

protected:
    void retranslate() override;

private:
    QString _label;
    bool _on = false;
    QWidget *_face;
    friend class ImportSwitchFace;
};

// A rounded label to choose, filled and checked while chosen; dimmed and
// inert while disabled.
class _Chip : public Pressable {
    Q_OBJECT
public:
    _Chip(std::function<void()> onTap, QWidget *parent = nullptr);
    // label: the translated text shown.
    void setState(const QString &label, bool selected, bool enabled = true);
    bool isSelected() const { return _selected; }
    bool isChipEnabled() const { return _enabled; }
    QString label() const { return _label; }

private:
    QString _label;
    bool _selected = false;
    bool _enabled = true;
    std::function<void()> _tap;
    QWidget *_face;
    friend class ImportChipFace;
};

// Before an import makes its notebook: the first material pages, how they
// are to be arranged, the paper for the notes and, for a long PDF, which
// pages to take. Closes with the options, or with nothing when cancelled.
class ImportOptionsScreen : public KitWidget {
    Q_OBJECT
public:
    static constexpr int maxPages = 500;
    // At least this wide, two preview pages in a taller panel.
    static constexpr int wideScreen = 720;

    ImportOptionsScreen(ImportPreview preview, ImportOptions defaults, QWidget *parent = nullptr);
    ~ImportOptionsScreen() override;

    const ImportPreview &preview() const { return _preview; }
    _Choice choice() const { return _choice; }
    bool swapped() const { return _swapped; }
    PaperStyle paper() const { return _paper; }
    bool somePages() const { return _somePages; }

    // What the user does.
    void choose(_Choice choice);
    void setSwapped(bool swapped);
    void setPaper(PaperStyle paper);
    void setSomePages(bool some);
    // Closes with the options chosen; nothing while the range is wrong.
    void confirm();
    // Closes without options.
    void cancel();

    struct Range {
        std::optional<QString> error; // Spanish, with the page count in place
        std::optional<int> first, last;
    };
    PageLayout _layout() const;
    Range _range() const;
    bool _canChoosePages() const;
    // The translated count line; none for fewer than 1 page.
    std::optional<QString> _count() const;
    // The page a preview image is shown on: the current layout and paper.
    NotePagePtr _page(const QString &path) const;

    // The preview pages shown now, and the panel's height.
    QList<PagePreview *> shownPreviews() const;
    int previewPanelHeight() const;

signals:
    // The screen closed: the options, or none when cancelled.
    void closed(std::optional<ImportOptions> options);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void retranslate() override;

private:
    void build();
    void sync();
    void close(std::optional<ImportOptions> options);

    ImportPreview _preview;
    _Choice _choice;
    bool _swapped;
    PaperStyle _paper;
    bool _somePages;
    bool _closed = false;

    QWidget *_previewPanel = nullptr;
    QList<PagePreview *> _previews;
    AppText *_countLine = nullptr;
    QList<_ChoiceTile *> _tiles;
    _Switch *_swap = nullptr;
    QWidget *_paperSection = nullptr;
    QList<std::pair<PaperStyle, _Chip *>> _paperChips;
    QWidget *_pageSection = nullptr;
    _Chip *_allChip = nullptr;
    _Chip *_someChip = nullptr;
    QWidget *_fields = nullptr;
    AppTextField *_firstField = nullptr;
    AppTextField *_lastField = nullptr;
    InlineMessage *_rangeError = nullptr;
    AppText *_rangeNote = nullptr;
    AppButton *_import = nullptr;
};
