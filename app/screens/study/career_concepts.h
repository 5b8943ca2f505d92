#pragma once

#include "screens/account/account_parts.h"
#include "core/json.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class NotesController;
class QComboBox;
class AppTextField;
struct Library;
struct Notebook;

// One concept of the career: the items of every glossary that define it, by
// the notebook ("materia") whose glossary holds each.
struct CareerConcept {
    struct Entry {
        std::shared_ptr<Notebook> book;
        QString setId;
        const json::Object *item = nullptr; // the glossary item itself, as stored in its set
    };
    QString heading; // trimmed, of the first item met
    std::vector<Entry> entries;
};

namespace career_concepts {

// The concepts of all glossary sets of the notebooks (all, or those under the
// folder and its sub-folders), grouped by folded trimmed heading and sorted by
// it in code units. The entries point into the library's sets: gather again
// after anything changes them.
std::vector<CareerConcept> careerConcepts(const Library &library, const std::optional<QString> &folderId);

// Whether the concept's heading or any entry's definition holds the query,
// folded; a blank query matches everything.
bool matches(const CareerConcept &item, const QString &query);

// Every folder as (id, path of titles joined by " › "), sorted by that label.
std::vector<std::pair<QString, QString>> folderChoices(const Library &library);

// The definition dialog: the trimmed text when the user saves, none when the
// user cancels or closes it.
QCoro::Task<std::optional<QString>> editDefinition(QWidget *context, QString heading, QString bookTitle,
                                                   QString definition);

} // namespace career_concepts

// "Conceptos de la carrera": the glossaries of all notebooks, or of one
// folder's, joined into one list of concepts, with a search, the page buttons
// of each definition and its correction.
class CareerConceptsScreen : public account_parts::ScreenPage {
    Q_OBJECT
public:
    explicit CareerConceptsScreen(NotesController &controller, QWidget *parent = nullptr);

    NotesController &controller() const { return _controller; }
    const std::optional<QString> &folder() const { return _folder; }
    const QString &query() const { return _query; }
    void setFolder(std::optional<QString> folder);

    QCoro::Task<void> _edit(QString setId, QString heading, QString bookId);

protected:
    QString barTitle() const override;
    void retranslate() override;

private:
    void _rebuild();
    // Adds the next cards of the matching concepts; the rest follow as the
    // list is scrolled near its end.
    void _more();
    QWidget *_concept(const CareerConcept &item);

    NotesController &_controller;
    std::optional<QString> _folder;
    QString _query;
    QWidget *_header = nullptr;
    QComboBox *_folders = nullptr;
    AppTextField *_search = nullptr;
    QWidget *_body = nullptr;
    std::vector<CareerConcept> _matching; // after the filters, in order
    size_t _built = 0;                    // cards made of them
};
