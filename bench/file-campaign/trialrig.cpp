/*
 * Builds what each trial runs on: a simulated marker behind a change-counting line that runs the
 * watchdog check, a controller set up on the port "sim", and a person who records every box and
 * the last status. The constructor wires the session, the connection and the HEX import. connect()
 * must succeed before a trial acts, and memory() gives the before and after snapshots the trials
 * compare. Free helpers scramble the marker, classify a failed workflow and describe where program
 * memory differs.
 */
#include "trialrig.h"

#include "boardfacts.h"
#include "connectionworkflow.h"
#include "heximportstep.h"
#include "markersession.h"

#include <QFile>

namespace FileCampaign {

namespace {

constexpr qint32 Baud = 115200;

} // namespace

PersonInterface::Button CampaignPerson::ask(const Message &m)
{
    // Every box is kept, with its informative text after a line break, so later checks can search
    // what was shown.
    boxes.append({m.icon, m.title, m.text + u'\n' + m.informativeText});
    // The trial's chosen answer applies only when that button is offered; otherwise the box gets
    // its default button.
    if (m.title == QLatin1String("Default Settings...") && (m.buttons & defaultSettingsAnswer))
        return defaultSettingsAnswer;
    return m.defaultButton;
}

bool CampaignPerson::warnedOfSomethingElse() const
{
    for (const Box &b : boxes) {
        // Boxes titled "Warning!" or "Invalid Reset Vector" do not count, while any other box with
        // the warning icon does.
        if (b.icon == Icon::Warning && b.title != QLatin1String("Warning!")
            && b.title != QLatin1String("Invalid Reset Vector"))
            return true;
    }
    return false;
}

bool CampaignPerson::oneBoxNames(const QList<int> &lines) const
{
    if (lines.isEmpty())
        return true;
    for (const Box &b : boxes) {
        bool all = true;
        for (int line : lines)
            all = all && b.text.contains(QStringLiteral("line %1 (").arg(line));
        if (all)
            return true;
    }
    return false;
}

MemoryState MemoryState::of(const SimMemory &memory)
{
    MemoryState s;
    s.program.reserve(memory.programWordCount());
    for (quint32 i = 0; i < memory.programWordCount(); ++i)
        s.program.append(memory.programWord(i));
    s.eeprom = memory.eeprom();
    s.config = memory.config();
    return s;
}

// The declaration order puts the clock, the watch, the line pointer and the marker before the
// controller, so makeLine can use them. The folder also comes before the recent-files store that
// takes its path.
TrialRig::TrialRig(const Watchdog &watchdog)
    : m_watch(watchdog, m_clock)
    , marker(SimDevice::markerBoard())
    , controller(person, makeLine())
    , m_recentFiles(m_folder.filePath(QStringLiteral("recent-files.ini")), QSettings::IniFormat)
{
    MarkerSession &session = controller.session();
    session.setCatalogFolders({QStringLiteral(TESSARY_BIN_DIR)});
    // The watchdog also runs while the link idles, not only on line calls.
    session.link().setIdleHook([this] { m_watch.check(); });
    session.link().port()->setBaudRate(Baud);
    ConnectionWorkflow &connection = controller.connection();
    connection.choosePort(QStringLiteral("sim"));
    connection.setPortLister([] {
        return QList<PortEntry>{{QStringLiteral("sim"), QStringLiteral("USB Serial Port (sim)")}};
    });
    connection.options().bootloadBaudRate = Baud;
    // The HEX import remembers the person's files; not in this machine's settings.
    controller.hexImport().setRecentFileStore(&m_recentFiles);
}

std::unique_ptr<SerialLine> TrialRig::makeLine()
{
    // The controller owns the line; the raw pointer is kept so changingRequests can read the
    // count.
    auto line = std::make_unique<ChangeCountingLine>(std::make_unique<SimSerialLine>(marker, m_clock),
                                                     [this] { m_watch.check(); });
    m_line = line.get();
    return line;
}

bool TrialRig::connect(QString *why)
{
    // The folder is checked first, because placed files and the recent-files store live in it.
    if (!m_folder.isValid()) {
        *why = QStringLiteral("no temporary folder: ") + m_folder.errorString();
        return false;
    }
    if (controller.connection().connect() != Result::Success) {
        *why = QStringLiteral("the connect failed: ") + person.lastStatus;
        return false;
    }
    // A connect that succeeds counts only if the session's profile names the simulated board's
    // part.
    if (controller.session().profile().partName != marker.device().partName) {
        *why = QStringLiteral("connected to \"%1\"").arg(controller.session().profile().partName);
        return false;
    }
    return true;
}

QString TrialRig::placeFile(const QString &name, const QByteArray &content)
{
    const QString path = m_folder.filePath(name);
    QFile file(path);
    // An empty path means the open, a full write or the flush failed.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.flush())
        return {};
    return path;
}

void scrambleMarker(SimMemory &memory, QRandomGenerator &random)
{
    // Addresses count bytes at two per word, so every word below the bootloader start is
    // scrambled, masked to BlankWord.
    for (quint32 a = 0; a < Board::bootloaderStart(); a += 2)
        memory.setProgramWord(quint32(memory.programIndex(a)), random.generate() & Board::BlankWord);
    QByteArray &eeprom = memory.eeprom();
    for (qsizetype i = 0; i < eeprom.size(); ++i) {
        // The three bytes from FirmwareVersionEntry are kept.
        if (i < Board::FirmwareVersionEntry || i > Board::FirmwareVersionEntry + 2)
            eeprom[i] = char(random.bounded(256));
    }
    for (char &c : memory.config())
        c = char(random.bounded(256));
}

Outcome failedOutcome(bool changed, bool rulesAccept, const QString &what)
{
    // A change reaching the marker outranks whether the rules would accept.
    if (changed)
        return {Class::Changed, QStringLiteral("failed after the marker was changed"), what};
    return {rulesAccept ? Class::RefusedValid : Class::Refused, {}, what};
}

QString programDifference(const QList<quint32> &actual, const QList<quint32> &wanted,
                          quint32 firstAddress)
{
    int wrong = 0;
    qsizetype first = -1;
    // Compares only over the shorter list, counting every differing word and noting the first. For
    // example, firstAddress 100h and a first difference at index 3 report 106h.
    for (qsizetype i = 0; i < qMin(actual.size(), wanted.size()); ++i) {
        if (actual.at(i) != wanted.at(i) && wrong++ == 0)
            first = i;
    }
    if (wrong == 0)
        return {};
    return QStringLiteral("%1 program word(s) differ, first at %2h (%3 where %4 belongs)")
        .arg(wrong)
        .arg(firstAddress + quint32(first) * 2, 0, 16)
        .arg(actual.at(first), 4, 16, QLatin1Char('0'))
        .arg(wanted.at(first), 4, 16, QLatin1Char('0'));
}

} // namespace FileCampaign
