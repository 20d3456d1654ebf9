#pragma once

#include "commandresult.h"
#include "connectionworkflow.h"
#include "ctlcommandline.h"
#include "eeprombackup.h"
#include "heximportstep.h"
#include "markercontroller.h"
#include "markersession.h"
#include "markersettingsmodel.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ConsolePerson;
class SerialLine;

// One command on one marker: its own controller (session, settings model, connection and the
// workflows), from connect to the release of the marker. Nothing here is shared with another port's job, so jobs for
// several ports can run side by side, each on its own thread.
class MarkerJob
{
public:
    // port: empty for the automatic selection. line: a line to use in place of the serial
    // port (tests); null for the real one.
    MarkerJob(const CtlRequest &request, const QString &port, ConsolePerson &person,
              std::unique_ptr<SerialLine> line = nullptr);
    ~MarkerJob();

    CommandResult run();

    // Called between packets: true stops the running operation (Ctrl-C).
    void setStopCheck(std::function<bool()> check) { m_stopRequested = std::move(check); }
    // The job's own session (tests point its device catalog at a folder of their choice).
    MarkerSession &session() { return m_controller.session(); }

private:
    CommandResult runCommand();
    // Connects; a failure result, or nothing when connected.
    std::optional<CommandResult> connect();
    // A workflow's result as markerctl's, with the person's last words as the reason.
    CommandResult fromWorkflow(Result result, const QString &whatFailed);
    // A stop was asked for or a question found nobody to answer it: the running operation
    // must end at its next packet and no further step may start. Each new operation clears
    // the session's abort token, so the idle hook asks for the abort again on every call.
    bool interrupted();
    // A failure result when interrupted() says the step must not start.
    std::optional<CommandResult> stopBefore(const QString &step);
    // A failure that a question without an answer or a stop turned into. A command that
    // completed before the stop could take effect keeps its result.
    void judgeInterruptions(CommandResult &result) const;

    CommandResult info();
    CommandResult settingsGet();
    CommandResult settingsChange(bool write);
    CommandResult bootScreen();
    // The download itself, once the file's lines are accepted.
    CommandResult downloadBootScreen();
    CommandResult update();
    CommandResult verify();
    CommandResult erase();
    CommandResult read();
    CommandResult restore();

    // Reads the firmware or HEX file into the device image.
    Result importFile();
    // Writes program memory from the device image, then the default settings, then connects
    // again: the one place the kind of program-memory write is chosen. cancelled: the person
    // declined, nothing was written.
    Result writeFirmware(bool *cancelled, QJsonObject &details);
    // The backup hook of the session: the marker's whole EEPROM and its settings file, as the
    // marker holds them, into the backup folder.
    EepromBackup::Saved backUp();
    // Names the backup files written during this job in result's details ("backup").
    void addBackupDetails(CommandResult &result) const;

    const CtlRequest &m_request;
    // A port named on the command line; otherwise the automatic selection picks one.
    bool m_portGiven;
    ConsolePerson &m_person;
    MarkerController m_controller;
    // The controller's parts this job works with most.
    MarkerSession &m_session;
    MarkerSettingsModel &m_settings;
    ConnectionWorkflow &m_connection;
    HexImportStep &m_import;
    std::function<bool()> m_stopRequested;
    bool m_stopped = false;
    // The last backup this job saved.
    EepromBackup::Saved m_backup;
};
