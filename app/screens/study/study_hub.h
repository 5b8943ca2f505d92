#pragma once

#include "screens/account/account_parts.h"
#include "core/json.h"
#include "ui/kit_widget.h"

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class NotesController;
struct Library;
class QScrollArea;
class QVBoxLayout;

namespace home_screen {

// One group of saved material on the study tab: the sets of a notebook, of a
// study group, the received ones and the others.
struct MaterialBucket {
    QString icon;
    QString title;      // the notebook's or group's title, or a Spanish text
    bool fixedTitle;    // "Recibidos" and "Otros" are translated; user titles are not
    QString key;        // "book:<id>", "group:<id>", "received" or "others"
    std::function<bool(const json::Object &)> filter;
    int count = 0;
};

// A set none of whose notebook or study group is in the library.
bool _isOrphanMaterial(const Library &library, const json::Object &set);
// The groups that hold at least one set, newest material first (equal keys
// keep notebooks, then groups, then received, then others, in library order).
std::vector<MaterialBucket> _materialBuckets(const Library &library);
// The text of a set's key, or "" when it is missing or not text.
QString _textOf(const json::Object &set, std::string_view key);
// The number of entries of a set's "sources" (0 when it is not a list).
int _sourceCount(const json::Object &set);

// The tile of one saved set: its badge, title and activity line, the share
// button; swiping it to the start sends it to the trash.
QWidget *_materialTile(QWidget *context, NotesController &controller, const json::Object &set);

} // namespace home_screen

// The home view's "Estudio" tab: the account, the start card or the saved
// material, the format tiles that open the study screen. It rebuilds when it
// is shown after the library or the account changed, not while hidden.
class StudyHub : public KitWidget {
    Q_OBJECT
public:
    explicit StudyHub(NotesController &controller, QWidget *parent = nullptr);

    NotesController &controller() const { return _controller; }
    bool showAllMaterials() const { return _showAll; }
    const std::optional<std::pair<QString, QString>> &scope() const { return _scope; }
    // The quick review's questions drawn at the last build.
    const json::Array &reviewQuestions() const { return _questions; }
    // How many times the tab built its content (tests and benchmarks).
    int builds() const { return _builds; }
    // Builds now when something changed since the last build.
    void refreshNow();

    // Pushes a screen over the home view.
    void _open(QWidget *view);

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void retranslate() override;

private:
    void _changed();
    void _schedule();
    QString _contentKey() const;
    void _build();
    QWidget *_accountStatus();
    QWidget *_startCard(bool hasNotebooks);
    QWidget *_formatTiles();
    QWidget *_materials();
    QWidget *_quickReview();
    QCoro::Task<void> _chooseScope(QWidget *anchor);
    // The scope's notebook or group title, or none when it is gone.
    std::optional<QString> _scopeTitle() const;
    QWidget *_toolCard(const QString &icon, const QString &title, const QString &line, std::function<void()> action);

    NotesController &_controller;
    QScrollArea *_scroll;
    QWidget *_content = nullptr;
    QVBoxLayout *_column = nullptr;
    QString _key;
    bool _dirty = true;
    bool _scheduled = false;
    bool _showAll = false;
    int _builds = 0;
    // The quick review's notebook ("book") or study group ("group"); none: all notebooks.
    std::optional<std::pair<QString, QString>> _scope;
    json::Array _questions; // the quick review's questions of the last build
};

// The saved material of one group, newest list order of the library.
class StudyMaterialListScreen : public account_parts::ScreenPage {
    Q_OBJECT
public:
    // title is a notebook's or group's own (shown as it is), or with
    // fixedTitle a Spanish text of the program (translated).
    StudyMaterialListScreen(NotesController &controller, QString title,
                            std::function<bool(const json::Object &)> filter, bool fixedTitle = false,
                            QWidget *parent = nullptr);

protected:
    QString barTitle() const override { return _title; }
    bool barTitleIsUserText() const override { return !_fixedTitle; }
    void retranslate() override;

private:
    void _rebuild();

    NotesController &_controller;
    QString _title;
    std::function<bool(const json::Object &)> _filter;
    bool _fixedTitle;
    QPointer<QWidget> _body;
    QString _key;
};
