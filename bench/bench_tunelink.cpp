// Parsing of a 10,000-item browse response by the media server stream reader, delivered whole
// and in 1460-byte reads as it comes off a TCP link.
#include "recordwriter.h"
#include "tunelinkreader.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace
{

QByteArray browseResponse(int items)
{
    TunelinkTest::RecordWriter w = TunelinkTest::gacHeader(0, true, false, items,
        { QStringLiteral("Name"), QStringLiteral("Artist"), QStringLiteral("Album") }, 0, items);
    for (int i = 0; i < items; ++i) {
        w.boolean(i % 3 == 0);
        w.utf8(QStringLiteral("Track number %1").arg(i));
        w.utf8(QStringLiteral("Some Artist"));
        w.utf16(QStringLiteral("An Album With A Longer Title"));
        w.int32(i % 7);
    }
    return "GAC+ INIT\n" + w.bytes();
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) { }

void parse(benchmark::State& state, int readSize)
{
    qInstallMessageHandler(quiet);
    const QByteArray response = browseResponse(10000);
    for (auto _ : state) {
        Nortavex::TunelinkReader reader;
        int count = 0;
        QObject::connect(&reader, &Nortavex::TunelinkReader::gacItem,
            [&](Nortavex::GACPtr gac) { count = gac->items().size(); });
        for (int at = 0; at < response.size(); at += readSize)
            reader.feed(response.mid(at, readSize));
        if (count != 10000)
            state.SkipWithError("incomplete result");
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * response.size());
}

void BM_BrowseWhole(benchmark::State& state)
{
    parse(state, std::numeric_limits<int>::max() / 2);
}

void BM_BrowseTcpReads(benchmark::State& state)
{
    parse(state, 1460);
}

} // namespace

BENCHMARK(BM_BrowseWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowseTcpReads)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
