// Writes what the math reader's classifier learns from, and the sets it is
// measured on, from the symbol shapes of several sources (scripts/math_ink/
// train.sh runs it; nothing here is downloaded).
//
//   math_ink_train features OUT_DIR PAGES SEED SHAPES.json...
//       every source's shapes written in PAGES pages of lines (school math and
//       runs of every symbol), each symbol's features a row of
//       OUT_DIR/features.f32 (float32), its name a line of labels.txt and its
//       source a line of sources.txt. Half the pages are rounded to a mouse's
//       pixels; "features-unrounded" rounds none (to measure what that brings);
//       "features-varied" writes each page in a hand of its own aspect,
//       spacing, wobble, stroke order and direction, pen lifts and joined
//       strokes.
//   math_ink_train sets OUT_DIR LINES SEED SHAPES.json...
//       for each source, LINES lines of school math written in its shapes, as
//       OUT_DIR/set_<source>.json (the lines file format).
//   math_ink_train distorted OUT_DIR LINES.json SEED SHAPES...
//       the lines of LINES.json, page by page, written in each source's shapes
//       by hands that differ from the usual one in one way each (leaning 20°
//       left or right, narrow, wide, spaced out, strokes in any order and
//       direction, the pen lifted within a symbol, strokes joined, shaky), as
//       OUT_DIR/<source>_<way>.json.
//
//   math_ink_train hand OUT.json LINES.json SEED SLANT WIDTH JITTER SIZE SHAPES...
//       the lines of LINES.json written in each source's shapes by one hand
//       of the caller's making: its slant (x shift per unit of height), its
//       symbols' width for their height, its wobble in em and its size against
//       the usual; every source's pages in one lines file.
//
//   math_ink_train cut LINES.json SEED SHAPES...
//       the same pages, read; for each way, how each written symbol fared in
//       the cut into symbols: grouped right, its run weighed and outscored,
//       its run refused (its strokes cannot make its likeliest name), or its
//       run never weighed (not consecutive, not lying together, too many
//       strokes); and the symbols most often grouped wrong.
//
// "team" as a SHAPES argument stands for the team's own shapes.
#include "handwriting/math_ink.h"
#include "handwriting/math_ink_model.h"
#include "handwriting/math_ink_upright.h"
#include "ink_score.h"
#include "ink_writer.h"

#include <QFile>
#include <QString>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <cstdlib>

