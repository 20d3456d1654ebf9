// Build step: turns devices.sql into the devices.db that ships beside the programs.
// Usage: makedevicesdb SCRIPT.sql OUTPUT.db
// The database is built in a temporary file and moved into place only when every statement
// succeeded, so a broken script never leaves a half-filled database behind.
#include "sqlscript.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

namespace {

int fail(const QString &text)
{
    QTextStream(stderr) << "makedevicesdb: " << text << Qt::endl;
    return 1;
}

bool runScript(const QString &scriptText, const QString &dbPath, QString *error)
{
    // The connection gets its own name so removeDatabase can release exactly it. The inner block
    // ends the lifetimes of db and query before removeDatabase runs, since Qt warns about a
    // connection removed while objects still use it.
    const QString connection = QStringLiteral("makedevicesdb");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(dbPath);
        if (!db.open()) {
            *error = db.lastError().text();
            ok = false;
        } else {
            // All statements run inside one transaction, so a failing statement leaves nothing of
            // the earlier ones behind.
            db.transaction();
            QSqlQuery query(db);
            const QStringList statements = splitSqlScript(scriptText);
            for (const QString &statement : statements) {
                // The first failed statement stops the run, and the error quotes that statement so
                // the script line can be found.
                if (!query.exec(statement)) {
                    *error = query.lastError().text() + QStringLiteral("\n  in: ") + statement;
                    ok = false;
                    break;
                }
            }
            // Releases the query's active result before the commit.
            query.finish();
            // When every statement ran, the commit's own outcome decides ok. Otherwise the
            // rollback runs and ok stays false through the comma operator.
            ok = ok ? db.commit() : (db.rollback(), false);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return fail(QStringLiteral("usage: makedevicesdb SCRIPT.sql OUTPUT.db"));

    QFile script(args[1]);
    if (!script.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(QStringLiteral("cannot read %1: %2").arg(args[1], script.errorString()));
    const QString scriptText = QString::fromUtf8(script.readAll());

    const QString output = args[2];
    // The database is built under OUTPUT.db.part. Any leftover from an earlier run is removed
    // first so its tables are not carried into this build.
    const QString scratch = output + QStringLiteral(".part");
    QFile::remove(scratch);
    QString error;
    if (!runScript(scriptText, scratch, &error)) {
        QFile::remove(scratch);
        return fail(QStringLiteral("%1: %2").arg(args[1], error));
    }
    // QFile::rename does not replace an existing file, so the old database has to go first.
    QFile::remove(output);
    if (!QFile::rename(scratch, output))
        return fail(QStringLiteral("cannot move the database to %1").arg(output));
    return 0;
}
