// The editor's ways between pages: adding a page, the pages sheet, going to
// a page by number, and bookmarks with their sheet.
#include "screens/editor/editor_screen.h"

#include "app_language.h"
#include "controller.h"
#include "screens/editor/page_rail.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_dialog.h"
#include "ui/components/icon_glyph.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/elided_label.h"
#include "ui/components/pressable.h"
#include "ui/components/section_header.h"
#include "ui/components/text_controller.h"
#include "ui/icons.h"
#include "ui/overlay_host.h"
#include "ui/panel.h"

#include <QHBoxLayout>
#include <QRegularExpression>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Looks the template up with its placeholders still in it, so a translation table needs one entry
// per sentence and not one per value; the values go in afterwards. Without a translation, "Página
// {0} de {1}" with {"3", "12"} becomes "Página 3 de 12". Values are put in one after another over
// the whole text, so a value that itself contains "{1}" would be filled in by the next round.
QString trWith(const QString &spanish, const QStringList &values)
{
    QString out = app_language::tr(spanish);
    for (int i = 0; i < values.size(); ++i)
        out.replace(QStringLiteral("{%1}").arg(i), values[i]);
    return out;
}

// A row of the pages and bookmarks sheets: icon, title (and subtitle), a
// check on the current page, highlighted when current.
class SheetRow : public KitWidget {
public:
    SheetRow(const QString &icon, const QString &title, const QString &subtitle, bool current)
        : _current(current)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 10, 16, 10);
        row->setSpacing(14);
        row->addWidget(new IconGlyph(icon, current ? ColorRole::accent : ColorRole::inkSoft, 22));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        TextStyle titleStyle = AppType::bodyMedium();
        if (current)
            titleStyle.font.setWeight(QFont::DemiBold);
        auto *label = new ElidedLabel(title, titleStyle, current ? ColorRole::accent : ColorRole::ink);
        label->setObjectName(QStringLiteral("sheet-row-title"));
        texts->addWidget(label);
        // The pages sheet passes an empty subtitle; adding no label then keeps the title centred
        // in the row instead of leaving a blank second line.
        if (!subtitle.isEmpty()) {
            auto *sub = new ElidedLabel(subtitle, AppType::bodySmall(), ColorRole::inkSoft);
            sub->setObjectName(QStringLiteral("sheet-row-subtitle"));
            texts->addWidget(sub);
        }
        // The stretch gives the texts all the width left over, which pushes the check to the right
        // edge and lets long titles elide.
        row->addLayout(texts, 1);
        if (current)
            row->addWidget(new IconGlyph(QStringLiteral("check"), ColorRole::accent, 22));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (_current)
            panel::paintChosenRow(this, colors().accentSoft);
    }

private:
    bool _current;
};

// Builds one row of either sheet. The key becomes the object name by which the row can be found,
// and the accessible label is the title alone, without the subtitle.
Pressable *sheetRow(const QString &key, const QString &icon, const QString &title, const QString &subtitle,
                    bool current, std::function<void()> onTap)
{
    auto *tap = new Pressable(new SheetRow(icon, title, subtitle, current));
    tap->setObjectName(key);
    tap->setPressedScale(Pressable::buttonScale);
    tap->setOnTap(std::move(onTap));
    tap->setSemanticLabel(title);
    tap->setSemanticSelected(current);
    return tap;
}

} // namespace

// ---- adding a page ----------------------------------------------------------------------

void EditorScreen::_addPage()
{
    // _select() ignores a page that is not in the notebook, so this relies on addPage() having put
    // the new page into the notebook's list before it returns.
    NotePagePtr page = _controller.addPage(*_notebook);
    _select(page);
}

// ---- pages sheet ------------------------------------------------------------------------

