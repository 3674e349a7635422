#include "shared/noderecordcodec.h"

#include "shared/commandnode.h"
#include "shared/conditionalnode.h"
#include "shared/eventnode.h"
#include "shared/filenode.h"
#include "shared/macrocommandnode.h"
#include "shared/zdltree.h"

#include "shared/boundedread.h"
#include "treerules.h"

#include <QDataStream>

namespace Nortavex
{

namespace
{

    using namespace TreeRules;

    constexpr quint32 RecordMagic = 0x5a4e5244; // "ZNRD"
    constexpr quint8 RecordVersion = 1;
    constexpr quint32 MaxChildren = 1u << 20;

    void writeRecordNode(QDataStream& s, const BaseNode& node, bool withChildren)
    {
        s << qint32(node.nodeType()) << node.id() << node.name() << node.enabled() << node.comment()
          << node.emailOnError();
        switch (node.nodeType()) {
        case Kind::FileNodeType: {
            const auto& f = static_cast<const FileNode&>(node);
            s << f.fileId() << f.filename() << f.lastId();
            break;
        }
        case Kind::CommandNodeType:
        case Kind::ConditionalNodeType: {
            const ActionNode* a = ActionNode::of(&node);
            s << a->actionType() << a->actionSubType() << *a->action() << *a->target();
            if (node.nodeType() == Kind::CommandNodeType)
                s << *static_cast<const CommandNode&>(node).state();
            break;
        }
        case Kind::EventNodeType: {
            const auto& e = static_cast<const EventNode&>(node);
            s << e.device() << e.eventString() << e.useRegExp() << qint32(e.antiRepeat()) << e.invert()
              << qint32(e.keyMod());
            break;
        }
        case Kind::MacroCommandNodeType:
            s << *static_cast<const MacroCommandNode&>(node).state();
            break;
        default:
            break;
        }
        const QList<BaseNodePtr> children = withChildren ? node.childNodes() : QList<BaseNodePtr>();
        s << quint32(children.size());
        for (const BaseNodePtr& child : children)
            writeRecordNode(s, *child, true);
    }

    template <typename T> bool readStreamed(QDataStream& s, T& into)
    {
        s >> into;
        return BoundedRead::ok(s);
    }

