// Feeds arbitrary server bytes to the media server stream reader: text lines, binary variables,
// pictures and both browse records. The first byte picks a record to start in (so that random
// bytes reach the binary readers), the second how the rest is split into reads. One choice of
// the first byte hands the rest to the discovery answer reader instead.
#include "ndetector.h"
#include "tunelinkreader.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace
{

void quiet(QtMsgType, const QMessageLogContext&, const QString&) { }

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static const char* const starts[] = { "", "GAC+ INIT\n", "TN INIT x 3\n", "V2\n", "VI MP.X jpg 7\n",
        "MVPI Ready 2.5\nBSTART \"a b\" 1\n" };
    const size_t choices = sizeof(starts) / sizeof(starts[0]);
    const QByteArray rest(reinterpret_cast<const char*>(data + 2), int(size - 2));
    if (data[0] % (choices + 1) == choices) {
        QString host;
        quint16 port = 0;
        Nortavex::NDetector::parseAnswer(rest, host, port);
        return 0;
    }
    const QByteArray start(starts[data[0] % (choices + 1)]);
    const int chunk = 1 + data[1] % 16;

    Nortavex::TunelinkReader reader;
    reader.setPassword(QStringLiteral("pw"));
    reader.setPendingScheme(QStringLiteral("Jazz"));
    int results = 0;
    QObject::connect(&reader, &Nortavex::TunelinkReader::gacItem, [&](Nortavex::GACPtr gac) {
        // Touch every item so that a broken result shows.
        for (const auto& item : gac->items())
            results += item->values().size() + item->extras().size();
    });
    if (!reader.feed(start))
        return 0;
    for (int at = 0; at < rest.size(); at += chunk) {
        if (!reader.feed(rest.mid(at, chunk)))
            break;
    }
    return 0;
}
