#include "familytraits.h"

namespace {

void decodeId16(const quint8 *b, quint32 *id, quint32 *revision)
{
    const quint32 word = b[0] | (quint32(b[1]) << 8);
    *id = word >> 5;
    *revision = b[0] & 0x1F;
}

void decodeId24(const quint8 *b, quint32 *id, quint32 *revision)
{
    *id = b[0] | (quint32(b[1]) << 8);
    *revision = b[3] | (quint32(b[4] & 1) << 8);
}

void decodeId32(const quint8 *b, quint32 *id, quint32 *revision)
{
    // Bits 12-19 and 20-31 of the id word.
    *id = (b[1] >> 4) | (quint32(b[2] & 0x0F) << 4);
    *revision = (b[2] >> 4) | (quint32(b[3]) << 4);
}

// Columns in the order of FamilyTraits.
constexpr FamilyTraits Family14Row{
    FamilyCodes::Family14, "Family14",
    1, 2, 2, 0x3FFF, false, 0,
    true, 2, 0, 65534,
    0, true, false,
    95, 0, 0,
    false, 2, false, true,
    {0x3FFFFE, 2, 4, decodeId16},
};

constexpr FamilyTraits Family16Row{
    FamilyCodes::Family16, "Family16",
    2, 2, 1, 0xFFFF, false, 0,
    false, 1, 0, 65534,
    0, false, false,
    0, 15, 0,
    false, 2, false, false,
    {0x3FFFFE, 2, 2, decodeId16},
};

constexpr FamilyTraits Family24Row{
    FamilyCodes::Family24, "Family24",
    2, 3, 2, 0xFFFFFF, false, 4,
    true, 3, 0, 196596,
    0, false, false,
    0, 3072, 0x7400,
    false, 2, true, false,
    {0xFF0000, 2, 6, decodeId24},
};

constexpr FamilyTraits Family32Row{
    FamilyCodes::Family32, "Family32",
    4, 4, 1, 0xFFFFFFFF, true, 0,
    true, 4, 0x80000000, 262128,
    3, false, true,
    0, 2048, 0,
    true, 4, false, false,
    {0xBF80F220, 1, 4, decodeId32},
};

} // namespace

const FamilyTraits &familyTraits(int code)
{
    switch (code) {
    case FamilyCodes::Family14: return Family14Row;
    case FamilyCodes::Family24: return Family24Row;
    case FamilyCodes::Family32: return Family32Row;
    default: return Family16Row;
    }
}
