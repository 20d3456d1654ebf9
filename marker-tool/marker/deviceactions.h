#pragma once

#include "writeoptions.h"

#include <QList>
#include <QMetaObject>
#include <QString>

class BootLink;
class DeviceProfile;
class DeviceReader;
class DeviceVerifier;
class DeviceWriter;
class MemoryImage;
class PersonInterface;
class WritePlanner;

// The Read Device, Erase Device and Verify actions, shared by the window, the command line
// and tests. The operations' status texts reach the person through its status() for as long
// as this object lives. Results are those the command line passes on as exit codes.
class DeviceActions
{
public:
    DeviceActions(const DeviceProfile &profile, WritePlanner &planner, DeviceReader &reader,
                  DeviceWriter &writer, DeviceVerifier &verifier, PersonInterface &person);
    ~DeviceActions();

    DeviceActions(const DeviceActions &) = delete;
    DeviceActions &operator=(const DeviceActions &) = delete;

    // Program memory, then configuration bytes and EEPROM, into the device image.
    // 0, or the reader's failure code.
    int readDevice(MemoryImage &deviceImage);
    // Program memory outside the bootloader (never EEPROM or configuration bytes).
    // 0, or -4 when an erase failed.
    int eraseDevice(const WriteOptions &options);
    // Compares the device with the device image, reading into readBack what it needs.
    // controlHeld asks for a full read-back of program memory in place of block CRCs.
    // 0; 1 when the CRC exchange failed; -1 when a read failed; -10 when program memory
    // differed or could not be read; -11 EEPROM differed; -12 configuration bytes differed.
    int verifyDevice(const MemoryImage &deviceImage, MemoryImage &readBack,
                     const WriteOptions &options, bool includeProgramMemory, bool controlHeld);

    // The window's own abort flag: stops the comparisons of a verify early.
    void abortOperation() { m_abort = true; }

private:
    void begin();
    void end();
    // Counts words that differ outside the bootloader over [start, end).
    int compareProgram(const MemoryImage &deviceImage, const MemoryImage &readBack,
                       quint32 start, quint32 end, quint32 &firstFailure) const;

    const DeviceProfile &m_profile;
    WritePlanner &m_planner;
    DeviceReader &m_reader;
    DeviceWriter &m_writer;
    DeviceVerifier &m_verifier;
    PersonInterface &m_person;
    QList<QMetaObject::Connection> m_connections;
    bool m_abort = false;
};
