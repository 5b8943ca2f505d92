#pragma once

#include "ui/kit_widget.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct VeloraPackage;
struct ImportResult;
struct LeftOut;
class AppButton;

namespace package_preview {
// What of a package does not arrive, and why, in the UI language: "" for
// nothing, else "No llegaron: …" (done) or "No llegarán: …" (before adding).
QString leftOutText(const std::vector<LeftOut> &leftOut, bool done);
} // namespace package_preview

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
    // plan: what adding it the main way brings (share_package::planImport);
    // its counts are the ones shown, with what does not arrive and why.
    PackagePreview(std::shared_ptr<const VeloraPackage> package, int alreadyHere,
                   std::shared_ptr<const ImportResult> plan = nullptr, QWidget *parent = nullptr);

    const VeloraPackage &package() const { return *_package; }
    int alreadyHere() const { return _alreadyHere; }

    // The lines as shown now (translated), for tests and readers.
    QString caption() const;
    QString countsLine() const;
    QString senderLine() const; // "" when there is no sender
    QString dateLine() const;
    QString leftOutLine() const; // "" when everything arrives

protected:
    void retranslate() override;

private:
    class Line;
    void choose(std::optional<PackageChoice> choice);

    std::shared_ptr<const VeloraPackage> _package;
    int _alreadyHere;
    std::shared_ptr<const ImportResult> _plan;
    Line *_caption = nullptr;
    Line *_counts = nullptr;
    Line *_sender = nullptr;
    Line *_date = nullptr;
    Line *_leftOut = nullptr;
};
