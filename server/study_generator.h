#pragma once

#include "core/json.h"
#include "study_text.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The offline generator of study material: everything it writes quotes the
// text it was given word for word, so that the client's quotation check holds
// by construction, and nothing else is made up. The same request gives the
// same bytes; the batch id only orders quiz options.
namespace study_generator {

// The model tag of material made here.
inline const QString kModelTag = QStringLiteral("velora-extractive-1");
inline constexpr int kMaxItems = 5;

// One page part for "/study/page".
struct PageRequest {
    QString id;
    QString title;
    QString text;
    QString language; // "source", "es", "en", "fr", "pt", "de" or "it"
    QString batch;
    QStringList knownConcepts;
    // The reading of the page image, when an image was sent; material only
    // when it is not the blank-image sentence (blankVisual).
    std::optional<QString> visualText;
    bool blankVisual = false;
    // The texts of the notebook's other pages, when the client sends them:
    // sentences found on three or more pages are boilerplate, terms are
    // weighed against the notebook, and quiz distractors may come from there.
    QStringList notebook;
};

// The page bundle: "summary", "quiz", "cards" and "mindMap", each
// {"title", "notice", "items"}, plus "_visualText" when the request has one.
// Validated with the client's own check before it is returned.
json::Object pageBundle(const PageRequest &request);

// The language the material is written in: the asked one when it is Spanish
// or English, else the text's own. notice is the sentence that says so, or
// empty.
text_analysis::Language materialLanguage(const QString &asked, const QString &text, QString *notice = nullptr);

// One request of "/study/connect": the quotes of several pages (joined by
// line feeds, white space collapsed) and the concepts they name.
struct ConnectRequest {
    struct Source {
        QString id;
        QString title;
        QString text;
    };
    struct Concept {
        QString label;
        QStringList pages;
    };
    QString title;
    QString language;
    QString batch;
    std::vector<Source> sources;
    std::vector<Concept> concepts;
};

// {"links", "quiz", "cards"}: links between concepts that two or more pages
// name, and quiz questions and cards marked "link" that join those pages,
// each quoting a span of one page's quotes.
json::Object connections(const ConnectRequest &request);

// Whether two options are forms of one term ("Fotosíntesis", "la
// fotosintética"): one holds the other, or their words share a stem or
// their first five letters. Articles do not count.
bool formsOfOneTerm(const QString &a, const QString &b, text_analysis::Language language);

// The sentence without the brackets that speak to the student rather than
// of the subject: course logistics and class talk ("(the teacher says …)"),
// an exclamation or a question ("(don't mix up w/ ligaments!!)"), or words
// in the first or second person ("(my cousin has this)"). What a question
// or an answer asks; the quotation keeps the sentence as written.
QString withoutAsides(const QString &plain);

// A study item with the thirteen keys in their order, empty where they do
// not apply.
json::Object emptyItem();

// The quiz options in the order the batch gives them: the answer's place is
// drawn from the batch and the question, the other options keep their order.
// Ids "a", "b", … by place; correctId receives the answer's.
json::Array placeOptions(const QString &answer, const QStringList &others, const QString &batch,
                         const QString &question, QString &correctId);

} // namespace study_generator