namespace {

using ink_writer::Shapes;

Shapes load(const QString &name) {
    return name == "team" ? ink_writer::teamShapes() : ink_writer::readShapes(name);
}

// A run of symbols of the source in every place a symbol goes: on the line,
// as an exponent, a subscript, over and under a bar.
QStringList soup(const Shapes &shapes, std::mt19937 &rng) {
    std::vector<QString> all;
    for (const auto &[symbol, forms] : shapes.forms)
        all.push_back(symbol == "\\sqrt" ? QStringLiteral("\\surd") : symbol);
    const auto any = [&] { return all[std::uniform_int_distribution<std::size_t>(0, all.size() - 1)(rng)]; };
    const auto body = [&](const QString &s) {
        // A sign that LaTeX writes as a command is followed by a space before a letter.
        return s.startsWith('\\') && s.size() > 2 && s[1].isLetter() ? s + " " : s;
    };
    QStringList lines;
    for (int l = 0; l < 2; ++l) {
        QString line;
        const int n = std::uniform_int_distribution<int>(4, 8)(rng);
        for (int i = 0; i < n; ++i) {
            const QString s = any();
            const int place = std::uniform_int_distribution<int>(0, 9)(rng);
            if (place == 0)
                line += "x^{" + body(s) + "}";
            else if (place == 1)
                line += "a_{" + body(s) + "}";
            else if (place == 2)
                line += "\\frac{" + body(s) + "}{" + body(any()) + "}";
            else
                line += body(s);
        }
        lines << line;
    }
    return lines;
}

// Every run of strokes of every page drawn, with its label, for the training script.
int writeStrokeSamples(const QString &folder, int pagesPerSet, unsigned randomSeed, const std::vector<Shapes> &shapeSets, bool roundSome,
                       bool variedHands) {
    QFile rows(folder + "/features.f32"), labels(folder + "/labels.txt"), names(folder + "/sources.txt");
    if (!rows.open(QIODevice::WriteOnly | QIODevice::Truncate) || !labels.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || !names.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    QTextStream labelText(&labels), sourceText(&names);
    std::mt19937 rng(randomSeed);
    long count = 0;
    for (const Shapes &shapes : shapeSets) {
        const std::vector<QStringList> school = ink_writer::schoolPages(pagesPerSet * 2, randomSeed + 17);
        ink_writer::Hand hand;
        for (int p = 0; p < pagesPerSet; ++p) {
            hand.slant = std::uniform_real_distribution<double>(math_ink::kLeastLeanTrained, math_ink::kMostLeanTrained)(rng);
            hand.jitter = std::uniform_real_distribution<double>(0.0, 0.05)(rng);
            if (variedHands) {
                const auto within = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
                hand.jitter = within(0.0, 0.08);
                hand.width = within(0.7, 1.4);
                hand.spacing = within(0.6, 2.0);
                hand.reorderChance = within(0.0, 0.6);
                hand.reverseChance = within(0.0, 0.5);
                hand.liftChance = within(0.0, 0.4);
                hand.joinChance = within(0.0, 0.4);
            }
            ink_writer::Writer writer(shapes, hand, rng());
            QStringList lines = p % 2 ? soup(shapes, rng) : QStringList();
            if (lines.isEmpty())
                for (const QString &l : school[std::size_t(p) % school.size()])
                    if (writer.canWrite(l))
                        lines << l;
            if (lines.isEmpty())
                lines = soup(shapes, rng);
            ink_writer::Page page = writer.page(lines);
            // Half the pages as a mouse writes them, at the page's usual zooms
            // (from half a page unit a pixel to 1.25 units a pixel).
            double pixel = 0;  // page units a pixel, 0: not rounded
            if (std::uniform_int_distribution<int>(0, 1)(rng) && roundSome) {
                static constexpr double kSteps[] = {0.5, 2.0 / 3.0, 1.0, 1.25};
                pixel = kSteps[std::uniform_int_distribution<int>(0, 3)(rng)];
                page.strokes = ink_writer::onPixels(page.strokes, pixel);
            }
            // Every run of up to kMaxGroup strokes in writing order that the
            // reader may take for a symbol: a symbol's own strokes are that
            // symbol, any other run is no symbol.
            const auto around = math_ink::surroundingsOf(math_ink::strokeBoxes(page.strokes));
            const int n = int(page.strokes.size());
            std::vector<int> size(std::size_t(page.symbols.size()), 0);
            for (int owner : page.symbolOf)
                ++size[std::size_t(owner)];
            for (int i = 0; i < n; ++i) {
                for (int k = 1; k <= math_ink::kMaxGroup && i + k <= n; ++k) {
                    const int owner = page.symbolOf[std::size_t(i)];
                    bool whole = size[std::size_t(owner)] == k;
                    for (int j = i; j < i + k && whole; ++j)
                        whole = page.symbolOf[std::size_t(j)] == owner;
                    if (!whole && std::uniform_real_distribution<double>(0, 1)(rng) > 0.35)
                        continue;
                    const math_ink::Strokes group(page.strokes.begin() + i, page.strokes.begin() + i + k);
                    const std::vector<float> f = math_ink::featuresOf(group, around[std::size_t(i)]);
                    rows.write(reinterpret_cast<const char *>(f.data()), qint64(f.size() * sizeof(float)));
                    labelText << (whole ? page.symbols[owner] : math_ink::kNoSymbol) << "\n";
                    sourceText << shapes.source << "\n";
                    ++count;
                }
            }
            // Scribbles, which are no symbol whatever they look like a little,
            // on the page's pixels as its symbols are.
            for (int k = 0; k < 4 && n > 0; ++k) {
                const math_ink::Stroke &near = page.strokes[std::size_t(std::uniform_int_distribution<int>(0, n - 1)(rng))];
                const double size = around[0].em * std::uniform_real_distribution<double>(0.5, 1.5)(rng);
                std::uniform_real_distribution<double> at(0, size);
                math_ink::Strokes scribble;
                double t = near.back().t;
                for (int m = std::uniform_int_distribution<int>(1, 3)(rng); m > 0; --m) {
                    math_ink::Stroke st;
                    for (int q = std::uniform_int_distribution<int>(6, 16)(rng); q > 0; --q)
                        st.push_back({near.front().x + at(rng), near.front().y + at(rng), t += 10});
                    scribble.push_back(st);
                    t += 200;
                }
                if (pixel > 0)
                    scribble = ink_writer::onPixels(scribble, pixel);
                const std::vector<float> f = math_ink::featuresOf(scribble, around[0]);
                rows.write(reinterpret_cast<const char *>(f.data()), qint64(f.size() * sizeof(float)));
                labelText << math_ink::kNoSymbol << "\n";
                sourceText << shapes.source << "\n";
                ++count;
            }
        }
    }
    std::printf("%ld symbols from %zu sources\n", count, shapeSets.size());
    return 0;
}

int sets(const QString &out, int lines, unsigned seed, const std::vector<Shapes> &sources) {
    for (const Shapes &shapes : sources) {
        std::vector<ink_writer::Page> pages;
        int written = 0;
        ink_writer::Hand hand;
        std::mt19937 rng(seed);
        for (unsigned round = 0; written < lines && round < 50; ++round) {
            for (const QStringList &school : ink_writer::schoolPages(lines, seed + round)) {
                hand.slant = std::uniform_real_distribution<double>(-0.05, 0.25)(rng);
                hand.jitter = std::uniform_real_distribution<double>(0.0, 0.035)(rng);
                ink_writer::Writer writer(shapes, hand, rng());
                QStringList page;
                for (const QString &l : school)
                    if (writer.canWrite(l) && written + page.size() < lines)
                        page << l;
                if (page.isEmpty())
                    continue;
                written += int(page.size());
                pages.push_back(writer.page(page));
                if (written >= lines)
                    break;
            }
        }
        if (!ink_writer::savePages(out + "/set_" + shapes.source + ".json", pages))
            return 1;
        std::printf("%s: %d lines\n", qPrintable(shapes.source), written);
    }
    return 0;
}

int distorted(const QString &out, const QString &linesFile, unsigned seed, const std::vector<Shapes> &sources) {
    std::vector<QStringList> given;
    for (const ink_score::Page &page : ink_score::readPages(linesFile))
        given.push_back(page.lines);
    if (given.empty())
        return 1;
    for (const Shapes &shapes : sources) {
        for (const ink_writer::HandWay &way : ink_writer::handWays())
            if (!ink_writer::savePages(out + "/" + shapes.source + "_" + way.name + ".json", ink_writer::writeInHand(given, shapes, way, seed)))
                return 1;
        std::printf("%s: %zu ways\n", qPrintable(shapes.source), ink_writer::handWays().size());
    }
    return 0;
}

int ownHand(const QString &out, char **argv, int argc) {
    std::vector<QStringList> given;
    for (const ink_score::Page &page : ink_score::readPages(QString::fromLocal8Bit(argv[3])))
        given.push_back(page.lines);
    const unsigned seed = unsigned(std::strtoul(argv[4], nullptr, 10));
    const double slant = std::atof(argv[5]), width = std::atof(argv[6]), jitter = std::atof(argv[7]), size = std::atof(argv[8]);
    if (given.empty() || width <= 0 || size <= 0)
        return 1;
    const ink_writer::HandWay way{"own", [&](ink_writer::Hand &h) { h.slant = slant, h.slantSpread = 0.05, h.width = width, h.jitter = jitter; }};
    std::vector<ink_writer::Page> pages;
    for (int i = 9; i < argc; ++i) {
        const Shapes shapes = load(QString::fromLocal8Bit(argv[i]));
        for (ink_writer::Page &page : ink_writer::writeInHand(given, shapes, way, seed)) {
            for (math_ink::Stroke &s : page.strokes)
                for (math_ink::Point &p : s)
                    p.x *= size, p.y *= size;
            pages.push_back(std::move(page));
        }
    }
    return ink_writer::savePages(out, pages) ? 0 : 1;
}

// How each written symbol of the distorted pages fared in the cut.
int cutFigures(const QString &linesFile, unsigned seed, const std::vector<Shapes> &sources) {
    std::vector<QStringList> given;
    for (const ink_score::Page &page : ink_score::readPages(linesFile))
        given.push_back(page.lines);
    if (given.empty())
        return 1;
    std::printf("%-16s %7s %7s %7s %7s %7s %7s\n", "way", "symbols", "right", "outsc.", "refused", "unseen", "exact%");
    for (const Shapes &shapes : sources) {
        for (const ink_writer::HandWay &way : ink_writer::handWays()) {
            int symbols = 0, right = 0, outscored = 0, refused = 0, unseen = 0;
            std::map<QString, int> wrongBy;
            ink_score::Tally tally;
            for (const ink_writer::Page &page : ink_writer::writeInHand(given, shapes, way, seed)) {
                math_ink::CutTrace trace;
                math_ink::Options options;
                options.trace = &trace;
                const math_ink::Reading reading = math_ink::read(page.strokes, options);
                tally.add(page.lines, reading);
                std::set<std::vector<int>> read, weighed(trace.weighed.begin(), trace.weighed.end()),
                    turned(trace.refused.begin(), trace.refused.end());
                for (const math_ink::Line &line : reading.lines)
                    for (const math_ink::Symbol &s : line.symbols) {
                        std::vector<int> k = s.strokes;
                        std::sort(k.begin(), k.end());
                        read.insert(k);
                    }
                for (auto *set : {&weighed, &turned}) {
                    std::set<std::vector<int>> sorted;
                    for (std::vector<int> k : *set)
                        std::sort(k.begin(), k.end()), sorted.insert(k);
                    *set = sorted;
                }
                std::map<int, std::vector<int>> own;
                for (int k = 0; k < int(page.symbolOf.size()); ++k)
                    own[page.symbolOf[std::size_t(k)]].push_back(k);
                for (const auto &[symbol, strokes] : own) {
                    ++symbols;
                    if (read.count(strokes)) {
                        ++right;
                        continue;
                    }
                    const char *how = weighed.count(strokes) ? "outscored" : turned.count(strokes) ? "refused" : "unseen";
                    ++wrongBy[page.symbols[symbol] + " (" + how + ")"];
                    outscored += how[0] == 'o', refused += how[0] == 'r', unseen += how[0] == 'u';
                }
            }
            std::printf("%-16s %7d %7d %7d %7d %7d %7.1f\n", qPrintable(shapes.source.left(8) + "_" + way.name), symbols, right,
                        outscored, refused, unseen, tally.exactShare());
            std::vector<std::pair<int, QString>> worst;
            for (const auto &[name, count] : wrongBy)
                worst.emplace_back(-count, name);
            std::sort(worst.begin(), worst.end());
            QStringList top;
            for (std::size_t i = 0; i < worst.size() && i < 5; ++i)
                top << worst[i].second + " " + QString::number(-worst[i].first);
            std::printf("    wrong most: %s\n", qPrintable(top.join(", ")));
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: math_ink_train features|sets OUT_DIR COUNT SEED SHAPES.json..., or distorted OUT_DIR LINES.json SEED SHAPES...\n");
        return 2;
    }
    const QString job = QString::fromLocal8Bit(argv[1]), out = QString::fromLocal8Bit(argv[2]);
    if (job == "cut") {
        std::vector<Shapes> sources;
        for (int i = 4; i < argc; ++i)
            sources.push_back(load(QString::fromLocal8Bit(argv[i])));
        return cutFigures(out, unsigned(std::strtoul(argv[3], nullptr, 10)), sources);
    }
    if (job == "hand" && argc >= 10)
        return ownHand(out, argv, argc);
    if (job == "distorted") {
        std::vector<Shapes> sources;
        for (int i = 5; i < argc; ++i)
            sources.push_back(load(QString::fromLocal8Bit(argv[i])));
        return distorted(out, QString::fromLocal8Bit(argv[3]), unsigned(std::strtoul(argv[4], nullptr, 10)), sources);
    }
    const int count = std::atoi(argv[3]);
    const unsigned seed = unsigned(std::strtoul(argv[4], nullptr, 10));
    std::vector<Shapes> shapeSets;
    for (int i = 5; i < argc; ++i) {
        shapeSets.push_back(load(QString::fromLocal8Bit(argv[i])));
        if (shapeSets.back().forms.empty()) {
            std::fprintf(stderr, "no shapes in %s\n", argv[i]);
            return 1;
        }
    }
    if (job == "features" || job == "features-unrounded" || job == "features-varied")
        return writeStrokeSamples(out, count, seed, shapeSets, job != "features-unrounded", job == "features-varied");
    if (job == "sets")
        return sets(out, count, seed, shapeSets);
    return 2;
}
