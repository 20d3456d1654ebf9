#pragma once

#include "result.h"

#include <QString>

#include <memory>

class BootScreenDownload;
class ConnectionWorkflow;
class DeviceActions;
class EepromRestore;
class FirmwareUpdate;
class HexImportStep;
class IncrementalReload;
class MarkerSession;
class MarkerSettingsModel;
class PersonInterface;
class SerialLine;
class SettingsFileWorkflow;

// What the command line asks for in one unattended run: connect, then each step asked for.
struct UnattendedSteps
{
    bool erase = false;
    bool program = false;
    bool verify = false;
    // The file argument: a HEX file, or a firmware file (.tff), which program then writes
    // without asking for one.
    QString fileName;
    // Nobody is there to answer (--yes): program writes an imported HEX file as it is, and
    // without a file argument it fails, since nobody can name the firmware.
    bool nobodyAnswers = false;
};

// Everything a front end works with on one marker, built once: the session and every workflow
// on it, wired to each other. The window, the command line, markerctl, the benches and the
// tests' rigs construct one of these and nothing of their own; the front end only adds how it
// talks to the person and how it waits (the session's idle hook).
class MarkerController
{
public:
    // line: the simulator's or a test's; none: a real serial port. The watched-file reload
    // stays off, and shows itself nowhere, until the front end says otherwise.
    explicit MarkerController(PersonInterface &person, std::unique_ptr<SerialLine> line = nullptr);
    ~MarkerController();

    MarkerController(const MarkerController &) = delete;
    MarkerController &operator=(const MarkerController &) = delete;

    MarkerSession &session() { return *m_session; }
    MarkerSettingsModel &settings() { return *m_settings; }
    ConnectionWorkflow &connection() { return *m_connection; }
    DeviceActions &deviceActions() { return *m_deviceActions; }
    SettingsFileWorkflow &settingsFiles() { return *m_settingsFiles; }
    BootScreenDownload &bootScreen() { return *m_bootScreen; }
    HexImportStep &hexImport() { return *m_hexImport; }
    FirmwareUpdate &firmwareUpdate() { return *m_firmwareUpdate; }
    IncrementalReload &incrementalReload() { return *m_reload; }
    EepromRestore &eepromRestore() { return *m_restore; }

    // The command line's sequence: connect (once more, as Connect would), import the file when
    // program or verify needs it, then erase, program and verify, each only when asked. Stops
    // at the first step that fails and returns its result; Success when every step succeeded.
    // A device devices.db does not know fails every step with UnknownDevice before anything
    // is imported, sent or compared; a program step that wrote nothing (a file question
    // cancelled, the settings question answered No) fails with UpdateFailed.
    Result runUnattended(const UnattendedSteps &steps);

private:
    Result program(const UnattendedSteps &steps);

    std::unique_ptr<MarkerSession> m_session;
    std::unique_ptr<MarkerSettingsModel> m_settings;
    std::unique_ptr<ConnectionWorkflow> m_connection;
    std::unique_ptr<DeviceActions> m_deviceActions;
    std::unique_ptr<SettingsFileWorkflow> m_settingsFiles;
    std::unique_ptr<BootScreenDownload> m_bootScreen;
    std::unique_ptr<HexImportStep> m_hexImport;
    std::unique_ptr<FirmwareUpdate> m_firmwareUpdate;
    std::unique_ptr<IncrementalReload> m_reload;
    std::unique_ptr<EepromRestore> m_restore;
};
