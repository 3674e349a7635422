// Frames per second through the modem frame reader: a realistic mix of device messages,
// echoes and link records, fed in read-sized chunks as a serial port delivers them.
#include "IMCommands/iimcommand.h"

#include <QtGlobal>
#include <benchmark/benchmark.h>

namespace
{
void quiet(QtMsgType, const QMessageLogContext&, const QString&) { }

QByteArray mixedStream(int repeats, int* frames)
{
    const QList<QByteArray> mix = {
        QByteArray::fromHex("0250aabbcc4455662b1100"),
        QByteArray::fromHex("0251aabbcc4455661b2f00000100fff708e2014455660000ff00"),
        QByteArray::fromHex("0262aabbcc0f11ff06"),
        QByteArray::fromHex("0257e201112233010203"),
        QByteArray::fromHex("026906"),
    };
    QByteArray stream;
    for (int i = 0; i < repeats; ++i) {
        for (const QByteArray& frame : mix)
            stream.append(frame);
    }
    *frames = repeats * mix.size();
    return stream;
}

void framesPerSecond(benchmark::State& state)
{
    qInstallMessageHandler(quiet);
    int frames = 0;
    const QByteArray stream = mixedStream(200, &frames);
    const int chunk = int(state.range(0));
    for (auto _ : state) {
        QByteArray buffer;
        int read = 0;
        for (int offset = 0; offset < stream.size(); offset += chunk) {
            buffer.append(stream.constData() + offset, qMin(chunk, stream.size() - offset));
            while (IIMCommandPtr command = IIMCommand::factory(buffer))
                ++read;
        }
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
}

BENCHMARK(framesPerSecond)->Arg(8)->Arg(64)->Arg(4096);
BENCHMARK_MAIN();
