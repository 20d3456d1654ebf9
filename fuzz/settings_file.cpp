// The settings file reader fed arbitrary bytes, then its checks and the pages' model. A refused
// file leaves the record as it was; what a line sets is what at most three characters say;
// the checks are stable (checking twice changes nothing more) and leave only values that the
// pages take as they are for every setting the file examines.
#include "fuzzsupport.h"
#include "markersettingsmodel.h"
#include "settingsfile.h"
#include "settingstable.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzSetUp();
    QByteArray text = fuzzBytes(data, size);
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    SettingsFile::Record start;
    for (int i = 0; i < SettingsFile::RecordEntries; ++i)
        start[size_t(i)] = quint32(i * 2654435761u + size);
    SettingsFile::Record record = start;

    const int result = SettingsFile::readFrom(buffer, record);
    FUZZ_CHECK(result == 0 || result == -1);
    if (result != 0) {
        FUZZ_CHECK(record == start);
        return 0;
    }
    FUZZ_CHECK(record[0] == start[0]);
    for (int i = 1; i < SettingsFile::RecordEntries; ++i) {
        const qint32 v = qint32(record[size_t(i)]);
        FUZZ_CHECK(record[size_t(i)] == start[size_t(i)] || (v >= -99 && v <= 999));
    }

    SettingsFile::Record checked = record;
    SettingsFile::sanitize(checked);
    SettingsFile::Record twice = checked;
    SettingsFile::sanitize(twice);
    FUZZ_CHECK(twice == checked);
    for (int i = 0; i < SettingsFile::RecordEntries; ++i) {
        if (!SettingsFile::examines(i))
            FUZZ_CHECK(checked[size_t(i)] == record[size_t(i)]);
    }

    MarkerSettingsModel model;
    model.applyRecord(checked);
    SettingsFile::Record captured = checked;
    model.captureRecord(captured);
    const QList<MarkerSettingsTable::Row> &rows = MarkerSettingsTable::rows();
    for (const MarkerSettingsTable::Row &row : rows) {
        if (SettingsFile::examines(row.entry))
            FUZZ_CHECK(row.accepts(captured[size_t(row.entry)]));
    }
    return 0;
}
