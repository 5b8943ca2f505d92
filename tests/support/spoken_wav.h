#pragma once

#include "windows/speech_host/synth.h"
#include "windows/speech_host/wav.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

// Recordings spoken by espeak-ng, for recognition tests and benchmarks.
namespace spoken_wav {

struct Spoken {
    std::vector<qint64> startsMs; // where each sentence's sound begins
    qint64 durationMs = 0;
};

// Speaks each sentence with the speech host's voice for the language into a
// 16 kHz mono 16-bit WAV file (a recording's format), with gapMs of silence
// before each sentence and after the last.
inline Spoken write(const QString &path, const QStringList &sentences, const std::string &language, int gapMs)
{
    speech_host::Synthesizer synth;
    if (!synth.start() || !synth.selectVoice(language))
        throw std::runtime_error("no espeak-ng voice for " + language);
    std::vector<std::int16_t> all;
    std::vector<std::size_t> onsets;
    const std::size_t gap = std::size_t(synth.rate()) * std::size_t(gapMs) / 1000;
    for (const QString &sentence : sentences) {
        all.insert(all.end(), gap, 0);
        const std::size_t from = all.size();
        synth.speak(sentence.toStdString(), [&](const std::int16_t *samples, std::size_t count) {
            all.insert(all.end(), samples, samples + count);
            return true;
        });
        // The first sample louder than 1 % of full scale.
        auto onset = std::find_if(all.begin() + long(from), all.end(), [](std::int16_t s) { return std::abs(s) > 327; });
        onsets.push_back(std::size_t(onset - all.begin()));
    }
    all.insert(all.end(), gap, 0);
    const std::vector<std::int16_t> recording = speech_host::resample(all, synth.rate(), 16000);
    speech_host::WavWriter writer;
    if (!writer.open(path.toStdString(), 16000) || !writer.append(recording.data(), recording.size()) ||
        !writer.close())
        throw std::runtime_error("cannot write " + path.toStdString());
    Spoken spoken;
    for (std::size_t onset : onsets)
        spoken.startsMs.push_back(qint64(onset) * 1000 / synth.rate());
    spoken.durationMs = qint64(recording.size()) * 1000 / 16000;
    return spoken;
}

// The words of a text, lower case, without punctuation.
inline QStringList words(const QString &text)
{
    static const QRegularExpression word(QStringLiteral("[\\w']+"));
    QStringList out;
    for (auto it = word.globalMatch(text.toLower()); it.hasNext();)
        out << it.next().captured();
    return out;
}

// Word error rate of a hypothesis against a reference: the fewest word
// substitutions, insertions and deletions that turn one into the other,
// divided by the number of reference words.
inline double wordErrorRate(const QString &reference, const QString &hypothesis)
{
    const QStringList ref = words(reference), hyp = words(hypothesis);
    std::vector<int> row(std::size_t(hyp.size()) + 1);
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= ref.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= hyp.size(); ++j) {
            const int above = row[std::size_t(j)];
            row[std::size_t(j)] = std::min({above + 1, row[std::size_t(j - 1)] + 1,
                                            diagonal + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return ref.isEmpty() ? 0 : double(row.back()) / double(ref.size());
}

} // namespace spoken_wav
