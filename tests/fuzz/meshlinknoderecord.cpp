// Feeds arbitrary bytes, read as the JSON of a stored node record, to the node's record reader,
// writes the record back, and reads the same bytes as a manufacturer table.
#include "meshlink/manufacturers.h"
#include "meshlink/node.h"

#include <QBuffer>
#include <QJsonDocument>
#include <cstddef>
#include <cstdint>

namespace
{

void silence(QtMsgType, const QMessageLogContext&, const QString&) { }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qInstallMessageHandler(silence);
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QVariant record = QJsonDocument::fromJson(bytes).toVariant();
    {
        Meshlink::Node node(nullptr, 2, 0, record, {});
        node.save();
    }
    Meshlink::Manufacturers table;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    table.read(buffer);
    return 0;
}
