/*
 * Finds the user guide's Markdown file and shows it in a dialog of its own. The search runs
 * through the program's doc folder, placed relative to the executable by a build-time path, then
 * doc/tessary under each generic data location. path() returns the file in the first folder that
 * holds it, and expectedPath() names where the program's own copy belongs.
 */
#include "userguide.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#ifndef TESSARY_DOC_FROM_BIN
#error "TESSARY_DOC_FROM_BIN comes from the install layout in CMake"
#endif

namespace {
const QString FileName = QStringLiteral("user-guide.md");
const QString DocSubfolder = QStringLiteral("doc/tessary");

QString programDocFolder()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + u'/'
                           + QLatin1String(TESSARY_DOC_FROM_BIN));
}
} // namespace

QStringList UserGuide::searchFolders()
{
    QStringList folders{programDocFolder()};
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString folder = QDir::cleanPath(data + u'/' + DocSubfolder);
        // A data location can clean to a folder already listed; each folder is searched once.
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

QString UserGuide::path()
{
    for (const QString &folder : searchFolders()) {
        const QFileInfo guide(QDir(folder), FileName);
        if (guide.isFile())
            return guide.absoluteFilePath();
    }
    // Empty when no folder holds the file.
    return {};
}

QString UserGuide::expectedPath()
{
    return QDir(programDocFolder()).filePath(FileName);
}

UserGuideWindow::UserGuideWindow(const QString &guidePath, QWidget *parent)
    : QDialog(parent), m_browser(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("userGuideWindow"));
    setWindowTitle(tr("Tessary USB Tool User Guide"));
    // The dialog deletes itself when closed, so any pointer kept to it must be one that clears, as
    // a QPointer does.
    setAttribute(Qt::WA_DeleteOnClose);
    m_browser->setObjectName(QStringLiteral("userGuideBrowser"));
    m_browser->setOpenExternalLinks(true);
    // Its pictures are found beside it, as the guide names them.
    m_browser->setSource(QUrl::fromLocalFile(guidePath), QTextDocument::MarkdownResource);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    resize(760, 640);
}
