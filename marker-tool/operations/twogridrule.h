#pragma once

#include <QList>

// Which erase blocks of one range must be written, judged from block CRCs on two grids.
//
// The erase grid has one block per erase block of the range. The shifted grid starts half an
// erase block later and has one block fewer, so shifted block j covers the second half of
// erase block j and the first half of erase block j + 1. Each block is compared on its own:
// its expected CRC starts from the marker's value for the block before it.
//
// Why two grids: a 16-bit CRC lets about one changed block in 65,536 pass as unchanged. A
// change that collides on the erase grid but reaches into both halves of its erase block is
// cut apart by the shifted blocks, which then see it. (A CRC difference does not depend on
// where in a block the change lies, so a change held wholly inside one half-block that
// collides on one grid collides on the other too: no pair of grids sees that one.)
//
// The rule, within one scan:
//  1. A block that mismatches on the erase grid is written.
//  2. A mismatching shifted block is accounted for when one of its two erase blocks is
//     written in this round: the check after the write asks it again, and if it still
//     mismatches then, the other block is written in the next round.
//  3. A block whose two shifted blocks both mismatch, neither accounted for, is written: that
//     is a change straddling its middle that collides on the erase grid.
//  4. A shifted block still not accounted for has both its erase blocks written, except that
//     a block written earlier in this run (and matching on the erase grid) is known good:
//     then only the other one is written.
//  5. A block that no shifted block overlaps (a range of one erase block) is written unless it
//     was written earlier in this run.
// So the write is done only when every block matches on the erase grid and every shifted
// block matches: an erase block counts as unchanged when it and both shifted blocks over it
// (where they exist) match.
//
// Without an answer on the shifted grid every block counts as changed until written in this
// run. The shifted grid is not trusted once it contradicts fresh writes: a shifted block that
// mismatches although both erase blocks under it were written in this run and match on the
// erase grid. That bootloader computes shifted requests its own way; from then on a block
// counts as unchanged only when it was written in this run and matches on the erase grid.
// Every way the shifted grid fails thus writes more, never less.
namespace TwoGridRule {

struct Comparison
{
    // One per erase block of the range: its CRC on the erase grid matched the image's.
    QList<bool> eraseGrid;
    // One per shifted block (one fewer than erase blocks); meaningful when shiftedAnswered.
    QList<bool> shiftedGrid;
    bool shiftedAnswered = false;
};

// Whether comparison shows the shifted grid disagreeing with blocks written in this run
// (written: one flag per erase block of the range).
bool contradictsWrites(const Comparison &comparison, const QList<bool> &written);

// One flag per erase block of the range: true when it must be written.
QList<bool> blocksToWrite(const Comparison &comparison, const QList<bool> &written,
                          bool shiftedTrusted);

} // namespace TwoGridRule
