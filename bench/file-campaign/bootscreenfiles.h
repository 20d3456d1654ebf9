#pragma once

#include "boardfacts.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <array>

// Boot screen files for the campaign, and the bytes the file format's line rules make of one:
// line k (of the first 512) sets byte k when it holds one to three characters before its line
// end (a CR before the LF dropped): their decimal value, 0 when they are no number, only the
// low 8 bits kept; any other line, and a last line without its line end, leaves byte k as it
// was (0 for a download's first file). A file that is no boot screen at all (binary, empty,
// over 64 KiB) is refused.
namespace FileCampaign {

struct BootScreenDraft
{
    QByteArray text;
    bool binary = false; // made of random bytes, NULs among them
};

BootScreenDraft drawBootScreen(QRandomGenerator &random, QStringList *mutations);

struct BootScreenExpectation
{
    bool refuse = false;
    QString reason;
    std::array<quint8, Board::BootScreenBytes> bytes{};
};

BootScreenExpectation expectFromBootScreen(const BootScreenDraft &draft);

} // namespace FileCampaign
