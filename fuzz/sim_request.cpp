// The simulated bootloader's request parser fed arbitrary bytes, for the marker's board and a
// device of each family. Whatever arrives, the bootloader's own region must never change: a
// request that reaches into it is refused.
#include "bootengine.h"
#include "fuzzsupport.h"
#include "simdevice.h"
#include "simmemory.h"
#include "testprofiles.h"

#include <array>
#include <vector>

namespace {
// Four erase blocks of program memory, the bootloader in the top one: the parser does not
// care how large the memory is, and a small one is cheap to copy for every input.
SimDevice small(SimDevice d)
{
    const quint32 block = qMax<quint32>(d.eraseBlockSize, 1);
    d.flash.end = d.flash.start + 4 * block;
    d.bootloader = {d.flash.end - block, d.flash.end};
    return d;
}

const std::array<SimDevice, 5> &devices()
{
    static const std::array<SimDevice, 5> all = {
        small(SimDevice::markerBoard()),
        small(SimDevice::fromProfile(TestProfiles::forFamily(DeviceFamily::Family14))),
        small(SimDevice::fromProfile(TestProfiles::family14(false))),
        small(SimDevice::fromProfile(TestProfiles::forFamily(DeviceFamily::Family24))),
        small(SimDevice::fromProfile(TestProfiles::family32())),
    };
    return all;
}

// The program words of the bootloader's region, by index.
std::vector<quint32> bootloaderIndexes(const SimMemory &memory)
{
    std::vector<quint32> indexes;
    const MemoryRange region = memory.device().bootloader;
    const quint32 step = qMax(memory.device().addressesPerWord(), 1u);
    for (quint64 address = region.start; address < region.end; address += step) {
        const qint64 index = memory.programIndex(quint32(address));
        if (index >= 0)
            indexes.push_back(quint32(index));
    }
    return indexes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzSetUp();
    if (size < 1)
        return 0;
    // Each device's memory is made once; every input starts from a copy of it (shared until
    // a request writes, so most inputs copy nothing).
    struct Subject
    {
        SimMemory pristine;
        std::vector<quint32> protectedWords;
    };
    static std::vector<Subject> subjects = [] {
        std::vector<Subject> all;
        for (const SimDevice &device : devices()) {
            SimMemory memory(device);
            const std::vector<quint32> words = bootloaderIndexes(memory);
            // A bootloader that is not blank, so that an erase shows as well as a write.
            for (const quint32 index : words)
                memory.setProgramWord(index, index * 0x9E3779B1u & memory.device().blankValue());
            all.push_back({memory, words});
        }
        return all;
    }();
    const Subject &subject = subjects[data[0] % subjects.size()];
    SimMemory memory = subject.pristine;
    const std::vector<quint32> &protectedWords = subject.protectedWords;
    BootEngine engine(memory);
    // The second byte cuts the rest into two deliveries, so that a request may span both.
    const QByteArray bytes = fuzzBytes(data + 1, size - 1);
    const qsizetype cut = bytes.isEmpty() ? 0 : quint8(bytes.at(0)) % bytes.size();
    engine.receive(bytes.left(cut));
    engine.receive(bytes.mid(cut));
    for (const quint32 index : protectedWords)
        FUZZ_CHECK(memory.programWord(index) == (index * 0x9E3779B1u & memory.device().blankValue()));
    return 0;
}
