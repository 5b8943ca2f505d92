#pragma once

#include "screens/account/account_parts.h"
#include "core/json.h"
#include "ui/kit_widget.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class NotesController;
class ChoiceChip;
class ConnectionsSection;
class FlashcardDeck;
class FormatSwitcher;
class MindMapView;
class QVBoxLayout;
class WrittenAnswers;
struct Library;
struct NotePage;

// What the material viewer reads of a study set, as plain functions over the
// set and the library: every key is read value by value, so a set of any
// shape (a received one included) gives what it can.
namespace study_material {

// The set's result items that are study items (logistics questions left
// out), as copies; positions in this list are the viewer's positions.
json::Array visibleItems(const json::Object &set);
// The set's "bookTitle", else its "groupTitle", else "".
QString setTitle(const json::Object &set);
QString activityOf(const json::Object &set);

// The labels of the item's source pages, once each in order of first
// appearance, joined with ", ": a page of the library as "<notebook> ›
// <page>", else the "title" of every set source with that id.
QString sourceName(const Library &library, const json::Object &set, const json::Object &item);
// The label of a set source: the library page's when the source stands for a
// whole page that still exists, else the source's own "title".
QString sourceTitle(const Library &library, const json::Object &source);
// The first of the item's source ids whose page exists; none otherwise.
std::optional<QString> openSourceId(const Library &library, const json::Object &item);

// Whether a set source no longer matches its page (pages by id): the page is
// gone, its ink changed, or its text or signature differs from what was sent.
bool sourceChanged(const QHash<QString, const NotePage *> &pages, const json::Object &source);
// Whether the viewer warns that sources changed: some source changed, except
// on a received set none of whose pages is in this library.
bool showsChangeWarning(const Library &library, const json::Object &set);
// The received note of a received set ("Recibido de Ana", translated), or
// none for a set that was not received.
std::optional<QString> receivedNote(const json::Object &set);

// The number of distinct source page ids.
int pageCount(const json::Object &set);
// The translated label of the set's language when it differs from the app's
// and is one of the study languages; "" otherwise.
QString languageLabel(const Library &library, const json::Object &set);
// The information line after the badge: "<n> páginas", then " · " and the
// language label when there is one (translated).
QString infoLine(const Library &library, const json::Object &set);

// The library pages of the set's source ids in source order, gone ones skipped.
std::vector<std::shared_ptr<NotePage>> sourcePages(const Library &library, const json::Object &set);

// The page that shows the set of that id: the quiz game for a "Quiz" set
// (its header holds the switcher, the notes and the warnings), the viewer
// for every other; null when the library has no such set.
QWidget *screen(NotesController &controller, const QString &setId);
// The id of the set that a page made by screen() shows; "" for other pages.
QString shownSetId(const QWidget *page);

// Pushes the page of the set of that id (nothing when the library has no
// such set); completes when it is closed.
QCoro::Task<void> open(QWidget *context, NotesController &controller, QString setId);

// The card modes of a flashcard set: mode and segment label.
struct CardMode {
    const char *mode;
    const char *label;
};
inline constexpr CardMode cardModes[] = {{"deck", "Mazo"}, {"list", "Lista"}, {"write", "Responder"}};

// The format table: activity label and chip text.
struct Format {
    const char *activity;
    const char *label;
};
inline constexpr Format formats[] = {
    {"Resumen", "Resumen"}, {"Quiz", "Cuestionario"}, {"Tarjetas", "Fichas"}, {"Mapa mental", "Mapa"}};

} // namespace study_material

// The material viewer: one study set of Library::studySets, held by its "id"
// and found again at every use (inserting a set moves the others), shown as
// its activity asks: reading items, the cards as a deck, a list or written
// answers, the mind map; the edit sheet writes into the
// library's own set, and the controller's autosave stores it. The first frame
// holds the reading items that reach the bottom of the visible page, laid out
// with everything above them; the others are built hidden after it, a few at
// a time between events, and shown a batch at a time, or at once when the
// page is scrolled or grown towards them, each time laid out before the next
// frame. Quiz sets are shown by the
// quiz game instead (study_material::screen).
class StudyMaterialScreen : public account_parts::ScreenPage {
    Q_OBJECT
public:
    StudyMaterialScreen(NotesController &controller, QString setId, QWidget *parent = nullptr);

    const QString &setId() const { return _setId; }
    NotesController &controller() const { return _controller; }
    // The library's own set, or null when it is gone.
    const json::Object *studySet() const;

    const QString &cardMode() const { return _cardMode; }
    const QSet<int> &flipped() const { return _flipped; }
    void setCardMode(const QString &mode);
    void toggleFlip(int position);

