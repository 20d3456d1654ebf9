// One executable for the device model's tests. A first argument naming a suite ("profile",
// "catalog", "hex") runs only that suite and hands the remaining arguments to it.
#include <QCoreApplication>
#include <QMap>

#include <functional>

int runDeviceProfileTests(int argc, char **argv);
int runDeviceCatalogTests(int argc, char **argv);
int runHexFileReaderTests(int argc, char **argv);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QMap<QString, std::function<int(int, char **)>> suites = {
        {QStringLiteral("profile"), runDeviceProfileTests},
        {QStringLiteral("catalog"), runDeviceCatalogTests},
        {QStringLiteral("hex"), runHexFileReaderTests},
    };
    const QString suite = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (suites.contains(suite)) {
        argv[1] = argv[0];
        return suites.value(suite)(argc - 1, argv + 1);
    }
    int failures = 0;
    for (const auto &run : suites)
        failures += run(argc, argv);
    return failures;
}
