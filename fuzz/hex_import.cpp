// Intel HEX import into each family's image: the first byte picks the profile, the rest is
// the file. A failed import must leave the image exactly as it was; a successful one must set
// nothing outside the profile's program memory and EEPROM.
#include "fuzzsupport.h"
#include "hexfilereader.h"
#include "memoryimage.h"
#include "testprofiles.h"

#include <QBuffer>

#include <array>
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace {
struct Subject
{
    DeviceProfile profile;
    MemoryImage before; // a previous import's leftovers: no word blank, so any change shows
    // What the import works on: kept, so that each run copies into it instead of allocating
    // half a megabyte.
    MemoryImage image;
};

std::array<Subject, 5> &subjects()
{
    // Filled in place: each image keeps a pointer to its profile.
    static std::array<Subject, 5> all;
    static bool filled = false;
    if (!filled) {
        filled = true;
        const DeviceProfile profiles[] = {
            TestProfiles::forFamily(DeviceFamily::Family14),
            TestProfiles::forFamily(DeviceFamily::Family16),
            TestProfiles::forFamily(DeviceFamily::Family24),
            TestProfiles::forFamily(DeviceFamily::Family32),
            TestProfiles::family32(),
        };
        for (size_t s = 0; s < all.size(); ++s) {
            Subject &subject = all[s];
            subject.profile = profiles[s];
            subject.before = MemoryImage::blankFor(&subject.profile);
            for (int i = 0; i < MemoryImage::ProgramWords; ++i)
                subject.before.program()[i] = quint32(i * 2654435761u) & 0x00FF00FFu;
            for (int i = 0; i < MemoryImage::EepromBytes; ++i)
                subject.before.eeprom()[i] = quint32(i) & 0x7F;
            for (int i = 0; i < MemoryImage::ConfigSlots; ++i)
                subject.before.config()[i] = quint32(i);
            subject.image = subject.before;
        }
    }
    return all;
}

bool sameContents(const MemoryImage &a, const MemoryImage &b)
{
    return std::memcmp(a.program(), b.program(), sizeof(quint32) * MemoryImage::ProgramWords) == 0
        && std::memcmp(a.eeprom(), b.eeprom(), sizeof(quint32) * MemoryImage::EepromBytes) == 0
        && std::memcmp(a.config(), b.config(), sizeof(quint32) * MemoryImage::ConfigSlots) == 0;
}

// Compared with memcmp, not word by word: an instrumented loop over the whole image would
// cost more than the import.
bool allEqual(const quint32 *words, quint32 count, quint32 value)
{
    static std::map<quint32, std::vector<quint32>> filled; // made once per value
    auto it = filled.find(value);
    if (it == filled.end())
        it = filled.emplace(value, std::vector<quint32>(MemoryImage::ProgramWords, value)).first;
    return count == 0 || std::memcmp(words, it->second.data(), sizeof(quint32) * count) == 0;
}

void checkNothingOutsideRanges(const DeviceProfile &p, const MemoryImage &image)
{
    const quint32 words = MemoryImage::ProgramWords;
    const quint32 firstWord = qMin(p.wordIndex(p.startFlash), words);
    const quint32 endWord = qBound(firstWord, p.wordIndex(p.endFlash), words);
    FUZZ_CHECK(allEqual(image.program(), firstWord, p.blankValue));
    FUZZ_CHECK(allEqual(image.program() + endWord, words - endWord, p.blankValue));
    const quint32 eepromBytes = qMin<quint32>(p.hasEeprom() ? p.endEeprom - p.startEeprom : 0,
                                              MemoryImage::EepromBytes);
    FUZZ_CHECK(allEqual(image.eeprom() + eepromBytes, MemoryImage::EepromBytes - eepromBytes, 0xFF));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzSetUp();
    if (size < 1)
        return 0;
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data + 1),
                                               qsizetype(size - 1));
    QBuffer input(&bytes);
    input.open(QIODevice::ReadOnly);

    Subject &subject = subjects()[data[0] % subjects().size()];
    MemoryImage &image = subject.image;
    image = subject.before;
    // One reader for every input, as a program imports one file after another.
    static HexFileReader reader;
    const int result =
        reader.importFrom(input, QStringLiteral("fuzz input"), image, subject.profile);
    if (result != HexFileReader::Success) {
        FUZZ_CHECK(sameContents(image, subject.before));
        FUZZ_CHECK(!reader.errorText().isEmpty());
        return 0;
    }
    checkNothingOutsideRanges(subject.profile, image);
    return 0;
}
