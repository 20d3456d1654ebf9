#pragma once

#include "result.h"

#include <QtGlobal>

class MarkerSession;

// The Read Device, Erase Device and Verify actions on a session, shared by the window, the
// command line, markerctl and tests. Each holds the session busy while it runs.
class DeviceActions
{
public:
    explicit DeviceActions(MarkerSession &session) : m_session(session) {}

    // Program memory, then configuration bytes and EEPROM, into the device image.
    // Success, or ReadFailed with the reader's text in the status bar.
    Result readDevice();
    // Program memory outside the bootloader (never EEPROM or configuration bytes), when the
    // writeFlash option is on. Success, or EraseFailed.
    Result eraseDevice();
    // Compares the device with the device image, reading into the read-back image what it
    // needs. controlHeld asks for a full read-back of program memory in place of block CRCs.
    // Success; VerifyCrcExchangeFailed; VerifyReadFailed; VerifyFlashFailed when program memory
    // differed or could not be read; VerifyEepromDiffered; VerifyConfigDiffered.
    Result verifyDevice(bool includeProgramMemory, bool controlHeld);

private:
    void verifyFailedBlocks(quint32 end, int &flashDifferences, quint32 &firstFailure,
                            bool &readFailed, bool &programReadFailed, bool &crcExchangeFailed);
    // Counts words that differ outside the bootloader over [start, end).
    int compareProgram(quint32 start, quint32 end, quint32 &firstFailure) const;

    MarkerSession &m_session;
};
