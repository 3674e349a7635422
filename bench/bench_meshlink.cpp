// The Z-Wave stack's hot paths: frames parsed per second by the frame layer, and the cost of one
// command through queue, pipeline, SendData and frame dispatch against a chip that answers at once.
#include "meshlink/multichannelwrapper.h"
#include "meshlink/serialapi/framedispatch.h"
#include "meshlink/serialapi/framing.h"
#include "meshlink/serialapi/serialapi.h"
#include "meshlink/stacktimings.h"
#include "meshlink/transaction/commandtransaction.h"
#include "meshlink/transaction/commandtransactionqueue.h"
#include "meshlink/transports/itransport.h"
#include "meshlinkbench.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <benchmark/benchmark.h>

using namespace Meshlink;
using namespace MeshlinkBench;

namespace
{

class NullTransport : public ITransport
{
public:
    bool isConnected() override { return true; }
    bool open() override { return true; }
    bool close() override { return true; }
    bool send(const QByteArray&) override { return true; }
};

// A chip with no latency: every SendData is acknowledged, answered and reported delivered on the
// next pass of the event loop.
class InstantChip : public ITransport
{
public:
    bool isConnected() override { return true; }
    bool open() override { return true; }
    bool close() override { return true; }
    bool send(const QByteArray& bytes) override
    {
        if (bytes.size() > 4 && quint8(bytes.at(0)) == 0x01 && quint8(bytes.at(3)) == 0x13) {
            const char callbackId = bytes.at(bytes.size() - 2);
            QByteArray answer = QByteArray(1, char(0x06)) + frame(QByteArray::fromHex("011301"))
                + frame(QByteArray::fromHex("0013") + QByteArray(1, callbackId) + QByteArray(1, '\0'));
            QMetaObject::invokeMethod(
                this, [this, answer]() { emit receive(answer); }, Qt::QueuedConnection);
        }
        return true;
    }
};

void BM_FramingParse(benchmark::State& state)
{
    QByteArray stream;
    const int frames = 1000;
    for (int i = 0; i < frames; ++i)
        stream.append(frame(QByteArray::fromHex("0004000703 2503ff") + QByteArray(1, char(i))));
    NullTransport transport;
    Framing framing;
    framing.setTransport(&transport);
    qint64 seen = 0;
    QObject::connect(&framing, &Framing::receive, [&](Framing::FrameTypes, const QByteArray&) { ++seen; });
    const int chunk = int(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < stream.size(); i += chunk)
            framing.onReceived(stream.mid(i, chunk));
    }
    state.SetItemsProcessed(seen);
}
BENCHMARK(BM_FramingParse)->Arg(16)->Arg(64)->Arg(4096);

void BM_QueueOverheadPerCommand(benchmark::State& state)
{
    StackTimings::current().queueGap = 0;
    InstantChip chip;
    FrameDispatch dispatch;
    dispatch.setTransport(&chip);
    SerialAPI api;
    QObject::connect(&api, &SerialAPI::queueTransaction, &dispatch, &FrameDispatch::send);
    CommandTransactionQueue queue;
    MultiChannelWrapper multiChannel;
    QObject::connect(
        &queue, &CommandTransactionQueue::toHardware, &multiChannel, &MultiChannelWrapper::fromApp);
    QObject::connect(&multiChannel, &MultiChannelWrapper::toHardware, [&](CommandPtr c) { api.sendData(c); });
    const int batch = 100;
    qint64 done = 0;
    for (auto _ : state) {
        QEventLoop loop;
        int remaining = batch;
        for (int i = 0; i < batch; ++i) {
            ICommandTransactionPtr tx(new CommandTransaction(
                3000, 100, 3, true, 5, 0, QByteArray::fromHex("2001ff"), 0xFF, false, {},
                [&](bool, CommandPtr) {
                    if (--remaining == 0)
                        loop.quit();
                    return true;
                },
                0, 0));
            queue.queue(tx);
        }
        loop.exec();
        done += batch;
    }
    state.SetItemsProcessed(done);
}
BENCHMARK(BM_QueueOverheadPerCommand)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(silence);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
