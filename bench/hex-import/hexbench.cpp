// Prints the import time of a 1 MiB Intel HEX file as a ratio to reading the file's bytes.
// The file fills the program memory of the Family24 row of devices.db (the largest one), so
// every data byte takes the full path into the image. Target: a ratio of at most 10.
#include "devicecatalog.h"
#include "deviceprofile.h"
#include "hexfilereader.h"
#include "hexwriter.h"
#include "memoryimage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

// 16-byte data records with a linear base record every 64 KiB, up to 1 MiB of text.
QByteArray makeHexFile(qsizetype targetSize)
{
    QByteArray text;
    text.reserve(targetSize + 64);
    quint32 address = 0;
    quint32 seed = 1555;
    while (text.size() < targetSize - 12) {
        if ((address & 0xFFFF) == 0)
            text += HexWriter::linearBase(quint16(address >> 16));
        QByteArray bytes(16, '\0');
        for (char &b : bytes) {
            seed = seed * 1103515245u + 12345u;
            b = char(seed >> 16);
        }
        text += HexWriter::data(quint16(address & 0xFFFF), bytes);
        address += 16;
    }
    text += HexWriter::EndOfFile;
    return text;
}

double medianMs(std::vector<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    return ns[ns.size() / 2] / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("tessary.device.debug=false"));
    QTextStream out(stdout);
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 41;

    DeviceCatalog catalog;
    catalog.setSearchFolders({QStringLiteral(TESSARY_BIN_DIR)});
    DeviceProfile profile;
    if (!catalog.lookup(profile, 179, DeviceFamily::Family24)) {
        out << "hex-import: the Family24 row of devices.db is missing\n";
        return 1;
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.hex"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(makeHexFile(1 << 20));
    }

    MemoryImage image(&profile);
    HexFileReader reader;
    std::vector<qint64> readNs, lineNs, importNs;
    qint64 bytesRead = 0;
    qint64 checksum = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray bytes = file.readAll();
        readNs.push_back(timer.nsecsElapsed());
        bytesRead += bytes.size();

        // For scale: reading the same file line by line, as a text reader would, parsing
        // nothing.
        timer.restart();
        {
            QFile lines(path);
            if (!lines.open(QIODevice::ReadOnly))
                return 1;
            char line[1024];
            while (lines.readLine(line, sizeof line) > 0)
                ++checksum;
        }
        lineNs.push_back(timer.nsecsElapsed());

        timer.restart();
        if (reader.importFile(path, image, profile) != HexFileReader::Success) {
            out << "hex-import: " << reader.errorText() << "\n";
            return 1;
        }
        importNs.push_back(timer.nsecsElapsed());
    }

    const double read = medianMs(readNs);
    const double lineRead = medianMs(lineNs);
    const double import = medianMs(importNs);
    out << QStringLiteral("hex-import: file %1 bytes, %2 lines, %3 runs (medians)\n")
               .arg(bytesRead / runs)
               .arg(checksum / runs)
               .arg(runs);
    out << QStringLiteral("  raw read        %1 ms\n").arg(read, 0, 'f', 3);
    out << QStringLiteral("  line-by-line    %1 ms\n").arg(lineRead, 0, 'f', 3);
    out << QStringLiteral("  import          %1 ms (%2 MB/s)\n")
               .arg(import, 0, 'f', 3)
               .arg(bytesRead / runs / import / 1000, 0, 'f', 0);
    out << QStringLiteral("  import / raw read      %1 (target <= 10)\n").arg(import / read, 0, 'f', 1);
    out << QStringLiteral("  import / line-by-line  %1\n").arg(import / lineRead, 0, 'f', 1);
    return 0;
}
