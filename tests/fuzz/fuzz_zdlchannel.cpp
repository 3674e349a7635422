// Feeds arbitrary bytes to both ends of the node-tree channel and to the front end's plug-in
// channel: the back end's request decoder (on a tree with one small file) and the front ends'
// answer decoders. Nothing may crash, loop or allocate without bound. After every round the
// engine's event index must offer exactly the event nodes a walk of the changed tree finds.
#include "shared/engineservice.h"
#include "shared/eventindex.h"
#include "shared/eventnode.h"
#include "shared/plugincommunications.h"
#include "shared/settings.h"
#include "shared/zdlcommunications.h"
#include "shared/zdlservice.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace
{

const QStringList& operations()
{
    static const QStringList list { "getRequest", "listRequest", "loadRequest", "unloadRequest",
        "saveRequest", "updateNodeRequest", "moveNodeRequest", "newNodeRequest", "removeNodeRequest",
        "resetStatesRequest", "get", "list", "unload", "save", "update", "moveNode", "newNode", "removeNode",
        "resetStates", "inbound", "deviceEnabled", "deviceDisabled", "devices", "actionsReloaded" };
    return list;
}

struct World {
    QTemporaryDir dir;
    Nortavex::Settings settings { dir.path(), dir.path(), QStringLiteral("h"), QStringLiteral("u"), false };
    Nortavex::EngineHub hub;
    Nortavex::ZDLTree tree;
    Nortavex::ZdlService service { hub, tree, settings, nullptr };
    Nortavex::ZDLCommunications zdl;
    Nortavex::PluginCommunications plugin;
    Nortavex::EventIndex index;
    QString fileId;

    World()
    {
        using namespace Nortavex;
        auto file = BaseNode::create(BaseNode::FileNodeType).staticCast<FileNode>();
        file->setFileId(QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
        auto group = BaseNode::create(BaseNode::GroupNodeType);
        group->setId(1);
        BaseNode::addChild(file, group);
        auto macro = BaseNode::create(BaseNode::MacroCommandNodeType);
        macro->setId(2);
        BaseNode::addChild(group, macro);
        tree.addFile(file);
        fileId = file->fileId();
        // A second file, so that nodes can move between files.
        auto second = BaseNode::create(BaseNode::FileNodeType).staticCast<FileNode>();
        second->setFileId(QStringLiteral("{00000000-0000-0000-0000-000000000002}"));
        auto macro2 = BaseNode::create(BaseNode::MacroCommandNodeType);
        macro2->setId(1);
        BaseNode::addChild(second, macro2);
        tree.addFile(second);
    }
};

void checkIndex(World& world);

// Inputs whose first byte has the high bit set are read as a list of well-formed tree edits
// (new, update, move, remove of event, macro-event and macro nodes), so that the index sees
// many changes that random bytes would seldom form. Three bytes per edit, at most 16 edits.
void editTree(World& world, const uint8_t* data, size_t size)
{
    size = qMin(size, size_t(48));
    using namespace Nortavex;
    static const QString texts[] = { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral(".*") };
    const QString files[] = { world.fileId, QStringLiteral("{00000000-0000-0000-0000-000000000002}") };
    for (size_t i = 0; i + 3 <= size; i += 3) {
        const uint8_t op = data[i], a = data[i + 1], b = data[i + 2];
        const QString& file = files[a & 1];
        // Ids that exist, so that most edits are carried out rather than refused.
        auto pick = [&](const QString& fileId, uint8_t choice) {
            QVector<quint64> ids;
            if (const FileNodePtr f = world.tree.file(fileId))
                world.tree.visit(
                    [&](BaseNodePtr n) {
                        if (n->nodeType() != BaseNode::FileNodeType)
                            ids.append(n->id());
                        return true;
                    },
                    f);
            return ids.isEmpty() ? quint64(0) : ids.at(choice % ids.size());
        };
        const quint64 ref = pick(file, a >> 1);
        auto eventRecord = [&]() {
            BaseNodePtr node = BaseNode::create((b & 7) == 7 ? BaseNode::MacroCommandNodeType
                    : (b & 7) == 6                           ? BaseNode::MacroEventNodeType
                                                             : BaseNode::EventNodeType);
            if (auto e = node.dynamicCast<EventNode>()) {
                e->setDevice((b >> 2) % 3);
                e->setEventString(texts[(b >> 4) % 3]);
                e->setUseRegExp(b & 0x40);
                e->setInvert(b & 0x80);
            }
            node->setEnabled(!(op & 0x10));
            QByteArray record;
            QDataStream stream(&record, QIODevice::WriteOnly);
            ZDLTree::serialize(stream, node, false);
            return record;
        };
        const QString sender = QStringLiteral("fz");
        // Mostly "into", where an event node can go.
        const qint32 mode = (op & 0x60) == 0x60 ? qint32(1 + (op >> 3) % 3) : qint32(ZDLTree::Into);
        switch (op % 8) {
        case 0:
        case 1:
        case 2:
        case 3:
            world.hub.deliver(1, QStringLiteral("zdl."), packArgs(mode, file, ref, eventRecord(), sender),
                QStringLiteral("{r}"), QStringLiteral("newNodeRequest"));
            break;
        case 4:
        case 5:
            world.hub.deliver(1, QStringLiteral("zdl."), packArgs(eventRecord(), sender, file, ref),
                QStringLiteral("{r}"), QStringLiteral("updateNodeRequest"));
            break;
        case 6:
            world.hub.deliver(1, QStringLiteral("zdl."),
                packArgs(mode, file, ref, files[b & 1], pick(files[b & 1], b >> 1), sender),
                QStringLiteral("{r}"), QStringLiteral("moveNodeRequest"));
            break;
        default:
            world.hub.deliver(1, QStringLiteral("zdl."), packArgs(file, ref, sender), QStringLiteral("{r}"),
                QStringLiteral("removeNodeRequest"));
            break;
        }
        // Every few edits, so that the index sees single changes and several at once.
        if (b & 0x20)
            checkIndex(world);
    }
    checkIndex(world);
}

// The event nodes a walk of the tree meets (commands hold none), in its order.
void walkEvents(const Nortavex::BaseNodePtr& node, QVector<Nortavex::EventNode*>& out)
{
    using namespace Nortavex;
    for (const BaseNodePtr& child : node->childNodes()) {
        if (child->nodeType() == BaseNode::EventNodeType)
            out.append(static_cast<EventNode*>(child.data()));
        else if (child->nodeType() != BaseNode::CommandNodeType)
            walkEvents(child, out);
    }
}

// Asks the index for every (device, text) in the tree and compares with the walk.
void checkIndex(World& world)
{
    using namespace Nortavex;
    QVector<EventNode*> all;
    walkEvents(world.tree.root(), all);
    // Every device and text the edits use, and one no node has.
    QVector<QPair<qint64, QString>> queries;
    for (qint64 device = 0; device < 3; ++device)
        for (const char* text : { "a", "b", ".*", "none" })
            queries.append({ device, QString::fromLatin1(text) });
    QVector<EventNode*> got;
    for (const auto& q : qAsConst(queries)) {
        for (bool plain : { true, false }) {
            QVector<EventNode*> expected;
            for (EventNode* e : qAsConst(all)) {
                // The engine refuses a node of another device before it looks at the text, so
                // patterns and inverted nodes are candidates only for their own device too.
                const bool sameDevice = e->device() == q.first || e->device() == 0;
                if (sameDevice && (e->useRegExp() || e->invert() || !plain || e->eventString() == q.second))
                    expected.append(e);
            }
            world.index.candidates(world.tree.root(), q.first, q.second, plain, got);
            if (got != expected)
                __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_zdlchannel";
    static char* argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);
    // Every refused round writes a debug line; thousands of them only slow the run down.
    static const auto previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    Q_UNUSED(previous)
    static World* world = new World;
    if (size < 1)
        return 0;
    if (data[0] & 0x80) {
        editTree(*world, data + 1, size - 1);
        QVector<Nortavex::EventNode*> events;
        walkEvents(world->tree.root(), events);
        if (events.size() > 48 || world->tree.files().size() != 2) {
            delete world;
            world = new World;
        }
        return 0;
    }
    const QString op = operations().at(data[0] % operations().size());
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), int(size - 1));
    world->hub.deliver(1, QStringLiteral("zdl."), bytes, QStringLiteral("{r}"), op);
    world->zdl.incoming(QStringLiteral("zdl."), bytes, QString(), op);
    world->plugin.incoming(QStringLiteral("plugin."), bytes, QString(), op);
    // Keep the tree from growing without bound across rounds.
    if (world->tree.files().size() > 8
        || (world->tree.file(world->fileId) && world->tree.file(world->fileId)->childCount() > 64)) {
        delete world;
        world = new World;
    }
    return 0;
}
