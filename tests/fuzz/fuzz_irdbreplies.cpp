// Replies of the infrared code database of any content: parsed into a list of objects or
// refused, never more objects than the top-level array holds.
#include "irdatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), int(size));
    QList<QVariantMap> objects;
    if (!IrDatabase::parseList(body, &objects))
        return 0;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (objects.size() > (document.isArray() ? document.array().size() : 0))
        std::abort();
    for (const QVariantMap& object : objects)
        (void)object.value(QStringLiteral("name")).toString();
    return 0;
}
