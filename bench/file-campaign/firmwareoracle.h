#pragma once

#include "boardfacts.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

// What the rules make of a firmware file for the marker's board, read from the file's text by
// the campaign itself: whether the update must refuse it, and if not, what the marker holds
// after it. Written from the rules, never from the tool's reader:
// - a HEX file needs its end record, and no ':' record may follow it; lines without ':' (empty
//   ones too) are skipped; every record is whole (hex pairs, its count, its checksum, two bytes
//   in an extended address);
// - a firmware file ends with the plain end line and holds no end record anywhere else, neither
//   as it stands nor scrambled;
// - two records giving different data for one byte of program memory or EEPROM refuse the file;
//   the same data twice is fine; configuration bytes AND into one another;
// - data outside memory or inside the bootloader is dropped (and the person is told);
// - no program data, no update; the reset jump moves below the bootloader only into blank words.
namespace FileCampaign {

struct FirmwareExpectation
{
    enum class Verdict {
        Accept,
        Refuse,
        // The rules leave it open (a line the format has no word for): either is right, and an
        // acceptance must leave what Accept would.
        Either,
    };
    Verdict verdict = Verdict::Accept;
    QString reason; // the rule that refuses (or leaves it open), a fixed text to group by
    QString where;  // the line or address it struck at

    // After the remap: the application's words below the bootloader.
    std::vector<quint16> program;
    // The file's EEPROM bytes, -1 where it gives none.
    std::array<int, Board::EepromSize> eeprom{};
    bool hasEeprom = false;
    // The file's configuration bytes (ANDed where it gives one twice), -1 where it gives none.
    std::array<int, Board::ConfigSize> config{};
    bool hasConfig = false;
    int droppedBytes = 0;
    bool invalidResetVector = false;
};

FirmwareExpectation expectFromHex(const QByteArray &text);
FirmwareExpectation expectFromTff(const QByteArray &text);

} // namespace FileCampaign
