#pragma once

#include <QSqlDatabase>
#include <QtGlobal>

class DeviceProfile;
class QSqlQuery;

// The four statements of a device lookup on an open database. Every value is bound, the
// family code included, so nothing read from the target ever becomes SQL text.
class DeviceCatalogReader
{
public:
    explicit DeviceCatalogReader(const QSqlDatabase &db);

    // Fills the profile from the device row and its configuration tables. false when no row
    // matches, statement 1 fails, a number in the row is malformed (a diagnostic names the
    // column), or the row's geometry is unusable (a block size or word width of 0, or more
    // than 4 bytes per word); the profile is then back at its defaults with the id and the
    // family it had before. A configuration word, field or setting with a malformed number is
    // dropped with a diagnostic.
    bool read(DeviceProfile &profile, quint32 deviceId, int family);

private:
    bool readDeviceRow(DeviceProfile &profile, quint32 deviceId, int family, quint32 *rowId);
    void readConfigWords(DeviceProfile &profile, quint32 deviceRowId);
    void readConfigFields(DeviceProfile &profile, quint32 deviceRowId);
    void readConfigSettings(DeviceProfile &profile, quint32 deviceRowId);
    bool prepareFor(QSqlQuery &query, const QString &sql, quint32 deviceRowId);

    QSqlDatabase m_db;
};
