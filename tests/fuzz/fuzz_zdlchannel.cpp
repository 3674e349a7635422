// Feeds arbitrary bytes to both ends of the node-tree channel and to the front end's plug-in
// channel: the back end's request decoder (on a tree with one small file) and the front ends'
// answer decoders. Nothing may crash, loop or allocate without bound.
#include "shared/engineservice.h"
#include "shared/plugincommunications.h"
#include "shared/settings.h"
#include "shared/zdlcommunications.h"
#include "shared/zdlservice.h"

#include <QCoreApplication>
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
    }
};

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
