#pragma once

#include <QtGlobal>

// What a device family fixes about addresses, words and packets, as one row of data. Every
// layer (link, device model, operations, the simulator) reads its family rules from here
// instead of branching on the family code, so all of them agree by construction.
//
// Family codes are those the bootloader reports and devices.db stores (FAMILYID). Any other
// code behaves as Family16.
namespace DeviceFamily {
enum Code : int {
    Family14 = 2,
    Family16 = 4,
    Family24 = 5,
    Family32 = 8,
};
} // namespace DeviceFamily

// Where and how the target's device id and revision are read (one ReadFlash request).
struct DeviceIdLocation
{
    quint32 address = 0;     // sent as is (the 32-bit family's already has bit 31 set)
    quint16 count = 0;       // the ReadFlash count field
    int replyBytes = 0;      // exact length of the reply payload
    // Decodes the reply bytes b[0..replyBytes) into id and revision.
    void (*decode)(const quint8 *b, quint32 *deviceId, quint32 *revision) = nullptr;
};

struct FamilyTraits
{
    int code;
    const char *name;

    // --- Program words ---
    quint32 addressesPerWord;  // device addresses one program word covers
    quint32 wireBytesPerWord;  // bytes of one program word on the wire, least significant first
    quint32 bytesPerAddress;   // bytes of one address unit (the profile's bytesPerAddress)
    quint32 blankWord;         // an erased word, also the mask of the bits a word holds
    // Program word index counts from the start of program memory (else from address 0).
    bool wordIndexFromFlashStart;
    // Bytes a HEX file gives one program word (a 24-bit word takes four, the fourth unused).
    quint32 fileBytesPerWord;   // 0: the row's BYTESPERWORDFLASH

    // --- ReadFlash ---
    // The count field counts program words (else address units); the reply carries
    // count x replyBytesPerCount bytes.
    bool readCountsWords;
    quint32 replyBytesPerCount;
    // Reads of program memory address it with this bit set (an alias of the same memory).
    quint32 readAddressAlias;
    // Largest ReadFlash/ReadEeprom reply the reader asks for: 16-bit counts of whole words.
    qint32 maxReplyBytes;

    // --- Writing and erasing ---
    // Zero bytes between the WriteFlash header and its data, so the data is word-aligned.
    int writePaddingBytes;
    // The EraseFlash command is optional (bit 0 of the command mask says); otherwise always there.
    bool eraseCommandOptional;
    // A write (not an incremental one) blanks all of its range first, in whole erase blocks.
    bool eraseWholeRangeBeforeWrite;

    // --- Bootloader request buffer (DeviceProfile::maxPacketSize) ---
    qint64 fixedPacketSize; // > 0: the buffer is this size whatever the RAM
    qint64 ramReserve;      // else RAM size less this
    qint64 packetSizeCap;   // > 0: a larger (or negative) result becomes this

    // --- Configuration bytes ---
    // Configuration words kept in program memory (erased with it, written with WriteFlash).
    bool configInProgramMemory;
    // Bytes per configuration slot in the image and per configuration word in a HEX file.
    quint32 configWordBytes;
    // Configuration reads count program words of two addresses.
    bool configReadCountsWords;
    // HEX and EEPROM/configuration addresses are word addresses: file addresses are halved.
    bool fileAddressesInWords;

    DeviceIdLocation deviceId;
};

// The row of a family code; any other code gets Family16's row.
const FamilyTraits &familyTraits(int code);
