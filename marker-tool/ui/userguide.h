#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QTextBrowser;

// The user guide (user-guide.md with its pictures), installed in the documentation folder of
// the tool: share/doc/tessary beside the program's folder, where the build tree has a copy too.
namespace UserGuide {

// Where the guide is looked for, in order: the documentation folder seen from the program's
// folder, then doc/tessary in the system's data folders (/usr/share, /usr/local/share).
QStringList searchFolders();
// The guide's path; empty when it is in none of them.
QString path();
// Where it belongs, for a person to look: the documentation folder seen from the program.
QString expectedPath();

} // namespace UserGuide

// The guide in a window of its own, with its pictures and a scroll bar; non-modal.
class UserGuideWindow : public QDialog
{
    Q_OBJECT

public:
    UserGuideWindow(const QString &guidePath, QWidget *parent = nullptr);

    QTextBrowser *browser() const { return m_browser; }

private:
    QTextBrowser *m_browser;
};
