// The settings file reader fed arbitrary bytes over the pages' values, then the pages' model.
// A refused file leaves the reading as it was; an accepted one sets only entries that a
// control shows, each to a value its control takes (the file's, or the replacement it names),
// and the pages take what it gives without a change.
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
    // The pages' values: valid for every setting, something else for the entries no control
    // shows.
    SettingsFile::Record pages;
    for (int i = 0; i < SettingsFile::RecordEntries; ++i)
        pages[size_t(i)] = quint32(i * 2654435761u + size);
    MarkerSettingsModel().captureRecord(pages);
    SettingsFile::Reading reading;
    reading.record.fill(7);

    const int result = SettingsFile::readOver(buffer, pages, &reading);
    FUZZ_CHECK(result == 0 || result == -1);
    if (result != 0) {
        FUZZ_CHECK(reading.replaced.isEmpty() && reading.missingLines.isEmpty());
        FUZZ_CHECK(reading.record[0] == 7);
        return 0;
    }
    for (int i = 0; i < SettingsFile::RecordEntries; ++i) {
        const MarkerSettingsTable::Row *row = MarkerSettingsTable::rowForEntry(i);
        if (!row)
            FUZZ_CHECK(reading.record[size_t(i)] == pages[size_t(i)]);
        else
            FUZZ_CHECK(row->accepts(reading.record[size_t(i)]));
    }
    for (const SettingsFile::Replaced &r : reading.replaced) {
        FUZZ_CHECK(r.line == r.entry + 1);
        FUZZ_CHECK(reading.record[size_t(r.entry)] == r.used);
    }

    MarkerSettingsModel model;
    model.applyRecord(reading.record);
    SettingsFile::Record captured = reading.record;
    model.captureRecord(captured);
    for (const MarkerSettingsTable::Row &row : MarkerSettingsTable::rows())
        FUZZ_CHECK(row.accepts(captured[size_t(row.entry)]));
    return 0;
}
