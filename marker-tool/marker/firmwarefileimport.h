#pragma once

#include "result.h"

#include <QString>

class HexImportStep;
class MarkerSession;

class PersonInterface;
class QTemporaryDir;

// True when the file names a firmware file (.tff) rather than a HEX file.
bool isFirmwareFile(const QString &fileName);

// True when the working folder for a decoded file was made; otherwise tells the person that
// the computer's temporary folder (named) cannot take it, not the file, and returns false.
bool workFolderReady(PersonInterface &person, const QTemporaryDir &workFolder);

// Decodes firmwareFile into HEX text in workingFile. On failure tells the person why (the
// file and line and what is wrong with it, or that the tool's working folder could not take
// the text) and returns false.
bool decodeFirmwareFile(PersonInterface &person, const QString &firmwareFile,
                        const QString &workingFile);

// A firmware file decoded in a folder of our own and imported from there into the device
// image, so the plain HEX text is never left behind and never lands on the recent-file list.
// Success; FileUnreadable when the file cannot be opened; ImportFailed when it does not decode
// or is no usable image; SessionBusy while another operation runs.
Result importFirmwareFile(MarkerSession &session, HexImportStep &import, const QString &fileName);
