// Arbitrary bytes as the Nest event stream: a response head, then lines cut as the connection cuts
// them, each line also applied to a registry as the data of a "put" event.
#include "nest.h"
#include "nestconnection.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <cstddef>
#include <cstdint>

namespace
{
void quiet(QtMsgType, const QMessageLogContext&, const QString&) { }
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qInstallMessageHandler(quiet);
    QLoggingCategory::setFilterRules(QStringLiteral("zandor.nest.debug=false"));
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray buffer(reinterpret_cast<const char*>(data), int(size));
    const int end = buffer.indexOf("\r\n\r\n");
    if (end >= 0) {
        Nortavex::NestConnection::Response response;
        Nortavex::NestConnection::parseHeaders(buffer.left(end), response);
        buffer.remove(0, end + 4);
    }
    Nortavex::Nest nest;
    QString line;
    int lines = 0;
    while (Nortavex::NestConnection::readLine(buffer, line) && lines++ < 64)
        nest.onWSText(QStringLiteral("put"), line.startsWith(QLatin1String("data: ")) ? line.mid(6) : line);
    // The remainder as one whole put.
    nest.onWSText(QStringLiteral("put"), QString::fromUtf8(buffer));
    return 0;
}
