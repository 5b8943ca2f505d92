#pragma once

#include "ui/kit_widget.h"

#include <memory>

struct VeloraPackage;
class AppButton;

// How the user chose to add a received package.
enum class PackageChoice { add, addAsCopies };

// The receive sheet: what a package holds (kind, title, counts, sender,
// date), for a backup the notice about notebooks already here, and the ways
// to add it. Its buttons close the sheet with a PackageChoice, or with no
// answer for "Cancelar".
class PackagePreview : public KitWidget {
    Q_OBJECT
public:
    // alreadyHere: for a backup, how many of its notebooks this library has.
    PackagePreview(std::shared_ptr<const VeloraPackage> package, int alreadyHere, QWidget *parent = nullptr);

    const VeloraPackage &package() const { return *_package; }
    int alreadyHere() const { return _alreadyHere; }

    // The lines as shown now (translated), for tests and readers.
    QString caption() const;
    QString countsLine() const;
    QString senderLine() const; // "" when there is no sender
    QString dateLine() const;

protected:
    void retranslate() override;

private:
    class Line;
    void choose(std::optional<PackageChoice> choice);

    std::shared_ptr<const VeloraPackage> _package;
    int _alreadyHere;
    Line *_caption = nullptr;
    Line *_counts = nullptr;
    Line *_sender = nullptr;
    Line *_date = nullptr;
};