    // Reads one node and its children. Each node takes one from `budget`; when none is left the
    // read fails with `over` set. Without `keep` the children are read and dropped at once: the
    // record is only counted and checked.
    BaseNodePtr readRecordNode(
        QDataStream& s, int parentKind, int depth, quint64& budget, bool& over, bool keep)
    {
        using namespace BoundedRead;
        if (depth > MaxDepth || budget == 0) {
            over = budget == 0;
            fail(s);
            return BaseNodePtr();
        }
        --budget;
        qint32 kind = 0;
        if (!readNumber(s, kind) || !validKind(kind)
            || (parentKind != Kind::RootNodeType && !ZDLTree::mayContain(parentKind, kind))) {
            fail(s);
            return BaseNodePtr();
        }
        quint64 id = 0;
        QString name, comment;
        bool enabled = true, emailOnError = false;
        if (!readNumber(s, id) || !readString(s, name) || !readBool(s, enabled) || !readString(s, comment)
            || !readBool(s, emailOnError))
            return BaseNodePtr();
        BaseNodePtr node = BaseNode::create(kind);
        node->setId(id);
        node->setName(name);
        node->setEnabled(enabled);
        node->setComment(comment);
        node->setEmailOnError(emailOnError);
        switch (kind) {
        case Kind::FileNodeType: {
            QString fileId, filename;
            quint64 lastId = 0;
            if (!readString(s, fileId) || !readString(s, filename) || !readNumber(s, lastId))
                return BaseNodePtr();
            if (!fileId.isEmpty() && !validFileId(fileId)) {
                fail(s);
                return BaseNodePtr();
            }
            auto f = node.staticCast<FileNode>();
            f->setFileId(fileId);
            f->setFilename(filename);
            f->setLastId(qMin(lastId, FileNode::MaxNodeId));
            break;
        }
        case Kind::CommandNodeType:
        case Kind::ConditionalNodeType: {
            ActionNode* a = ActionNode::of(node.data());
            qint64 type = 0, subType = 0;
            if (!readNumber(s, type) || !readNumber(s, subType) || !readStreamed(s, *a->action())
                || !readStreamed(s, *a->target()))
                return BaseNodePtr();
            if (kind == Kind::CommandNodeType && !readStreamed(s, *node.staticCast<CommandNode>()->state()))
                return BaseNodePtr();
            a->setActionType(type);
            a->setActionSubType(subType);
            break;
        }
        case Kind::EventNodeType: {
            auto e = node.staticCast<EventNode>();
            qint64 device = 0;
            QString eventString;
            bool useRegExp = false, invert = false;
            qint32 antiRepeat = 0, keyMod = 0;
            if (!readNumber(s, device) || !readString(s, eventString) || !readBool(s, useRegExp)
                || !readNumber(s, antiRepeat) || !readBool(s, invert) || !readNumber(s, keyMod))
                return BaseNodePtr();
            e->setDevice(device);
            e->setEventString(eventString);
            e->setUseRegExp(useRegExp);
            e->setAntiRepeat(antiRepeat);
            e->setInvert(invert);
            e->setKeyMod(keyMod);
            break;
        }
        case Kind::MacroCommandNodeType:
            if (!readStreamed(s, *node.staticCast<MacroCommandNode>()->state()))
                return BaseNodePtr();
            break;
        default:
            break;
        }
        quint32 count = 0;
        if (!readNumber(s, count))
            return BaseNodePtr();
        if (count > MaxChildren) {
            fail(s);
            return BaseNodePtr();
        }
        // No reservation by the count: every child must be read before it takes memory.
        for (quint32 i = 0; i < count; ++i) {
            BaseNodePtr child = readRecordNode(s, kind, depth + 1, budget, over, keep);
            if (!child)
                return BaseNodePtr();
            if (keep)
                BaseNode::addChild(node, child);
        }
        return node;
    }

} // namespace

void NodeRecordCodec::write(QDataStream& stream, const BaseNode& node, bool withChildren)
{
    stream << RecordMagic << RecordVersion;
    writeRecordNode(stream, node, withChildren);
}

BaseNodePtr NodeRecordCodec::read(QDataStream& stream)
{
    return read(stream, MaxNodes, nullptr);
}

BaseNodePtr NodeRecordCodec::read(QDataStream& stream, quint64 maxNodes, bool* overNodes)
{
    bool over = false;
    if (overNodes)
        *overNodes = false;
    quint32 magic = 0;
    quint8 version = 0;
    stream >> magic >> version;
    if (!BoundedRead::ok(stream) || magic != RecordMagic || version != RecordVersion)
        return BaseNodePtr();
    maxNodes = qMin(maxNodes, MaxNodes);
    QIODevice* device = stream.device();
    if (maxNodes < MaxNodes && device && !device->isSequential()) {
        // Counted first, keeping no node, so that a record over a caller's limit is refused
        // before it takes any memory.
        const qint64 start = device->pos();
        quint64 budget = maxNodes;
        const bool whole = readRecordNode(stream, BaseNode::RootNodeType, 0, budget, over, false);
        if (!whole) {
            if (overNodes)
                *overNodes = over;
            return BaseNodePtr();
        }
        device->seek(start);
    }
    quint64 budget = maxNodes;
    BaseNodePtr node = readRecordNode(stream, BaseNode::RootNodeType, 0, budget, over, true);
    if (overNodes)
        *overNodes = over;
    return node;
}

void NodeRecordCodec::dropRest(QDataStream& stream)
{
    BoundedRead::fail(stream);
    if (QIODevice* d = stream.device()) {
        if (d->isSequential())
            d->readAll();
        else
            d->seek(d->size());
    }
}

} // namespace Nortavex
