#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

class QIODevice;

// The marker's firmware file (.tff): Intel HEX text whose record characters are scrambled pair
// by pair, with the end-of-file line left plain. The tool decodes a firmware file into HEX text
// for the update; encodeFile is how firmware files are made.
//
// Unlike the bare format, the codec accepts only records that are whole: every line before the
// end line must start with ":", hold hexadecimal pairs only, a byte count that matches its
// length, a known record type other than the end record, and a valid checksum. A firmware
// file tampered with or scrambled with another table fails here, before anything reaches the
// marker, instead of being written as garbage that its own verify would then agree with.
class FirmwareCodec
{
public:
    // A firmware file for the largest program memory any family has is well under this; a
    // larger file is refused before it is read.
    static constexpr qint64 MaxFileSize = 8 * 1024 * 1024;
    // What encodeFile(hex) writes, in the current working directory.
    static constexpr const char *EncodedFileName = "TessaryFirmware_v0.tff";

    // One pair of hexadecimal characters through the table, upper-case, always two characters.
    // A pair that is not hexadecimal counts as "00".
    static QString scramblePair(QStringView pair);
    static QString unscramblePair(QStringView pair);

    // Firmware file -> HEX text in outputFile. 0 on success, -1 on failure (the reason goes to
    // the log); a failure leaves outputFile as it was.
    int decodeFile(const QString &firmwareFile, const QString &outputFile) const;
    // HEX file -> firmware file in the current working directory (EncodedFileName).
    int encodeFile(const QString &hexFile) const;
    int encodeFile(const QString &hexFile, const QString &outputFile) const;

    // The same conversions on open devices, at most MaxFileSize bytes read. True with the
    // converted text; false with the reason in *problem.
    static bool decode(QIODevice &firmware, QByteArray &hexText, QString *problem = nullptr);
    static bool encode(QIODevice &hex, QByteArray &firmwareText, QString *problem = nullptr);
    // The same on text already in memory: what a device's content converts to, without the
    // reading (which sets aside room for the largest file at every read).
    static bool decodeText(const QByteArray &firmware, QByteArray &hexText,
                           QString *problem = nullptr);
    static bool encodeText(const QByteArray &hex, QByteArray &firmwareText,
                           QString *problem = nullptr);
};
