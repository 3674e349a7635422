#pragma once

// A node file as tests and benchmarks load it into a real engine: one macro that an event starts.

#include "shared/basenode.h"
#include "shared/eventnode.h"
#include "shared/filenode.h"

#include <QUuid>

namespace ZandorTest
{

// A file of one macro: an event node of `eventString` (on `deviceId`, 0 any) and then `body`.
// Ids: file 1, macro 2, event 3; `body` keeps its own.
inline Nortavex::FileNodePtr eventMacroFile(
    const QString& eventString, const Nortavex::BaseNodePtr& body, qint64 deviceId = 0)
{
    using namespace Nortavex;
    auto file = BaseNode::create(BaseNode::FileNodeType).staticCast<FileNode>();
    file->setFileId(QUuid::createUuid().toString());
    file->setId(1);
    BaseNodePtr macro = BaseNode::create(BaseNode::MacroCommandNodeType);
    macro->setId(2);
    BaseNode::addChild(file, macro);
    auto event = BaseNode::create(BaseNode::EventNodeType).staticCast<EventNode>();
    event->setId(3);
    event->setEventString(eventString);
    if (deviceId)
        event->setDevice(deviceId);
    BaseNode::addChild(macro, event);
    BaseNode::addChild(macro, body);
    return file;
}

} // namespace ZandorTest
