#pragma once

#include "memoryrange.h"

#include <QString>
#include <QtGlobal>

#include <memory>

class DeviceProfile;
class LineReader;
class MemoryImage;
class QIODevice;
struct HexRecord;

// Reads an Intel HEX file into a MemoryImage laid out for a profile: the image is blanked and
// every data byte is merged into the program word, EEPROM byte or configuration slot its
// address belongs to. Data outside the profile's ranges is dropped; a file of which no byte
// lands in the image fails with NoData (the wrong file, or another device's firmware).
//
// Every record is checked (hex digits, length, checksum). A bad record fails the whole
// import with errorText() naming the file and line, and the image is left as it was: the
// import fills a scratch image and hands it over only at the end. Lines that do not start
// with ':' are skipped. Data that lies in the profile's ranges but past the image's fixed
// capacity is dropped and counted in clippedBytes(). Configuration bytes of the file replace
// the database defaults that blanking put into their slots.
class HexFileReader
{
public:
    enum Result : int {
        Success = 0,
        CannotOpen = 1,
        BadChecksum = 2,
        MalformedRecord = 3,
        // Not one byte landed in program memory, EEPROM or configuration of the profile.
        NoData = 4,
    };

    HexFileReader();
    ~HexFileReader();

    int importFile(const QString &fileName, MemoryImage &image, const DeviceProfile &profile);
    // The same from an open device; name stands for it in the texts.
    int importFrom(QIODevice &device, const QString &name, MemoryImage &image,
                   const DeviceProfile &profile);

    // At least one data byte landed in the configuration slots.
    bool hasConfig() const { return m_hasConfig; }
    // The data records' spans in device addresses, merged where one continues the previous
    // one; for the diagnostic listing.
    const MemoryRangeList &ranges() const { return m_ranges; }
    // Data bytes inside the profile's ranges that lay past the image and were dropped.
    quint64 clippedBytes() const { return m_clippedBytes; }

    // Why the last import failed, naming the file and line; empty after a success.
    QString errorText() const { return m_errorText; }
    // 1-based line of the failing record; 0 when no record failed.
    int errorLine() const { return m_errorLine; }

private:
    int importLines(QIODevice &device, MemoryImage &scratch);
    // Besides the results: what nextRecord() found instead of a record.
    enum LineOutcome : int {
        EndOfText = -1,
        SkippedLine = -2,
    };
    int nextRecord(LineReader &lines, QIODevice &device, HexRecord &record);
    int fail(int result, int line, const QString &why);
    void addRange(quint64 start, quint32 count);
    void addDeviceRange(quint32 start, quint32 end);
    // What the fast program path needs of the profile, worked out once per import.
    struct ProgramPath
    {
        // File addresses (inclusive) of the records that lie wholly in program memory and in
        // the image and not in the configuration; empty when the layout needs the general path.
        quint64 first = 1;
        quint64 last = 0;
        // File addresses that belong to the EEPROM as well, [eepromStart, eepromEnd).
        quint64 eepromStart = 0;
        quint64 eepromEnd = 0;
        int addressShift = 0;
        int wordShift = 0;
        quint32 laneMask = 0;
    };
    static ProgramPath programPathFor(const DeviceProfile &profile);

    // The common case, a record wholly in program memory, without per-byte range checks;
    // false, with nothing done, for any other record.
    bool mergeProgramOnly(quint64 start, const HexRecord &record, quint32 *program);
    void mergeProgramLanes(quint32 first, const HexRecord &record, quint32 *program);
    // Any data record, byte by byte.
    void mergeData(quint64 start, const HexRecord &record, MemoryImage &scratch);
    // No byte of the record lands in program memory, EEPROM or configuration.
    bool reachesNoRange(quint64 start, int count) const;
    void listRanges() const;

    const DeviceProfile *m_profile = nullptr;
    QString m_fileName;
    bool m_hasConfig = false;
    MemoryRangeList m_ranges;
    MemoryRange m_openRange;
    bool m_rangeOpen = false;
    quint64 m_clippedBytes = 0;
    bool m_storedData = false; // some byte landed in the image
    quint64 m_configLanesWritten = 0; // one bit per byte lane of the 16 configuration slots
    ProgramPath m_programPath;
    std::unique_ptr<MemoryImage> m_scratch;
    QString m_errorText;
    int m_errorLine = 0;
};
