/*
 * Holds one constant FamilyTraits row per known family, plus the decoders that turn each family's
 * device id reply into an id and a revision. familyTraits() picks a row by code. readDeviceId()
 * uses that row's deviceId to build a ReadFlash request, then calls its decode on the reply.
 */
#include "familytraits.h"

namespace {

// Takes the first little-endian 16-bit word: its top 11 bits are the id and its low 5 bits the
// revision. For example, bytes 43 2A give word 0x2A43, id 0x152 and revision 3. Family14's 4-byte
// reply uses only this first word.
void decodeId16(const quint8 *b, quint32 *id, quint32 *revision)
{
    const quint32 word = b[0] | (quint32(b[1]) << 8);
    *id = word >> 5;
    *revision = b[0] & 0x1F;
}

// The id is the low 16 bits of the first 3-byte word; the revision is the low 9 bits of the second
// word, which starts at b[3].
void decodeId24(const quint8 *b, quint32 *id, quint32 *revision)
{
    *id = b[0] | (quint32(b[1]) << 8);
    *revision = b[3] | (quint32(b[4] & 1) << 8);
}

// For bytes 78 56 34 12 (word 0x12345678) this gives id 0x45 and revision 0x123.
void decodeId32(const quint8 *b, quint32 *id, quint32 *revision)
{
    // Bits 12-19 and 20-31 of the id word.
    *id = (b[1] >> 4) | (quint32(b[2] & 0x0F) << 4);
    *revision = (b[2] >> 4) | (quint32(b[3]) << 4);
}

// In every row, deviceId.replyBytes equals count times replyBytesPerCount: 2 words x 2 bytes here,
// 2 address units x 1 in Family16, 2 x 3 in Family24 and 1 x 4 in Family32.
constexpr FamilyTraits Family14Row{
    .code = DeviceFamily::Family14,
    .name = "Family14",
    .addressesPerWord = 1,
    .wireBytesPerWord = 2,
    .bytesPerAddress = 2,
    .blankWord = 0x3FFF,
    .wordIndexFromFlashStart = false,
    .fileBytesPerWord = 0,
    .readCountsWords = true,
    .replyBytesPerCount = 2,
    .readAddressAlias = 0,
    .maxReplyBytes = 65534,
    .writePaddingBytes = 0,
    .eraseCommandOptional = true,
    .eraseWholeRangeBeforeWrite = false,
    .fixedPacketSize = 95,
    .ramReserve = 0,
    .packetSizeCap = 0,
    .configInProgramMemory = false,
    .configWordBytes = 2,
    .configReadCountsWords = false,
    .fileAddressesInWords = true,
    .deviceId = {.address = 0x3FFFFE, .count = 2, .replyBytes = 4, .decode = decodeId16},
};

constexpr FamilyTraits Family16Row{
    .code = DeviceFamily::Family16,
    .name = "Family16",
    .addressesPerWord = 2,
    .wireBytesPerWord = 2,
    .bytesPerAddress = 1,
    .blankWord = 0xFFFF,
    .wordIndexFromFlashStart = false,
    .fileBytesPerWord = 0,
    .readCountsWords = false,
    .replyBytesPerCount = 1,
    .readAddressAlias = 0,
    .maxReplyBytes = 65534,
    .writePaddingBytes = 0,
    .eraseCommandOptional = false,
    .eraseWholeRangeBeforeWrite = false,
    .fixedPacketSize = 0,
    .ramReserve = 15,
    .packetSizeCap = 0,
    .configInProgramMemory = false,
    .configWordBytes = 2,
    .configReadCountsWords = false,
    .fileAddressesInWords = false,
    .deviceId = {.address = 0x3FFFFE, .count = 2, .replyBytes = 2, .decode = decodeId16},
};

constexpr FamilyTraits Family24Row{
    .code = DeviceFamily::Family24,
    .name = "Family24",
    .addressesPerWord = 2,
    .wireBytesPerWord = 3,
    .bytesPerAddress = 2,
    .blankWord = 0xFFFFFF,
    .wordIndexFromFlashStart = false,
    .fileBytesPerWord = 4,
    .readCountsWords = true,
    .replyBytesPerCount = 3,
    .readAddressAlias = 0,
    .maxReplyBytes = 196596,
    .writePaddingBytes = 0,
    .eraseCommandOptional = false,
    .eraseWholeRangeBeforeWrite = false,
    .fixedPacketSize = 0,
    .ramReserve = 3072,
    .packetSizeCap = 0x7400,
    .configInProgramMemory = false,
    .configWordBytes = 2,
    .configReadCountsWords = true,
    .fileAddressesInWords = false,
    .deviceId = {.address = 0xFF0000, .count = 2, .replyBytes = 6, .decode = decodeId24},
};

// The id address already has bit 31 set, so ORing in readAddressAlias in BootPacket::readFlash
// leaves it unchanged.
constexpr FamilyTraits Family32Row{
    .code = DeviceFamily::Family32,
    .name = "Family32",
    .addressesPerWord = 4,
    .wireBytesPerWord = 4,
    .bytesPerAddress = 1,
    .blankWord = 0xFFFFFFFF,
    .wordIndexFromFlashStart = true,
    .fileBytesPerWord = 0,
    .readCountsWords = true,
    .replyBytesPerCount = 4,
    .readAddressAlias = 0x80000000,
    .maxReplyBytes = 262128,
    .writePaddingBytes = 3,
    .eraseCommandOptional = false,
    .eraseWholeRangeBeforeWrite = true,
    .fixedPacketSize = 0,
    .ramReserve = 2048,
    .packetSizeCap = 0,
    .configInProgramMemory = true,
    .configWordBytes = 4,
    .configReadCountsWords = false,
    .fileAddressesInWords = false,
    .deviceId = {.address = 0xBF80F220, .count = 1, .replyBytes = 4, .decode = decodeId32},
};

} // namespace

// Family16 has no case of its own: it and every unknown code take the default.
const FamilyTraits &familyTraits(int code)
{
    switch (code) {
    case DeviceFamily::Family14: return Family14Row;
    case DeviceFamily::Family24: return Family24Row;
    case DeviceFamily::Family32: return Family32Row;
    default: return Family16Row;
    }
}
