// Reads lines files with the math reader and prints, for each, the lines read
// exactly, the symbols read right, the lines marked for checking and the
// lines read wrong without a mark.
//
//   math_ink_eval [--model MODEL.bin] [--sure LINE_CONFIDENCE] [--prior-weight W]
//                 [--pixels STEP] [--lean L] [--sure-for SHARE] [--misses] [--evidence OUT.tsv]
//                 [--no-line-rules] LINES.json...
//
// --prior-weight 0 reads without what a line of school math holds next;
// --pixels rounds every point to a grid of STEP page units, as a mouse's
// pixels at some zoom; --lean first leans every page by L, as a hand that
// leans further right (L > 0) or left: each point moves across by L for each
// unit it lies higher. --no-line-rules keeps a reading that clashes with
// what a line of school math allows (math_ink::clashesOf). --sure-for prints the lowest line confidence at which
// the lines read with at least it are exact SHARE % of the time, over all
// the files (what --sure, and the reader's own mark, are chosen from).
// --evidence appends each line's evidence (math_ink::LineEvidence), whether
// it was read exactly, its reading and what was written to OUT.tsv, a row a
// line, for scripts/math_ink/calibrate.py.
//
// scripts/math_ink/loso.sh runs it on each source's set with the model trained
// without that source.
#include "handwriting/math_ink.h"
#include "ink_score.h"
#include "ink_writer.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <optional>

int main(int argc, char **argv) {
    std::optional<math_ink::Model> model;
    bool misses = false, lineRules = true;
    double sure = math_ink::kSureLine, priorWeight = math_ink::kPriorWeight, pixels = 0, sureFor = 0, lean = 0;
    ink_score::Tally all;
    QFile evidence;
    int sets = 0;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == "--model" && i + 1 < argc) {
            QFile file(QString::fromLocal8Bit(argv[++i]));
            if (!file.open(QIODevice::ReadOnly) || !(model.emplace(file.readAll())).valid()) {
                std::fprintf(stderr, "no model in %s\n", argv[i]);
                return 1;
            }
            continue;
        }
        if (arg == "--sure" && i + 1 < argc) {
            sure = std::atof(argv[++i]);
            continue;
        }
        if (arg == "--prior-weight" && i + 1 < argc) {
            priorWeight = std::atof(argv[++i]);
            continue;
        }
        if (arg == "--lean" && i + 1 < argc) {
            lean = std::atof(argv[++i]);
            continue;
        }
        if (arg == "--pixels" && i + 1 < argc) {
            pixels = std::atof(argv[++i]);
            continue;
        }
        if (arg == "--sure-for" && i + 1 < argc) {
            sureFor = std::atof(argv[++i]);
            continue;
        }
        if (arg == "--evidence" && i + 1 < argc) {
            evidence.setFileName(QString::fromLocal8Bit(argv[++i]));
            if (!evidence.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
                std::fprintf(stderr, "cannot write %s\n", argv[i]);
                return 1;
            }
            continue;
        }
        if (arg == "--no-line-rules") {
            lineRules = false;
            continue;
        }
        if (arg == "--misses") {
            misses = true;
            continue;
        }
        const auto pages = ink_score::readPages(arg);
        if (pages.empty()) {
            std::fprintf(stderr, "no pages in %s\n", argv[i]);
            return 1;
        }
        ink_score::Tally tally;
        math_ink::Options options;
        options.model = model ? &*model : nullptr;
        options.sureLine = sure;
        options.priorWeight = priorWeight;
        options.lineRules = lineRules;
        for (const auto &page : pages) {
            math_ink::Strokes strokes = page.strokes;
            for (auto &stroke : strokes)
                for (auto &p : stroke)
                    p.x -= lean * p.y;
            const math_ink::Reading reading = math_ink::read(pixels > 0 ? ink_writer::onPixels(strokes, pixels) : strokes, options);
            tally.add(page.lines, reading);
            for (int l = 0; evidence.isOpen() && l < page.lines.size() && l < int(reading.lines.size()); ++l) {
                const math_ink::LineEvidence &e = reading.lines[std::size_t(l)].evidence;
                evidence.write(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9\t%10\t%11\t%12\t%13\t%14\n")
                                   .arg(QFileInfo(arg).completeBaseName())
                                   .arg(pixels)
                                   .arg(int(ink_score::sameLine(reading.lines[std::size_t(l)].latex, page.lines[l])))
                                   .arg(e.sure)
                                   .arg(e.weakest)
                                   .arg(e.margin)
                                   .arg(e.surprise)
                                   .arg(e.broken)
                                   .arg(e.layoutDoubts)
                                   .arg(e.symbols)
                                   .arg(e.clashes)
                                   .arg(e.rereads)
                                   .arg(reading.lines[std::size_t(l)].latex, page.lines[l])
                                   .toUtf8());
            }
        }
        std::printf("%s\n", qPrintable(tally.row(QFileInfo(arg).completeBaseName())));
        if (misses)
            for (const QString &m : tally.misses)
                std::printf("    %s\n", qPrintable(m));
        all.lines += tally.lines, all.exact += tally.exact, all.symbols += tally.symbols, all.right += tally.right;
        all.marked += tally.marked, all.unmarkedWrong += tally.unmarkedWrong;
        all.confidences.insert(all.confidences.end(), tally.confidences.begin(), tally.confidences.end());
        ++sets;
    }
    if (sets > 1)
        std::printf("%s\n", qPrintable(all.row(QStringLiteral("all"))));
    if (sureFor > 0)
        std::printf("sure for %.1f %%: %.4f\n", sureFor, ink_score::sureFor(all.confidences, sureFor));
    return 0;
}
