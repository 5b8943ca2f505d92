#pragma once

#include "core/json.h"
#include "ui/components/inline_message.h"
#include "ui/kit_widget.h"

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class NotesController;
struct Library;
struct Notebook;
struct NotePage;

// One part of a page's study text, as a glossary block sends it.
struct PagePart {
    std::shared_ptr<Notebook> notebook;
    std::shared_ptr<NotePage> page;
    int index = 0; // from 0
    int count = 1; // the page's number of parts
    QString text;

    // The page id, then "#<index>" after the first part.
    QString id() const;
    // "<notebook> › <page>", then " (<index + 1>/<count>)" when the page has several parts.
    QString title() const;
};

using GlossaryBlock = std::vector<PagePart>;

// The glossary of a notebook: a study set of activity "Glosario" that grows a
// few request blocks at a time; each block sent is remembered by the hash of
// its parts, so a later run sends only what is new or changed.
namespace glossary {

// The stable hash of the compact JSON of [[part id, part text], ...].
QString blockKey(const GlossaryBlock &block);

// The notebook's page parts gathered into blocks of at most 12 parts and
// 18,000 units (a single longer part makes a block of its own), in page order.
std::vector<GlossaryBlock> glossaryBlocks(const Library &library, const Notebook &notebook);

// The first "Glosario" set of the notebook in Library::studySets, or null.
json::Object *savedGlossary(Library &library, const Notebook &notebook);
const json::Object *savedGlossary(const Library &library, const Notebook &notebook);

// The block keys a set covers ("coverage"."blocks"; read value by value).
QStringList coveredBlocks(const json::Object &set);

struct Progress {
    int coveredPages = 0;
    int pendingBlocks = 0;
    int pagesWithText = 0;
};
// How much of the set's notebook the set covers; all zero when the notebook is gone.
Progress glossaryProgress(const Library &library, const json::Object &set);

// Makes or continues the notebook's glossary: up to 5 pending blocks, one
// request each, every block saved and flushed before the next. Completes with
// the set's id, or none when no set exists at the end. With open, the set is
// shown in the material viewer and the task completes when the viewer closes.
QCoro::Task<std::optional<QString>> makeGlossary(QWidget *context, NotesController *controller,
                                                 std::shared_ptr<Notebook> notebook, bool open = true);
// The same without opening the set.
QCoro::Task<std::optional<QString>> _makeGlossary(QWidget *context, NotesController *controller,
                                                  std::shared_ptr<Notebook> notebook);

// The notebooks with typed or imported text, in library order.
std::vector<std::shared_ptr<Notebook>> notebooksWithText(const Library &library);

// Lets the user pick a notebook with text and makes or continues its glossary.
QCoro::Task<void> chooseGlossaryNotebook(QWidget *context, NotesController *controller);

// A glossary item for a term of the server's reply.
json::Object glossaryItem(const QString &term, const QString &definition, const QString &pageId,
                          const QString &evidence, bool english);

} // namespace glossary

// The coverage line of a glossary set: nothing without pages with text; a
// warning with the pages covered and an action that continues the glossary
// while blocks are pending; a success line when everything is covered.
class GlossaryCoverage : public KitWidget {
    Q_OBJECT
public:
    GlossaryCoverage(NotesController &controller, QString setId, QWidget *parent = nullptr);

    bool running() const { return _running; }
    InlineMessage *message() const { return _message; }

private:
    void _rebuild();
    QCoro::Task<void> _continue();

    NotesController &_controller;
    QString _setId;
    bool _running = false;
    QPointer<InlineMessage> _message;
    QString _shown; // the text and action state shown, so an unchanged line is not rebuilt
};