QCoro::Task<void> EditorScreen::_showPages()
{
    // Shows the sheet and waits for a string that tells what was tapped: "add", or "page:"
    // followed by a page id; no value means the sheet was closed without a choice. The screen can
    // be deleted during the wait, hence the guarded pointer.
    QPointer<EditorScreen> self(this);
    NotebookPtr notebook = _notebook;
    NotePagePtr current = _page;
    // The builder captures shared pointers to the notebook and page instead of the screen, so it
    // does not depend on the screen's members.
    std::function<QWidget *(QWidget *)> builder = [notebook, current](QWidget *sheet) -> QWidget * {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("pages-sheet"));
        content->setFixedHeight(390);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(8, 0, 8, 12);
        column->setSpacing(8);
        TextStyle titleStyle = AppType::titleMedium();
        titleStyle.font.setPixelSize(17);
        titleStyle.font.setWeight(QFont::Bold);
        auto *title = new AppText(QStringLiteral("Páginas del cuaderno"), titleStyle);
        title->setContentsMargins(12, 0, 12, 0);
        column->addWidget(title);
        auto *scroll = panel::transparentScrollArea();
        auto *list = new QWidget;
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(2);
        // The row callbacks keep a guarded pointer, so a tap that arrives after the sheet is
        // destroyed does nothing.
        QPointer<QWidget> sheetView(sheet);
        for (const NotePagePtr &page : notebook->pages) {
            const bool marked = notebook->bookmarks.contains(page->id);
            rows->addWidget(sheetRow(QStringLiteral("pages-sheet-") + page->id,
                                     marked ? QStringLiteral("bookmark") : QStringLiteral("description"), page->shownTitle(),
                                     QString(), page == current, [sheetView, page] {
                                         // The prefix keeps page ids apart from the "add" answer,
                                         // even if a page had that very id.
                                         if (sheetView)
                                             core::closeOverlay(sheetView, QStringLiteral("page:") + page->id);
                                     }));
        }
        rows->addStretch();
        scroll->setWidget(list);
        scroll->setWidgetResizable(true);
        column->addWidget(scroll, 1);
        auto *add = new AppButton(AppButton::Fields{QStringLiteral("Nueva página"), [sheetView] {
                                                        if (sheetView)
                                                            core::closeOverlay(sheetView, QStringLiteral("add"));
                                                    },
                                                    QStringLiteral("add"), false, AppButtonVariant::primary});
        add->setObjectName(QStringLiteral("pages-sheet-add"));
        column->addWidget(add);
        return content;
    };
    QCoro::Task<std::optional<QString>> sheet = core::showAppSheet<QString>(this, builder);
    const std::optional<QString> chosen = co_await std::move(sheet);
    if (!self || !chosen)
        co_return;
    if (*chosen == QLatin1String("add")) {
        self->_addPage();
        co_return;
    }
    // Drops the five characters of "page:", so "page:abc" gives "abc".
    const QString id = chosen->mid(5);
    // The page is looked up again by id in the notebook as it is now: it may have been deleted
    // while the sheet was open, and then nothing is selected.
    for (const NotePagePtr &page : self->_notebook->pages)
        if (page->id == id) {
            self->_select(page);
            break;
        }
}

// ---- go to a page -----------------------------------------------------------------------

