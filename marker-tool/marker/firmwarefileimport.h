#pragma once

#include "result.h"

#include <QString>

class HexImportStep;
class MarkerSession;

// True when the file names a firmware file (.tff) rather than a HEX file.
bool isFirmwareFile(const QString &fileName);

// A firmware file decoded in a folder of our own and imported from there into the device
// image, so the plain HEX text is never left behind and never lands on the recent-file list.
// Success; FileUnreadable when the file cannot be opened; ImportFailed when it does not decode
// or is no usable image; SessionBusy while another operation runs.
Result importFirmwareFile(MarkerSession &session, HexImportStep &import, const QString &fileName);
