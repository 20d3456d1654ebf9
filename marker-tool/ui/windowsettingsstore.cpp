/*
 * Reads and writes WindowSettings in three QSettings groups, each opened and closed around its own
 * keys so the key names are relative to it. load starts from the struct's first-run defaults, so a
 * missing key keeps its default, and save writes every field back. The bootload rate has the one
 * special rule: under Automatic the stored rate is always 19200, and a store without the Automatic
 * key infers it from that rate.
 */
#include "windowsettingsstore.h"

#include <QSettings>

namespace {
// The rate every version connects at unless told otherwise.
constexpr qint32 LegacyDefaultBaud = 19200;
} // namespace

WindowSettings WindowSettings::load(QSettings &store)
{
    WindowSettings s;
    store.beginGroup(QStringLiteral("MainWindow"));
    // A missing key yields the default already in s.
    s.size = store.value(QStringLiteral("size"), s.size).toSize();
    s.pos = store.value(QStringLiteral("pos"), s.pos).toPoint();
    // File names default to empty strings.
    s.fileName = store.value(QStringLiteral("fileName")).toString();
    s.txFileName = store.value(QStringLiteral("txFileName")).toString();
    s.rxFileName = store.value(QStringLiteral("rxFileName")).toString();
    s.allowRxFileOverwrite = store.value(QStringLiteral("allowRxFileOverwrite"), false).toBool();
    store.endGroup();

    store.beginGroup(QStringLiteral("Comm"));
    s.portName = store.value(QStringLiteral("portName"), s.portName).toString();
    s.bootloadBaudRate = store.value(QStringLiteral("bootloadBaudRate"), s.bootloadBaudRate).toInt();
    // Read as a raw QVariant so that a missing key (invalid) can be told apart from a stored
    // false.
    const QVariant automatic = store.value(QStringLiteral("bootloadBaudAutomatic"));
    // Settings without the key that hold 19200 load as Automatic; ones holding, say, 57600 load as
    // a fixed 57600.
    s.automaticBootloadBaud = automatic.isValid() ? automatic.toBool()
                                                  : s.bootloadBaudRate == LegacyDefaultBaud;
    s.applicationBaudRate = store.value(QStringLiteral("applicationBaudRate"), s.applicationBaudRate).toInt();
    store.endGroup();

    store.beginGroup(QStringLiteral("WriteOptions"));
    // Missing keys here fall back to flash and EEPROM on and config off.
    s.writeOptions.writeFlash = store.value(QStringLiteral("writeFlash"), true).toBool();
    s.writeOptions.writeConfig = store.value(QStringLiteral("writeConfig"), false).toBool();
    s.writeOptions.writeEeprom = store.value(QStringLiteral("writeEeprom"), true).toBool();
    s.incrementalBootloading = store.value(QStringLiteral("incrementalBootloading"), true).toBool();
    store.endGroup();
    return s;
}

void WindowSettings::save(QSettings &store) const
{
    store.beginGroup(QStringLiteral("MainWindow"));
    store.setValue(QStringLiteral("size"), size);
    store.setValue(QStringLiteral("pos"), pos);
    store.setValue(QStringLiteral("fileName"), fileName);
    store.setValue(QStringLiteral("txFileName"), txFileName);
    store.setValue(QStringLiteral("rxFileName"), rxFileName);
    store.setValue(QStringLiteral("allowRxFileOverwrite"), allowRxFileOverwrite);
    store.endGroup();

    store.beginGroup(QStringLiteral("Comm"));
    store.setValue(QStringLiteral("portName"), portName);
    // The Automatic key is always written, so from the next load on it, not the rate, decides.
    store.setValue(QStringLiteral("bootloadBaudAutomatic"), automaticBootloadBaud);
    // Under Automatic the fixed rate is not kept: a rate of 57600 with Automatic on is saved as
    // 19200 and loads back as 19200.
    store.setValue(QStringLiteral("bootloadBaudRate"),
                   automaticBootloadBaud ? LegacyDefaultBaud : bootloadBaudRate);
    store.setValue(QStringLiteral("applicationBaudRate"), applicationBaudRate);
    store.endGroup();

    store.beginGroup(QStringLiteral("WriteOptions"));
    store.setValue(QStringLiteral("writeFlash"), writeOptions.writeFlash);
    store.setValue(QStringLiteral("writeConfig"), writeOptions.writeConfig);
    store.setValue(QStringLiteral("writeEeprom"), writeOptions.writeEeprom);
    store.setValue(QStringLiteral("incrementalBootloading"), incrementalBootloading);
    store.endGroup();
}
