#pragma once

#include "memoryrange.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class DeviceProfile;
class LineReader;
class MemoryImage;
class QIODevice;
struct HexRecord;

// Reads an Intel HEX file into a MemoryImage laid out for a profile: the image is blanked and
// every data byte is merged into the program word, EEPROM byte or configuration slot its
// address belongs to. Data outside the profile's ranges is dropped and counted
// (droppedBytes()); a file of which no byte lands in the image fails with NoData (the wrong
// file, or another device's firmware).
//
// What the reader cannot place without guessing fails the whole import with errorText()
// naming the file and line, and the image is left as it was (the import fills a scratch image
// and hands it over only at the end): a bad record (hex digits, length, checksum); two records
// giving different data for one program-memory or EEPROM byte (the same data twice is fine);
// a file without an end record, which a file cut short at a record boundary would look like;
// and a record after the end record. Lines that do not start with ':' are skipped.
// Configuration bytes of the file replace the database defaults that blanking put into their
// slots; a later byte for the same lane ANDs into the first.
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
        // Records that give one address different data, a missing end record, a record after
        // it: the file does not say what the memory should hold.
        Ambiguous = 5,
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
    // Data bytes that belong to no range of the profile (or lie past the image), and the span
    // of their file addresses: the file gave them, nothing will write them.
    quint64 droppedBytes() const { return m_droppedBytes + m_clippedBytes; }
    MemoryRange droppedFileSpan() const { return m_droppedSpan; }
    // Some byte of the file landed in program memory.
    bool hasProgramData() const { return m_programData; }
    // Which EEPROM bytes the file gave (indexes from startEeprom); empty without any.
    const std::vector<bool> &eepromGiven() const { return m_eepromGiven; }
    bool hasEepromData() const { return m_eepromDataBytes > 0; }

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
    // After the end record: only lines without a record may follow.
    int checkNothingAfterEnd(LineReader &lines, QIODevice &device);
    int fail(int result, int line, const QString &why);
    // Two records gave the byte at fileAddress different data; the second is on line.
    int failConflict(QIODevice &device, quint64 fileAddress, int line);
    // A byte (or bytes) of a record that lands nowhere.
    void drop(quint64 fileAddress, quint64 count);
    // Notes that a record wrote the lanes (bit per byte lane) of program word index with
    // value; a lane written before with other data (over the bits the word holds) is a
    // conflict: returns that lane then, else -1.
    int noteProgramLanes(quint32 index, quint32 lanes, quint32 value, const quint32 *program);
    bool noteEepromByte(quint32 index, quint32 value, const quint32 *eeprom);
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
    void conflictAt(quint64 fileAddress);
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
    quint64 m_droppedBytes = 0;
    MemoryRange m_droppedSpan;
    bool m_storedData = false; // some byte landed in the image
    bool m_programData = false;
    // Byte lanes of each program word written so far (bit n: lane n), and the EEPROM bytes.
    std::vector<quint8> m_programLanes;
    std::vector<bool> m_eepromGiven;
    int m_eepromDataBytes = 0;
    // The first byte two records disagree on; set by the merge, reported by the line loop.
    bool m_conflict = false;
    quint64 m_conflictAddress = 0;
    quint64 m_configLanesWritten = 0; // one bit per byte lane of the 16 configuration slots
    ProgramPath m_programPath;
    std::unique_ptr<MemoryImage> m_scratch;
    QString m_errorText;
    int m_errorLine = 0;
};
