#pragma once

#include "handwriting/math_ink.h"

#include <QString>
#include <QStringList>

#include <vector>

// Pages of handwritten lines with the LaTeX they say, and how a reading of
// them is scored: lines read exactly (spaces aside), symbols read right,
// lines marked for checking.
namespace ink_score {

struct Page {
    QStringList lines;
    math_ink::Strokes strokes;
    QString writer;  // who wrote it, when the file says
};

// A lines file: {"pages": [{"lines": [LaTeX…], "strokes": [[x, y, t, …], …]}, …]}.
std::vector<Page> readPages(const QString &path);

// The symbols of a line of LaTeX as the reader names them (commands whole,
// braces and script marks left out).
QStringList symbolsOf(const QString &latex);

// Symbols in common between two lists, in order (longest common subsequence).
int common(const QStringList &a, const QStringList &b);

struct Tally {
    int lines = 0, exact = 0, symbols = 0, right = 0, marked = 0, unmarkedWrong = 0;
    QStringList misses;  // "wanted  →  read [marked]"
    // Each line read from a Reading: its confidence, and whether it was read exactly.
    std::vector<std::pair<double, bool>> confidences;
    // Adds a page: its lines against a reading's (a missing line counts wrong).
    void add(const QStringList &wanted, const std::vector<QString> &read, const std::vector<bool> &marks);
    void add(const QStringList &wanted, const math_ink::Reading &reading);
    double exactShare() const { return lines ? 100.0 * exact / lines : 0; }
    double symbolShare() const { return symbols ? 100.0 * right / symbols : 0; }
    double markedShare() const { return lines ? 100.0 * marked / lines : 0; }
    // Of the lines not marked, the share read exactly.
    double unmarkedExactShare() const {
        return lines - marked ? 100.0 * (lines - marked - unmarkedWrong) / (lines - marked) : 100;
    }
    QString row(const QString &name) const;
};

// The lowest confidence at which the lines not marked are read exactly at
// least `share` % of the time (1 when no confidence is).
double sureFor(const std::vector<std::pair<double, bool>> &confidences, double share);

// Two readings of a line are the same when they differ only in spaces.
bool sameLine(const QString &a, const QString &b);

} // namespace ink_score
