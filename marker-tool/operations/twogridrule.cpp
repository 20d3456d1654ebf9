/*
 * Applies the two-grid rule to per-block match flags: contradictsWrites decides whether the
 * shifted grid is still trusted, and blocksToWrite turns one comparison and the run's written
 * flags into blocks to write.
 */
#include "twogridrule.h"

namespace TwoGridRule {

namespace {
bool shiftedUsable(const Comparison &c)
{
    // A range of one erase block has no shifted block: nothing there to trust.
    return c.shiftedAnswered && c.eraseGrid.size() >= 2
        && c.shiftedGrid.size() + 1 == c.eraseGrid.size();
}

bool flag(const QList<bool> &flags, qsizetype i)
{
    // An index past the end of written counts as not written, so a short list leads to more
    // writes, never fewer.
    return i >= 0 && i < flags.size() && flags.at(i);
}
} // namespace

bool contradictsWrites(const Comparison &c, const QList<bool> &written)
{
    if (!shiftedUsable(c))
        return false;
    for (qsizetype j = 0; j < c.shiftedGrid.size(); ++j) {
        if (!c.shiftedGrid.at(j) && flag(written, j) && flag(written, j + 1)
            && c.eraseGrid.at(j) && c.eraseGrid.at(j + 1))
            return true;
    }
    return false;
}

QList<bool> blocksToWrite(const Comparison &c, const QList<bool> &written, bool shiftedTrusted)
{
    const qsizetype n = c.eraseGrid.size();
    QList<bool> out(n, false);
    for (qsizetype k = 0; k < n; ++k)
        out[k] = !c.eraseGrid.at(k);
    // With no trusted shifted grid, a block is skipped only if it matches and was written in this
    // run.
    if (!shiftedTrusted || !shiftedUsable(c)) {
        for (qsizetype k = 0; k < n; ++k)
            out[k] = out.at(k) || !flag(written, k);
        return out;
    }

    // Shifted block j lies over erase blocks j and j + 1.
    const qsizetype m = n - 1;
    QList<bool> open(m, false);
    for (qsizetype j = 0; j < m; ++j)
        open[j] = !c.shiftedGrid.at(j) && !out.at(j) && !out.at(j + 1);
    for (qsizetype k = 1; k + 1 < n; ++k) {
        if (open.at(k - 1) && open.at(k))
            out[k] = true;
    }
    for (qsizetype j = 0; j < m; ++j) {
        if (!open.at(j) || out.at(j) || out.at(j + 1))
            continue;
        const bool lowerKnownGood = flag(written, j);
        const bool upperKnownGood = flag(written, j + 1);
        // Lower known good and upper not writes only j + 1; both or neither known good writes
        // both.
        out[j] = !lowerKnownGood || upperKnownGood;
        out[j + 1] = !upperKnownGood || lowerKnownGood;
    }
    return out;
}

} // namespace TwoGridRule
