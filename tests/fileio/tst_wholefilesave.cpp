/*
 * Checks the whole-file save functions against a real temporary folder: a save must replace the
 * old file in one piece, keep its owner-only permissions and leave no stray entries, while a
 * failed save must leave the old file and the folder listing exactly as they were. Each test slot
 * gets a fresh folder from init(). On Unix, FileSizeLimit makes the system refuse writes past a
 * chosen size, so a disk that fills partway through a save can be imitated. The folder listing
 * includes hidden entries, so a leftover temporary file shows up in every comparison.
 */
#include "wholefilesave.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>

#include <sys/resource.h>
#endif

namespace {

// A file that cannot be opened reads as empty, so a comparison against expected bytes still fails
// rather than aborting the test.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Counts only a full write as success, so setup that wrote part of the old file stops the test at
// its QVERIFY.
bool writeOld(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Bytes that no cut-short or shifted copy of themselves equals.
QByteArray pattern(int size)
{
    // The slowly rising i / 251 term keeps the period-256 cycle of i * 7 from repeating: byte 0 is
    // 0 but byte 256 is (1792 + 1) & 0xFF = 1, so a copy shifted by 256 or cut at a multiple of it
    // differs.
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

#ifdef Q_OS_UNIX
// While it lives, no file this process writes may grow past `bytes`, and the system refuses
// such a write instead of ending the process with SIGXFSZ.
class FileSizeLimit
{
public:
    // Only the soft limit (rlim_cur) is changed, with the hard limit kept from m_old; setrlimit
    // refuses a soft limit above the hard one, and m_set records that so the caller can stop
    // instead of testing without a limit.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    }
    // Restores the old limit and SIGXFSZ handler, so writes after the scope, including
    // QTemporaryDir's cleanup, are no longer capped.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool isSet() const { return m_set; }

private:
    // Zero-initialised so the destructor has defined values to restore even if getrlimit failed.
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_set = false;
};
#endif

} // namespace

class TestWholeFileSave : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function; replacing the pointer destroys the previous
    // QTemporaryDir, which removes its folder.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void replacesTheOldFileWhole();
    void failedSaveKeepsTheOldFile_data();
    void failedSaveKeepsTheOldFile();
    void probeChangesNothing();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QStringList entries() const
    {
        // Hidden entries are listed too, so a dot-named temporary file left by a save would make
        // the comparisons fail.
        return QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestWholeFileSave::replacesTheOldFileWhole()
{
    const QString file = path("out.bin");
    QVERIFY(writeOld(file, "old"));
    // Whoever made the old file private keeps it private.
    QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // 300 KiB makes the save take many writes rather than one.
    const QByteArray bytes = pattern(300 * 1024);
    QString error;
    QVERIFY2(saveWholeFile(file, bytes, &error), qPrintable(error));
    QCOMPARE(readAll(file), bytes);
    // Only the target remains: the save left nothing else in the folder.
    QCOMPARE(entries(), QStringList{"out.bin"});
    // The group and other read bits must still be clear after the replacement.
    QCOMPARE(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());

    // A text file gets the platform's line ends; an empty save is a save too.
    QVERIFY(saveWholeTextFile(file, "1\n2\n", &error));
#ifdef Q_OS_WIN
    QCOMPARE(readAll(file), QByteArray("1\r\n2\r\n"));
#else
    QCOMPARE(readAll(file), QByteArray("1\n2\n"));
#endif
    // An empty byte array must truncate the file to nothing, not leave the text written before.
    QVERIFY(saveWholeFile(file, {}, &error));
    QCOMPARE(readAll(file), QByteArray());
}

void TestWholeFileSave::failedSaveKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<qint64>("sizeLimit"); // 0: none
    QTest::addColumn<QString>("reason");   // part of the error, when the system's words are known

    // An empty reason matches any error text, because every string contains the empty string; only
    // a non-empty error is then required.
    QTest::newRow("folder missing") << "missing/out.bin" << qint64(0) << "";
    // init and the test body create "folder", so this target names an existing folder.
    QTest::newRow("name is a folder") << "folder" << qint64(0) << "folder";
    // Past the limit the disk takes part of a write and refuses the rest: a buffered save
    // reported success over a file cut at the limit.
    QTest::newRow("file-size limit mid-file") << "out.bin" << qint64(8192) << "File too large";
    QTest::newRow("file-size limit at the first byte") << "out.bin" << qint64(1) << "File too large";
    QTest::newRow("read-only folder") << "locked/out.bin" << qint64(0) << "";
}

void TestWholeFileSave::failedSaveKeepsTheOldFile()
{
    QFETCH(QString, target);
    QFETCH(qint64, sizeLimit);
    QFETCH(QString, reason);

    const QString file = path(target);
    const QByteArray old = pattern(100);
    // Made for every row, so the "folder" row has its folder and the others compare listings that
    // include it.
    QVERIFY(QDir(m_dir->path()).mkpath("folder"));
    const bool locked = target.startsWith("locked/");
    // The old file is written before the folder loses its write permission; the probe then checks
    // the permission really stops this user, as it does not for a superuser.
    if (locked) {
        QVERIFY(QDir(m_dir->path()).mkpath("locked"));
        QVERIFY(writeOld(file, old));
        QVERIFY(QFile::setPermissions(path("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QFile probe(path("locked/probe"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            // Write permission goes back before skipping so QTemporaryDir can still delete the
            // folder.
            QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QSKIP("this user can write into read-only folders");
        }
    } else if (QFileInfo(file).dir().exists() && !QFileInfo(file).isDir()) {
        QVERIFY(writeOld(file, old));
    }
    // Taken after all setup, so any entry the save adds or removes shows in the comparison.
    const QStringList before = entries();

    QString error;
    bool saved = true;
    if (sizeLimit > 0) {
#ifdef Q_OS_UNIX
        // The limit lives only for this block, so the setup writes and the checks after it are not
        // capped.
        FileSizeLimit limit{rlim_t(sizeLimit)};
        QVERIFY(limit.isSet());
        saved = saveWholeFile(file, pattern(64 * 1024), &error);
#else
        QSKIP("file-size limits are a POSIX facility");
#endif
    } else {
        saved = saveWholeFile(file, pattern(64 * 1024), &error);
    }
    // Restored before any assertion, because a failing QVERIFY returns at once and would leave a
    // folder the cleanup cannot empty.
    if (locked)
        QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QVERIFY(!saved);
    QVERIFY(!error.isEmpty());
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(entries(), before);
    // Only when an old file existed must it hold exactly its old 100 bytes.
    if (QFileInfo(file).isFile())
        QCOMPARE(readAll(file), old);
}

void TestWholeFileSave::probeChangesNothing()
{
    const QString file = path("old.txt");
    QVERIFY(writeOld(file, "old"));
    QString error;
    // A probe must succeed both for an existing file and for a name not yet present in an existing
    // folder.
    QVERIFY2(canSaveFile(file, &error), qPrintable(error));
    QVERIFY2(canSaveFile(path("new.txt"), &error), qPrintable(error));
    QVERIFY(!canSaveFile(path("missing/new.txt"), &error));
    QVERIFY(!canSaveFile(m_dir->path(), &error));
    // The error is the text from the last call, the one on the folder itself.
    QCOMPARE(error, QString("it is a folder"));
    // The probe of new.txt must not have created it.
    QCOMPARE(entries(), QStringList{"old.txt"});
    QCOMPARE(readAll(file), QByteArray("old"));
}

QTEST_GUILESS_MAIN(TestWholeFileSave)
#include "tst_wholefilesave.moc"