std::optional<int> EditorScreen::goToIndex(const QString &text, int pageCount)
{
    // Takes an optional sign and ASCII digits, nothing else: "3", "+3" and "-2" pass, while "",
    // "3.5" and "2a" give no index. The expression is static so that it is compiled once.
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    // Refusing a count below 1 also keeps the clamp below valid, which needs its upper end to be
    // no less than 0.
    if (pageCount < 1 || !whole.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong number = trimmed.toLongLong(&ok);
    if (!ok) // too many digits for a number: beyond either end
        return trimmed.startsWith(QLatin1Char('-')) ? 0 : pageCount - 1;
    // Turns the page number typed, counted from 1, into an index and pulls it to the nearest end.
    // With 12 pages "3" gives 2, "0" gives -1 and then 0, and "99" gives 98 and then 11.
    return int(std::clamp<qlonglong>(number - 1, 0, pageCount - 1));
}

// Asks for a page number in a dialog and selects that page. Confirming closes the dialog with the
// field's text; cancelling closes it with no value.
QCoro::Task<void> EditorScreen::_goToPage()
{
    QPointer<EditorScreen> self(this);
    const int count = int(_notebook->pages.size());
    auto *field = new TextController(QString::number(_pageIndex() + 1));
    // The closures are made before the input exists, so they share this slot, which is filled once
    // the input is built. As the pointer in it is guarded, a late call finds null and does
    // nothing.
    auto holder = std::make_shared<QPointer<QWidget>>();
    // Shared by the keyboard's completion key and the "Ir" button, so both give the same answer.
    auto go = [holder, field] {
        if (*holder)
            core::closeOverlay(*holder, field->text());
    };
    AppTextField::Fields fields;
    fields.controller = field;
    fields.label = trWith(QStringLiteral("Página (1 a {0})"), {QString::number(count)});
    fields.keyboardType = KeyboardKind::number;
    fields.onEditingComplete = go;
    auto *input = new AppTextField(std::move(fields));
    input->setObjectName(QStringLiteral("go-to-page-field"));
    *holder = input;
    auto *cancel = new AppButton(QStringLiteral("Cancelar"),
                                 [holder] {
                                     if (*holder)
                                         core::closeOverlay(*holder);
                                 },
                                 AppButtonVariant::ghost);
    cancel->setObjectName(QStringLiteral("go-to-page-cancel"));
    auto *ok = new AppButton(QStringLiteral("Ir"), go, AppButtonVariant::primary);
    ok->setObjectName(QStringLiteral("go-to-page-go"));
    auto *dialog = new AppDialog(QStringLiteral("Ir a página"), input, {cancel, ok});
    dialog->setObjectName(QStringLiteral("go-to-page-dialog"));
    QCoro::Task<std::optional<QString>> shown = core::showAppDialog<QString>(this, dialog);
    const std::optional<QString> answer = co_await std::move(shown);
    // The field's text outlives the dialog's closing animation, then goes.
    QTimer::singleShot(300, field, [field] { delete field; });
    // The deletion of the field is already scheduled at this point, so leaving here on a cancel or
    // a closed screen does not leak it.
    if (!self || !answer)
        co_return;
    // Uses the count taken when the dialog opened, the same one its label showed to the user.
    const std::optional<int> index = goToIndex(*answer, count);
    if (!index)
        co_return;
    // Pages may have gone while the dialog was open. If "12" was typed with 12 pages, the index is
    // 11; with 10 pages left the last index is 9, and page 10 is selected instead of reading past
    // the end.
    const int last = int(self->_notebook->pages.size()) - 1;
    self->_select(self->_notebook->pages[size_t(std::min(*index, last))]);
}

// ---- bookmarks --------------------------------------------------------------------------

QStringList EditorScreen::sortedBookmarks(const Notebook &notebook, const QStringList &ids)
{
    // Finds a page's place by a linear search. An id with no page counts as place 0 and so sorts
    // among the first; it is not dropped here.
    auto position = [&](const QString &id) {
        for (size_t i = 0; i < notebook.pages.size(); ++i)
            if (notebook.pages[i]->id == id)
                return int(i);
        return 0;
    };
    QStringList out = ids;
    // Puts the ids in page order: with pages a, b, c the ids {c, a} become {a, c}. The sort is
    // stable, so ids that share a place keep the order they came in.
    std::stable_sort(out.begin(), out.end(),
                     [&](const QString &a, const QString &b) { return position(a) < position(b); });
    return out;
}

bool EditorScreen::_bookmarked() const { return _notebook->bookmarks.contains(_page->id); }

void EditorScreen::_toggleBookmark()
{
    // Works on a copy and hands the finished list to the controller in one call.
    QStringList bookmarks = _notebook->bookmarks;
    // The number removed tells whether the page was marked, and removing every match also clears
    // duplicates. A removal keeps the order of the rest, so sorting is needed after an addition
    // alone.
    const bool removed = bookmarks.removeAll(_page->id) > 0;
    if (!removed) {
        bookmarks.append(_page->id);
        bookmarks = sortedBookmarks(*_notebook, bookmarks);
    }
    _controller.setBookmarks(*_notebook, std::move(bookmarks));
    scheduleRefresh();
    core::showAppSnack(this, removed ? QStringLiteral("Marcador quitado") : QStringLiteral("Página marcada"));
}

// Works like the pages sheet, except that the answer is the bare page id, as there is no other
// button to tell apart.
QCoro::Task<void> EditorScreen::_showBookmarks()
{
    QPointer<EditorScreen> self(this);
    NotebookPtr notebook = _notebook;
    NotePagePtr current = _page;
    std::function<QWidget *(QWidget *)> builder = [notebook, current](QWidget *sheet) -> QWidget * {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("bookmarks-sheet"));
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(8, 0, 8, 12);
        column->setSpacing(6);
        auto *header = new SectionHeader(QStringLiteral("Marcadores"));
        header->setContentsMargins(12, 0, 12, 0);
        column->addWidget(header);
        if (notebook->bookmarks.isEmpty()) {
            auto *empty = new AppText(QStringLiteral("Aún no hay marcadores. Marca una página desde Opciones de página."),
                                      AppType::bodyMedium());
            empty->setObjectName(QStringLiteral("bookmarks-empty"));
            empty->setColorRole(ColorRole::inkSoft);
            empty->setContentsMargins(12, 8, 12, 8);
            column->addWidget(empty);
        }
        QPointer<QWidget> sheetView(sheet);
        const QString count = QString::number(notebook->pages.size());
        for (const QString &id : notebook->bookmarks) {
            // A bookmark can outlive its page; such an id has no title or number to show, so its
            // row is left out.
            const auto it = std::find_if(notebook->pages.begin(), notebook->pages.end(),
                                         [&](const NotePagePtr &p) { return p->id == id; });
            if (it == notebook->pages.end())
                continue;
            const NotePagePtr page = *it;
            // The distance from the start counts from 0 and the label from 1: the page at index 2
            // of 12 reads "Página 3 de 12".
            const QString where =
                trWith(QStringLiteral("Página {0} de {1}"), {QString::number(it - notebook->pages.begin() + 1), count});
            column->addWidget(sheetRow(QStringLiteral("bookmark-") + id, QStringLiteral("bookmark"), page->shownTitle(), where,
                                       page == current, [sheetView, id] {
                                           if (sheetView)
                                               core::closeOverlay(sheetView, id);
                                       }));
        }
        return content;
    };
    QCoro::Task<std::optional<QString>> sheet = core::showAppSheet<QString>(this, builder);
    const std::optional<QString> chosen = co_await std::move(sheet);
    if (!self || !chosen)
        co_return;
    // Searches the pages again after the wait, so a bookmark whose page was deleted meanwhile
    // selects nothing.
    for (const NotePagePtr &page : self->_notebook->pages)
        if (page->id == *chosen) {
            self->_select(page);
            break;
        }
}
