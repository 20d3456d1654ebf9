// The firmware file decoder fed arbitrary bytes (a first byte of 0xFF repeats the rest past the
// size limit, so that the refusal of an oversized stream is fuzzed too). Whatever it decodes
// re-encodes to the input's own lines up to its end line (upper-case, CR dropped) and decodes
// again to the same text; whatever it refuses leaves no text.
#include "firmwarecodec.h"
#include "fuzzsupport.h"

#include <QBuffer>

namespace {

bool run(bool (*convert)(QIODevice &, QByteArray &, QString *), const QByteArray &in,
         QByteArray &out)
{
    QByteArray copy = in;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return convert(buffer, out, nullptr);
}

// The input's lines up to the first one whose type pair reads 1, as the encoder writes them.
QByteArray expectedFirmwareText(const QByteArray &input)
{
    QByteArray out;
    qsizetype pos = 0;
    while (pos < input.size()) {
        qsizetype feed = input.indexOf('\n', pos);
        const bool terminated = feed >= 0;
        if (!terminated)
            feed = input.size();
        QByteArray line = input.mid(pos, feed - pos);
        pos = feed + 1;
        if (terminated && line.endsWith('\r'))
            line.chop(1);
        bool ok = false;
        if (line.size() >= 9 && line.mid(7, 2).toInt(&ok, 16) == 1 && ok
            && QByteArray("0123456789abcdefABCDEF").contains(line.at(7))
            && QByteArray("0123456789abcdefABCDEF").contains(line.at(8)))
            return out + ":00000001FF\n";
        out += line.toUpper() + '\n';
    }
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzSetUp();
    if (size < 1)
        return 0;
    QByteArray input = fuzzBytes(data + 1, size - 1);
    if (data[0] == 0xFF && !input.isEmpty())
        input = input.repeated(int(FirmwareCodec::MaxFileSize / input.size() + 2));

    QByteArray hex("stale");
    if (!run(&FirmwareCodec::decode, input, hex)) {
        FUZZ_CHECK(hex.isEmpty());
        return 0;
    }
    FUZZ_CHECK(input.size() <= FirmwareCodec::MaxFileSize);
    FUZZ_CHECK(hex.endsWith(":00000001FF\n"));
    QByteArray firmware;
    FUZZ_CHECK(run(&FirmwareCodec::encode, hex, firmware));
    FUZZ_CHECK(firmware == expectedFirmwareText(input));
    QByteArray again;
    FUZZ_CHECK(run(&FirmwareCodec::decode, firmware, again));
    FUZZ_CHECK(again == hex);
    return 0;
}
