// "put" events applied per second for a home of 10 thermostats: stream bytes cut into lines as the
// event-stream connection cuts them, each event applied to the registry, value signals counted.
// Every event changes each thermostat's ambient and target temperature, so each put yields 20
// value signals.
#include "nest.h"
#include "nestconnection.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <benchmark/benchmark.h>

using namespace Nortavex;

namespace
{
QByteArray putEvent(int round)
{
    QByteArray data = R"({"path": "/", "data": {"devices": {"thermostats": {)";
    for (int i = 0; i < 10; ++i) {
        if (i)
            data += ", ";
        data += QStringLiteral(R"("t%1": {"name": "Room %1", "is_online": true, "hvac_mode": "heat",)"
                               R"( "temperature_scale": "C", "ambient_temperature_c": %2,)"
                               R"( "target_temperature_c": %3, "can_heat": true, "can_cool": false})")
                    .arg(i)
                    .arg(18 + (round % 7) * 0.5)
                    .arg(20 + (round % 5) * 0.5)
                    .toUtf8();
    }
    data += R"(}}, "structures": {"s1": {"name": "Home", "away": "home"}}}})";
    return "event: put\r\ndata: " + data + "\r\n\r\n";
}

void BM_NestPutEvents(benchmark::State& state)
{
    Nest nest;
    long long values = 0;
    QObject::connect(&nest, &Nest::ambientChanged, [&values](QString, double) { ++values; });
    QObject::connect(&nest, &Nest::targetTemperatureChanged, [&values](QString, double) { ++values; });
    QList<QByteArray> events;
    for (int i = 0; i < 35; ++i)
        events << putEvent(i);
    QByteArray buffer;
    QString event;
    QString data;
    int round = 0;
    for (auto _ : state) {
        buffer += events.at(round++ % events.size());
        QString line;
        while (NestConnection::readLine(buffer, line)) {
            if (line.startsWith(QLatin1String("event: ")))
                event = line.mid(7).trimmed();
            else if (line.startsWith(QLatin1String("data: ")))
                data += line.mid(6);
            else if (line.isEmpty() && !event.isEmpty() && !data.isEmpty()) {
                nest.onWSText(event, data);
                event.clear();
                data.clear();
            }
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["values"] = benchmark::Counter(double(values), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NestPutEvents);
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("zandor.nest.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
