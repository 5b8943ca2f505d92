#pragma once

#include "screens/account/account_parts.h"
#include "ui/kit_widget.h"

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class NotesController;
class AppButton;
class InlineMessage;
struct Library;
struct NotePage;

namespace concept_network {

// "<notebook> › <page>" of a page by its id, "" when it is gone.
QString _pageLabel(const Library &library, const QString &pageId);

// A row of page chips, one per id with a label, each opening its page.
QWidget *pageChips(QWidget *context, NotesController &controller, const QStringList &pageIds, const QString &keyPrefix);

} // namespace concept_network

// The connections of a study set's pages: a card per connection with its
// page chips; or, for a set of 3 or more sources never connected (and not
// received), the offer to connect them through the study server.
class ConnectionsSection : public KitWidget {
    Q_OBJECT
public:
    ConnectionsSection(NotesController &controller, QString setId, QWidget *parent = nullptr);

    bool busy() const { return _busy; }
    const std::optional<QString> &error() const { return _error; }
    // Whether the section shows anything (connections or the offer).
    bool showsSomething() const { return _showsSomething; }
    // Builds the section again from the set as it is now.
    void refresh();
    QCoro::Task<void> _connect();

private:
    NotesController &_controller;
    QString _setId;
    bool _busy = false;
    std::optional<QString> _error;
    bool _showsSomething = false;
    QString _shown; // what the current build shows, so an unchanged section is not rebuilt
};

// "Red de conceptos": the concepts that recur over the pages' saved material
// and how they relate, built here from what is stored, without any request.
class ConceptNetworkScreen : public account_parts::ScreenPage {
    Q_OBJECT
public:
    ConceptNetworkScreen(NotesController &controller, QString title, std::vector<std::shared_ptr<NotePage>> pages,
                         QWidget *parent = nullptr);

    const QString &title() const { return _title; }
    int nodeCount() const { return _nodeCount; }

protected:
    QString barTitle() const override;

private:
    void _build();

    NotesController &_controller;
    QString _title;
    std::vector<std::shared_ptr<NotePage>> _pages;
    int _nodeCount = 0;
};
