// Writing and reading a .zdl file of 10,000 nodes, and the same tree as one node record.
#include "shared/nodes.h"
#include "shared/streamhelpers.h"

#include <QBuffer>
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
