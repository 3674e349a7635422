// Writing, saving and reading a .zdl file of 10,000 nodes, the same tree as one node record, and
// refusing a file whose one element has very many attributes.
#include "shared/nodes.h"
#include "shared/streamhelpers.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>

using namespace Nortavex;

namespace
{

// 10,000 nodes: 100 groups of one macro with one event, 96 commands and 1 condition.
FileNodePtr makeTree()
{
    FileNodePtr file(new FileNode);
    file->setFileId(QUuid::createUuid().toString());
    file->setName(QStringLiteral("Bench"));
    quint64 id = 0;
    int count = 1;
    for (int g = 0; count < 10000; ++g) {
        BaseNodePtr group(new GroupNode);
        group->setId(++id);
        group->setName(QStringLiteral("Group %1").arg(g));
        BaseNode::addChild(file, group);
        BaseNodePtr macro(new MacroCommandNode);
        macro->setId(++id);
        macro->setName(QStringLiteral("Macro"));
        BaseNode::addChild(group, macro);
        EventNodePtr event(new EventNode);
        event->setId(++id);
        event->setEventString(QStringLiteral("Button %1").arg(g));
        event->setDevice(123);
        BaseNode::addChild(macro, event);
        count += 3;
        for (int c = 0; c < 96 && count < 10000; ++c, ++count) {
            CommandNodePtr command(new CommandNode);
            command->setId(++id);
            command->setName(QStringLiteral("Command %1").arg(c));
            command->setActionType(4);
            command->setActionSubType(c % 7);
            command->action()->setsValue1(QStringLiteral("print('hello %1')\nreturn 2").arg(c));
            command->action()->setiValue1(QString::number(c));
            BaseNode::addChild(macro, command);
        }
        if (count < 10000) {
            ConditionalNodePtr condition(new ConditionalNode);
            condition->setId(++id);
            condition->setName(QStringLiteral("Condition"));
            condition->target()->setName(QStringLiteral("Terminal"));
            condition->target()->setMatchBy(1);
            BaseNode::addChild(macro, condition);
            ++count;
        }
    }
    return file;
}

QByteArray zdlBytes(const FileNodePtr& file)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ZDLTree::write(buffer, file);
    return buffer.data();
}

void BM_ZdlWrite(benchmark::State& state)
{
    const FileNodePtr file = makeTree();
    qint64 size = 0;
    for (auto _ : state) {
        const QByteArray bytes = zdlBytes(file);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_ZdlWrite)->Unit(benchmark::kMillisecond);

void BM_ZdlRead(benchmark::State& state)
{
    QByteArray bytes = zdlBytes(makeTree());
    for (auto _ : state) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        ZDLTree tree;
        BaseNodePtr file = tree.open(buffer, QStringLiteral("bench.zdl"));
        if (!file)
            state.SkipWithError("could not read the file");
        benchmark::DoNotOptimize(file.data());
    }
}
BENCHMARK(BM_ZdlRead)->Unit(benchmark::kMillisecond);

void BM_ZdlSave(benchmark::State& state)
{
    const FileNodePtr file = makeTree();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.zdl"));
    for (auto _ : state) {
        if (!ZDLTree::save(path, file))
            state.SkipWithError("could not save the file");
    }
}
BENCHMARK(BM_ZdlSave)->Unit(benchmark::kMillisecond);

// A file node carrying state.range(0) attributes: refused by the attribute cap after one pass
// over the bytes, in time that grows with the count, not its square.
void BM_ZdlRefuseManyAttributes(benchmark::State& state)
{
    QByteArray bytes("<?xml version=\"1.0\"?><zdl version=\"1\"><node kind=\"1\" id=\"0\" "
                     "fileId=\"{0b7c9d2e-4f61-4a8b-9c3d-5e6f7a8b9c0d}\"");
    for (int i = 0; i < state.range(0); ++i)
        bytes += " a" + QByteArray::number(i) + "=\"\"";
    bytes += "/></zdl>";
    for (auto _ : state) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        ZDLTree tree;
        if (tree.open(buffer, QStringLiteral("bench.zdl")))
            state.SkipWithError("the file was not refused");
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ZdlRefuseManyAttributes)
    ->RangeMultiplier(4)
    ->Range(1 << 14, 1 << 20)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_RecordRoundTrip(benchmark::State& state)
{
    const FileNodePtr file = makeTree();
    for (auto _ : state) {
        QByteArray bytes;
        auto out = makeStream(bytes, QIODevice::WriteOnly);
        ZDLTree::serialize(*out, file, true);
        auto in = makeStream(bytes, QIODevice::ReadOnly);
        BaseNodePtr read = ZDLTree::deserialize(*in);
        benchmark::DoNotOptimize(read.data());
    }
}
BENCHMARK(BM_RecordRoundTrip)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
