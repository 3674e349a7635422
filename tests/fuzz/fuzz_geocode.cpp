// The geocoder's answers come from a web service: any body must end in places found or in one
// failure, never both and never neither. Half of the inputs are taken as raw bytes, the other
// half steer the shape of a well-formed answer (which keys and types each result and component
// has), where the reader's decisions lie.
#include "geocode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>

namespace
{
void quiet(QtMsgType, const QMessageLogContext&, const QString&) { }

class Steering
{
public:
    Steering(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    int next() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    bool more() const { return m_pos < m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

QJsonValue types(int bits, const QString& type)
{
    if (bits & 1)
        return type;
    QJsonArray list { QStringLiteral("political") };
    if (bits & 2)
        list.append(type);
    return list;
}

QByteArray steeredAnswer(Steering& steer)
{
    static const QStringList componentTypes { QStringLiteral("country"), QStringLiteral("locality"),
        QStringLiteral("administrative_area_level_1"), QStringLiteral("route") };
    QJsonArray results;
    while (steer.more() && results.size() < 8) {
        const int bits = steer.next();
        QJsonObject result;
        if (bits & 1)
            result.insert(QStringLiteral("types"), types(bits >> 1, QStringLiteral("street_address")));
        if (bits & 8) {
            QJsonArray components;
            for (int count = steer.next() % 6; count > 0; --count) {
                const int c = steer.next();
                QJsonObject component;
                component.insert(QStringLiteral("types"), types(c, componentTypes.at((c >> 2) % 4)));
                if (c & 16)
                    component.insert(QStringLiteral("long_name"), QStringLiteral("long"));
                if (c & 32)
                    component.insert(QStringLiteral("short_name"), QStringLiteral("short"));
                components.append(component);
            }
            result.insert(QStringLiteral("address_components"), components);
        }
        results.append(result);
    }
    QJsonObject answer { { QStringLiteral("results"), results } };
    answer.insert(QStringLiteral("status"), QStringLiteral("OK"));
    return QJsonDocument(answer).toJson();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    qInstallMessageHandler(quiet);
    QByteArray body;
    if (data[0] & 1) {
        body = QByteArray(reinterpret_cast<const char*>(data + 1), int(size - 1));
    } else {
        Steering steer(data + 1, size - 1);
        body = steeredAnswer(steer);
    }
    Geocode geocode;
    int found = 0;
    int failed = 0;
    QObject::connect(&geocode, &Geocode::foundReverse, [&found] { ++found; });
    QObject::connect(&geocode, &Geocode::lookupFailed, [&failed] { ++failed; });
    geocode.readAnswer(body);
    if (failed > 1 || (failed == 1) == (found > 0))
        __builtin_trap();
    return 0;
}
