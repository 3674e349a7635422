#pragma once

// A back end's engine on the test's thread with its stores in a temporary directory, and
// helpers that build node trees for it.

#include "shared/engine.h"
#include "shared/engineservice.h"
#include "shared/eventnode.h"
#include "shared/nodes.h"
#include "shared/settings.h"

#include <QTemporaryDir>
#include <QUuid>
#include <memory>

namespace EngineFixture
{

using namespace Nortavex;

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<EngineHub> hub;
    std::unique_ptr<Engine> engine;

    Fixture()
    {
        settings.reset(
            new Settings(appDir(), dataDir(), QStringLiteral("testhost"), QStringLiteral("tester"), true));
        hub.reset(new EngineHub);
        engine.reset(new Engine(*settings, *hub, appDir()));
    }
    ~Fixture()
    {
        engine.reset();
        hub.reset();
        settings.reset();
    }
    QString appDir() const { return dir.path() + QStringLiteral("/app"); }
    QString dataDir() const { return dir.path() + QStringLiteral("/data"); }
};

inline FileNodePtr makeFile(const QString& name = QStringLiteral("file"))
{
    auto file = BaseNode::create(BaseNode::FileNodeType).staticCast<FileNode>();
    file->setFileId(QUuid::createUuid().toString());
    file->setName(name);
    file->setId(1);
    return file;
}

inline BaseNodePtr add(BaseNodePtr parent, int kind, quint64 id, const QString& name = QString())
{
    BaseNodePtr node = BaseNode::create(kind);
    node->setId(id);
    node->setName(name.isEmpty() ? QStringLiteral("node %1").arg(id) : name);
    BaseNode::addChild(parent, node);
    return node;
}

inline EventNodePtr addEvent(BaseNodePtr parent, quint64 id, const QString& text, qint64 device = 0)
{
    auto node = add(parent, BaseNode::EventNodeType, id).staticCast<EventNode>();
    node->setEventString(text);
    node->setDevice(device);
    return node;
}

inline CommandNodePtr addCommand(BaseNodePtr parent, quint64 id, qint64 type = 0, qint64 subType = 0)
{
    auto node = add(parent, BaseNode::CommandNodeType, id).staticCast<CommandNode>();
    node->setActionType(type);
    node->setActionSubType(subType);
    return node;
}

} // namespace EngineFixture
