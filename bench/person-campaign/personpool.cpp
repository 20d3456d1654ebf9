/*
 * Turns an Outcome into one line of text and back, and hands CampaignCommon::runPool a
 * PoolCampaign built from the person run, that codec, the hang and crash outcomes and the
 * offscreen application factory. Text fields are percent-encoded, so the blank separators stay
 * unambiguous.
 */
#include "personpool.h"

#include <QApplication>
#include <QStringList>

namespace PersonCampaign {

namespace {

// An outcome as one line: its fields percent-encoded (no blank, tab or line break is left in
// them) and separated by blanks, counted lists with their count first:
// "class steps N cause detail ... N logline ... N what count ...".
std::string toText(const Outcome &o)
{
    QByteArrayList fields{QByteArray::number(int(o.cls)), QByteArray::number(o.steps),
                          QByteArray::number(o.findings.size())};
    // Percent-encoding turns a blank into %20, so a field never splits. An empty text becomes an
    // empty field, which split(' ') keeps, so it still reads back.
    const auto field = [&fields](const QString &text) { fields << text.toUtf8().toPercentEncoding(); };
    for (const Finding &f : o.findings) {
        field(f.cause);
        field(f.detail);
    }
    fields << QByteArray::number(o.log.size());
    for (const QString &line : o.log)
        field(line);
    fields << QByteArray::number(o.tally.size());
    // Tally entries go out in the map's key order, each key followed by its count.
    for (auto t = o.tally.cbegin(); t != o.tally.cend(); ++t) {
        field(t.key());
        fields << QByteArray::number(t.value());
    }
    return fields.join(' ').toStdString();
}

bool fromText(const std::string &text, Outcome *o)
{
    const QByteArrayList fields = QByteArray::fromStdString(text).split(' ');
    qsizetype at = 0;
    bool ok = true;
    // A field that is not a non-negative integer, including one read past the end, clears ok.
    const auto number = [&]() {
        bool good = false;
        const int n = fields.value(at++).toInt(&good);
        ok = ok && good && n >= 0;
        return n;
    };
    // Reading past the end clears ok and yields an empty string; the loops stop as soon as ok is
    // false.
    const auto textField = [&]() {
        ok = ok && at < fields.size();
        return QString::fromUtf8(QByteArray::fromPercentEncoding(fields.value(at++)));
    };
    const int cls = number();
    o->steps = number();
    for (int n = number(); ok && n > 0; --n) {
        const QString cause = textField();
        o->findings.append({cause, textField()});
    }
    for (int n = number(); ok && n > 0; --n)
        o->log.append(textField());
    for (int n = number(); ok && n > 0; --n) {
        const QString what = textField();
        o->tally.insert(what, number());
    }
    // Every field must be consumed. For example, "0 3 0 0 0" reads class 0, 3 steps and three
    // empty lists, leaving at at 5, so the text is accepted; one more field would reject it.
    if (!ok || cls >= ClassCount || at != fields.size())
        return false;
    o->cls = Class(cls);
    return true;
}

Outcome ended(Class cls, const QString &cause, const QString &detail)
{
    Outcome o;
    o.cls = cls;
    o.findings.append({cause, detail});
    return o;
}

// The window's application, offscreen, quiet, named as marker-tool names itself.
std::unique_ptr<QCoreApplication> windowApplication(int &argc, char **argv)
{
    // Set before QApplication is built, because the platform plugin is chosen when it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Drops every Qt message.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    auto app = std::make_unique<QApplication>(argc, argv);
    // Keeps the application alive when a step closes the window, so startAgain can start the tool
    // again.
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setOrganizationName(QStringLiteral("Brask"));
    QCoreApplication::setApplicationName(QStringLiteral("Tess Updater"));
    return app;
}

} // namespace

QString kindName(Kind)
{
    return QStringLiteral("person");
}

void runPool(const QList<Job> &jobs, const RunSettings &settings, int workers, int realSecondsPerRun,
             const std::function<void(const JobResult &)> &done)
{
    // The run lambda holds settings by reference, which stays valid because campaign lives only
    // for this call.
    const CampaignCommon::PoolCampaign<Kind, Outcome> campaign{
        .programName = "person-campaign",
        .run = [&settings](const Job &job) { return runPerson(job.seed, settings); },
        .toText = toText,
        .fromText = fromText,
        .hung = [](const QString &why) { return ended(Class::Hang, QStringLiteral("hang"), why); },
        .crashed = [](const QString &how) { return ended(Class::Crash, QStringLiteral("crash"), how); },
        .makeApplication = windowApplication,
    };
    CampaignCommon::runPool(jobs, workers, realSecondsPerRun, campaign, done);
}

} // namespace PersonCampaign
