#pragma once

#include "screens/account/account_parts.h"
#include "core/json.h"
#include "study/ask_exchange.h"
#include "study/knowledge.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AppTextField;
class NotesController;
class QComboBox;
class QVBoxLayout;
class SendButton;
struct Library;
struct Notebook;

namespace ask_notes {

inline constexpr int storedLimit = 30;   // exchanges kept per scope
inline constexpr int contextLimit = 500; // UTF-16 units of a question sent with its context

// "all" for no scope, else the scope itself ("b:<notebook id>", "g:<group id>").
QString scopeKey(const std::optional<QString> &scope);
// The question with the earlier question and answer after it, cut to 500 units.
QString withContext(const QString &question, const AskExchange &previous);
// Whether a question leans on the one before it: it goes on from it ("¿Y
// en las plantas?", "And why?"), points back at what was said ("su",
// "eso", "it", "they"), or names nothing of its own to look for ("¿Por
// qué?").
bool refersToPrevious(const QString &question);
// The answer when no page of the scope mentions the question's words, in the UI
// language: how many pages with text and notebooks were read.
QString nothingFoundText(qint64 pages, qint64 notebooks);

} // namespace ask_notes

// The conversation of one screen and the scope it belongs to. Shared with a
// question being answered: a question still out when the screen closes
// finishes and is stored all the same.
class AskNotesState {
public:
    explicit AskNotesState(NotesController &controller) : controller(&controller) {}

    NotesController *controller;
    std::vector<std::shared_ptr<AskExchange>> history; // newest first
    std::optional<QString> scope;                      // none: all notebooks
    bool busy = false;

    const Library &_library() const;
    // The notebooks of the scope, in library order.
    std::vector<std::shared_ptr<Notebook>> _books() const;
    // The newest answered exchange that is neither pending nor local, when the
    // question refers to it (ask_notes::refersToPrevious).
    std::shared_ptr<AskExchange> _previousFor(const QString &question) const;
    // The first 30 finished exchanges under the scope's key, then a change.
    void _saveHistory();
    // The scope's stored conversation, unreadable entries skipped.
    void _loadHistory();
    // Forgets the scope's conversation (other scopes keep theirs).
    void _clearHistory();
};

// "Pregúntale a tus apuntes": a chat that answers questions about the user's
// notes from saved material, from nothing (no page mentions the words) or from
// the study server over the passages the local retrieval picked, citing pages.
class AskNotesScreen : public account_parts::ScreenPage {
    Q_OBJECT
public:
    explicit AskNotesScreen(NotesController &controller, QWidget *parent = nullptr);
    ~AskNotesScreen() override;

    NotesController &controller() const { return *_s->controller; }
    const std::shared_ptr<AskNotesState> &state() const { return _s; }
    AppTextField *input() const { return _input; }

    // Answers the field's question, or asks retry again through the server
    // (skipping saved material and leaving the field alone).
    QCoro::Task<void> _ask(std::optional<QString> retry = std::nullopt);
    // Chooses the scope and shows its conversation.
    void setScope(std::optional<QString> scope);

    QWidget *_bubble(const AskExchange &exchange);
    QWidget *_source(const QString &pageId, const std::optional<QString> &quote);
    QString _label(const QString &pageId) const;
    QCoro::Task<void> _open(QString pageId);

protected:
    QString barTitle() const override;
    QList<QWidget *> barActions() override;
    void retranslate() override;

private:
    // Shows the conversation, the bar's action and the panel's state anew.
    void _refresh();
    void _fillScopes();
    // The exchanges are made a few at a time from the newest: the next older
    // ones are put above those shown once the conversation is scrolled near
    // its top (or does not fill the view), keeping what is in view in place.
    void _buildOlder(size_t count);
    void _fillAbove();

    std::shared_ptr<AskNotesState> _s;
    QWidget *_list = nullptr;
    QVBoxLayout *_listLayout = nullptr;
    // While the conversation, kept to its newest exchange, is moved so that
    // no line stands half under the top bar.
    bool _clearingTop = false;
    QComboBox *_scopes = nullptr;
    AppTextField *_input = nullptr;
    SendButton *_send = nullptr;
    bool _toBottom = false;
    bool _refreshQueued = false;
    size_t _built = 0;
    bool _fillQueued = false;
    // While older exchanges come in above: the view's distance from the end,
    // kept until the user scrolls.
    std::optional<int> _keepFromBottom;
};
