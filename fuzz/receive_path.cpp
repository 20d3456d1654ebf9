// The receive path fed arbitrary marker bytes: a session whose line answers each request with
// the next reply cut from the input (a length byte, then that many bytes), on a virtual clock
// so that a time-out costs nothing. A flash read, an EEPROM read, a CRC verify and a
// bootloader info read run in turn. Whatever a caller is handed as a success must be made of
// whole replies of the length it asked for that the marker really sent, CRC-checked where the
// reply carries a CRC.
#include "bootinfo.h"
#include "bootlink.h"
#include "cannedline.h"
#include "devicereader.h"
#include "deviceverifier.h"
#include "fuzzsupport.h"
#include "markercontroller.h"
#include "markersession.h"
#include "replyframes.h"
#include "serialline.h"
#include "silentperson.h"
#include "simdevice.h"
#include "testprofiles.h"

#include <QQueue>

#include <vector>

namespace {

QQueue<QByteArray> repliesOf(const uint8_t *data, size_t size)
{
    QQueue<QByteArray> replies;
    size_t at = 0;
    while (at < size) {
        const size_t length = qMin<size_t>(data[at], size - at - 1);
        replies.enqueue(QByteArray(reinterpret_cast<const char *>(data + at + 1), qsizetype(length)));
        at += 1 + length;
    }
    return replies;
}

// The image slots as the reply bytes they were read from, low byte first.
QByteArray wireBytes(const std::vector<quint32> &cells, int bytesPerCell)
{
    QByteArray bytes;
    for (const quint32 cell : cells) {
        for (int b = 0; b < bytesPerCell; ++b)
            bytes.append(char(cell >> (8 * b)));
    }
    return bytes;
}

bool sameInfo(const BootInfo &a, const BootInfo &b)
{
    return a.majorVersion == b.majorVersion && a.minorVersion == b.minorVersion
        && a.familyId == b.familyId && a.commandMask == b.commandMask
        && a.startBootloader == b.startBootloader && a.endBootloader == b.endBootloader
        && a.deviceId == b.deviceId;
}

constexpr quint32 Untouched = 0xA5A5A5A5;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzSetUp();
    QByteArray delivered;
    // One session for every input, as the program keeps one: its images are half a megabyte
    // each. Closing and opening the port between inputs forgets what the link owed the last.
    static SilentPerson person;
    static CannedLine *line = new CannedLine;
    static MarkerController controller(person, std::unique_ptr<SerialLine>(line));
    static MarkerSession &session = controller.session();
    session.link().close();
    line->replies = repliesOf(data, size);
    line->delivered = &delivered;
    line->clearInput();
    static const DeviceProfile board = [] {
        DeviceProfile p = TestProfiles::markerBoard();
        const MemoryRange bootloader = SimDevice::markerBoard().bootloader;
        p.startBootloader = bootloader.start;
        p.endBootloader = bootloader.end;
        return p;
    }();
    // Made once: a blank image is half a megabyte to allocate and fill.
    static const MemoryImage image = MemoryImage::blankFor(&board);
    session.profile() = board;
    session.reader().setMaxPacketSize(48);
    session.link().open();

    std::vector<quint32> flash(64, Untouched);
    const Result flashResult = session.reader().readFlash(flash, 0x0000, 0x0080);
    std::vector<quint32> eeprom(32, Untouched);
    const Result eepromResult = session.reader().readEeprom(eeprom, 0xF00000, 0xF00020);
    const Result verifyResult = session.verifier().verify(image, 0x0000, 0x0400);
    const BootInfo info = session.link().readBootInfo(0);

    const ReplyFrames frames = ReplyFrames::in(delivered);
    if (flashResult == Result::Success)
        FUZZ_CHECK(ReplyFrames::isConcatenationOf(wireBytes(flash, 2), frames.checked));
    if (eepromResult == Result::Success) {
        for (const quint32 byte : eeprom)
            FUZZ_CHECK(byte <= 0xFF);
        FUZZ_CHECK(ReplyFrames::isConcatenationOf(wireBytes(eeprom, 1), frames.checked));
    }
    if (verifyResult == Result::Success) {
        QByteArray expected;
        session.verifier().computeBlockCrcs(image, expected, 0x0000, 0x0400);
        FUZZ_CHECK(ReplyFrames::isConcatenationOf(expected, frames.raw));
    }
    if (info.answered()) {
        bool sent = false;
        for (const QByteArray &body : frames.checked)
            sent = sent || (BootInfo::hasDecodableLength(body.size()) && sameInfo(BootInfo::decode(body), info));
        FUZZ_CHECK(sent);
    }
    return 0;
}