    // The edit sheet on the visible item at that position, for its "answer"
    // (cards) or "body" (others).
    QCoro::Task<void> _edit(int position, QString field);
    QCoro::Task<void> openPage(QString pageId);
    // The number of builds so far.
    int builds() const { return _builds; }
    // The reading items built so far, and of those the set shows.
    int builtItems() const { return _built; }
    int itemCount() const { return _itemCount; }
    FlashcardDeck *deck() const;
    WrittenAnswers *writtenAnswers() const;

protected:
    QString barTitle() const override;
    bool barTitleIsUserText() const override { return true; }
    bool eventFilter(QObject *watched, QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void themeChanged() override;

private:
    void _changed();
    // Builds again when what the page shows has changed.
    void _refresh();
    void _rebuild();
    // The parts of a build: how many shown items reach into the view (they
    // come back at once), the kept parts set aside and a new content box
    // (its column returned), the lines above the material, the reading items
    // dropped and added, what follows the material, and the new content
    // shown at the place the page was scrolled to.
    int _itemsInView(int scrolled) const;
    QVBoxLayout *_freshContent();
    void _addHead(QVBoxLayout *l, const Library &library, const json::Object &set, const QString &activity,
                  const json::Array &visible, bool sourceChanged);
    void _dropItems();
    void _addItems(QVBoxLayout *l, const json::Array &visible,
                   std::vector<std::pair<QString, std::optional<QString>>> itemSources, int spacing, int keep);
    void _addTail(QVBoxLayout *l, const Library &library, const json::Object &set, bool connections,
                  const json::Array *sources);
    void _showContent(int scrolled, QWidget *shownFirst);
    // Adds reading items while more(the item just added, or null before the
    // first) asks for another: shown (those built hidden before first), or
    // hidden, to show later.
    void _appendItems(const std::function<bool(QWidget *)> &more, bool hidden);
    // Shows the items built hidden, and lays the page out.
    void _showBuilt();
    // Adds reading items until they reach lead pixels below what the page
    // shows.
    void _fillView(int lead);
    // Adds the reading items left for a few milliseconds, and asks for the
    // next turn while some are left.
    void _buildAhead();
    void _scheduleAhead();
    // Lays the whole page out at once, when on screen.
    void _layOutNow();
    // Puts the widgets of an item just built after those of the item before
    // it in the focus chain, so that Tab reaches the items in their order.
    void _chainTabStops(QWidget *item);
    // The items a page's height below what the page shows, once scrolled.
    void _scrolled();
    QWidget *_cards(const json::Array &visible);
    // Parts of the page: the badge with the information line, the button to
    // the concept network, and the mind map (kept across builds).
    QWidget *_infoLine(const Library &library, const json::Object &set, const QString &activity);
    QWidget *_networkButton();
    QWidget *_mindMapOf(const QString &title, const json::Array &visible);
    QWidget *_readingItem(const json::Object &item, int position, const QString &activity, const QString &sourceName,
                          const std::optional<QString> &openSource);
    QWidget *_sources(const Library &library, const json::Object &set);

    NotesController &_controller;
    QString _setId;
    QString _title;
    QString _cardMode = QStringLiteral("deck");
    QSet<int> _flipped;
    QWidget *_content = nullptr;
    QPointer<FormatSwitcher> _switcher;
    QPointer<ConnectionsSection> _connections;
    QPointer<MindMapView> _mindMap;
    QPointer<FlashcardDeck> _deck;
    QPointer<WrittenAnswers> _written;
    QPointer<QWidget> _items;
    QVBoxLayout *_itemsLayout = nullptr;
    // The items built, in their order, and the hidden box that holds those
    // built since the last were shown.
    std::vector<QWidget *> _itemWidgets;
    QPointer<QWidget> _waiting;
    int _built = 0;
    // The first _shown of the _built items are shown; the others are hidden.
    int _shown = 0;
    int _itemCount = 0;
    // The items the set shows, as of the last build, and each one's source
    // name and the page its source opens.
    json::Array _visible;
    std::vector<std::pair<QString, std::optional<QString>>> _itemSources;
    QByteArray _shownKey;
    bool _dirty = false;
    bool _scheduled = false;
    bool _aheadScheduled = false;
    bool _layingOut = false;
    QPointer<QWidget> _lastItemWidget;
    int _builds = 0;
};

// "Ver como" and one chip per format: opening another format of the same
// pages from their stored material, in place of the viewer that shows it.
class FormatSwitcher : public KitWidget {
    Q_OBJECT
public:
    FormatSwitcher(NotesController &controller, QString setId, bool onAccent, QWidget *parent = nullptr);

    bool busy() const { return _busy; }
    ChoiceChip *chip(const QString &activity) const;
    QCoro::Task<void> _open(QString activity);

protected:
    void retranslate() override;
    void themeChanged() override;

private:
    void _sync();

    NotesController &_controller;
    QString _setId;
    bool _onAccent;
    bool _busy = false;
    QWidget *_label = nullptr;
    std::vector<std::pair<QString, ChoiceChip *>> _chips;
};
