#include "shared/basenode.h"

#include "shared/commandnode.h"
#include "shared/conditionalnode.h"
#include "shared/eventnode.h"
#include "shared/filenode.h"
#include "shared/groupnode.h"
#include "shared/macrocommandnode.h"
#include "shared/macroeventnode.h"

#include "enginelogging.h"
#include <QDebug>

namespace Nortavex
{

namespace
{

    // Tells the file holding `node` (or `node` itself when it is a file) that its shape changed.
    void reviseFile(const BaseNode* node)
    {
        if (!node)
            return;
        if (node->nodeType() == BaseNode::FileNodeType) {
            const_cast<FileNode*>(static_cast<const FileNode*>(node))->revise();
            return;
        }
        for (BaseNode* p = node->parentNode(); p; p = p->parentNode()) {
            if (p->nodeType() == BaseNode::FileNodeType) {
                static_cast<FileNode*>(p)->revise();
                return;
            }
        }
    }

} // namespace

BaseNode::BaseNode(QObject* parent)
    : QObject(parent)
{
}

BaseNode::BaseNode(NodeType nodeType, QObject* parent)
    : QObject(parent)
    , m_nodeType(quint8(nodeType))
{
}

BaseNode::~BaseNode()
{
    // Children may outlive us through other owners' pointers; they must not point back here.
    for (const BaseNodePtr& child : qAsConst(m_children)) {
        child->m_parent.clear();
        child->m_parentNode = nullptr;
    }
}

QString BaseNode::fileId() const
{
    for (const BaseNode* p = m_parentNode; p; p = p->m_parentNode) {
        if (p->nodeType() == FileNodeType)
            return p->fileId();
    }
    return QString();
}

int BaseNode::indexOfChild(const BaseNode* child) const
{
    for (int i = 0; i < m_children.size(); ++i) {
        if (m_children.at(i).data() == child)
            return i;
    }
    return -1;
}

BaseNodePtr BaseNode::nextSibling() const
{
    const BaseNodePtr p = parent();
    if (!p)
        return BaseNodePtr();
    const int i = p->indexOfChild(this);
    return (i >= 0 && i + 1 < p->m_children.size()) ? p->m_children.at(i + 1) : BaseNodePtr();
}

bool BaseNode::isAncestorOf(const BaseNode* node) const
{
    for (const BaseNode* p = node ? node->m_parentNode : nullptr; p; p = p->m_parentNode) {
        if (p == this)
            return true;
    }
    return false;
}

bool BaseNode::addChild(BaseNodePtr parent, BaseNodePtr child)
{
    return insertChild(parent, parent ? parent->m_children.size() : 0, child);
}

bool BaseNode::insertChild(BaseNodePtr parent, int index, BaseNodePtr child)
{
    if (!parent || !child || parent == child || child->isAncestorOf(parent.data())) {
        qCDebug(lcEngine) << "BaseNode::insertChild / refused: null node or a loop in the tree";
        return false;
    }
    // Hold the child while it moves, so that detaching cannot free it.
    const BaseNodePtr keep = child;
    const int oldIndex = child->parent() == parent ? parent->indexOfChild(child.data()) : -1;
    child->detach();
    if (oldIndex >= 0 && oldIndex < index)
        --index;
    index = qBound(0, index, parent->m_children.size());
    parent->m_children.insert(index, child);
    child->m_parent = parent;
    child->m_parentNode = parent.data();
    reviseFile(parent.data());
    return true;
}

void BaseNode::detach()
{
    const BaseNodePtr p = parent();
    m_parent.clear();
    m_parentNode = nullptr;
    if (!p)
        return;
    reviseFile(p.data());
    const int i = p->indexOfChild(this);
    if (i >= 0)
        p->m_children.removeAt(i); // may drop the last owner of this node: touch nothing after
}

void BaseNode::reportChange()
{
    if (nodeType() == EventNodeType)
        reviseFile(this);
    if (m_assigning == 0)
        emit nodeDataChanged(this);
}

void BaseNode::setId(quint64 id)
{
    if (m_id == id)
        return;
    m_id = id;
    if (nodeType() != EventNodeType)
        reviseFile(this);
    reportChange();
}

void BaseNode::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    if (m_assigning == 0)
        emit nameChanged(m_name);
    reportChange();
}

void BaseNode::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    reportChange();
}

void BaseNode::setComment(const QString& comment)
{
    if (m_comment == comment)
        return;
    m_comment = comment;
    reportChange();
}

void BaseNode::setEmailOnError(bool emailOnError)
{
    if (m_emailOnError == emailOnError)
        return;
    m_emailOnError = emailOnError;
    reportChange();
}

void BaseNode::assign(BaseNodePtr other)
{
    if (!other || other.data() == this)
        return;
    const QString oldName = m_name;
    ++m_assigning;
    m_name = other->m_name;
    m_enabled = other->m_enabled;
    m_comment = other->m_comment;
    m_emailOnError = other->m_emailOnError;
    if (other->nodeType() == nodeType())
        copyContent(*other);
    --m_assigning;
    if (nodeType() == EventNodeType)
        reviseFile(this);
    if (m_name != oldName)
        emit nameChanged(m_name);
    emit nodeDataChanged(this);
}

void BaseNode::copyContent(const BaseNode&) { }

BaseNodePtr BaseNode::create(int nodeType)
{
    // Each node and its reference counts in one allocation: the count a run takes on each command
    // it hands to an action is beside the node, not in memory of its own elsewhere.
    switch (nodeType) {
    case RootNodeType:
        return QSharedPointer<BaseNode>::create();
    case FileNodeType:
        return QSharedPointer<FileNode>::create();
    case GroupNodeType:
        return QSharedPointer<GroupNode>::create();
    case CommandNodeType:
        return QSharedPointer<CommandNode>::create();
    case EventNodeType:
        return QSharedPointer<EventNode>::create();
    case MacroCommandNodeType:
        return QSharedPointer<MacroCommandNode>::create();
    case MacroEventNodeType:
        return QSharedPointer<MacroEventNode>::create();
    case ConditionalNodeType:
        return QSharedPointer<ConditionalNode>::create();
    default:
        return BaseNodePtr();
    }
}

BaseNodePtr BaseNode::clone(bool withChildren) const
{
    BaseNodePtr copy = create(nodeType());
    if (!copy)
        return copy;
    copy->m_id = m_id;
    copy->m_name = m_name;
    copy->m_enabled = m_enabled;
    copy->m_comment = m_comment;
    copy->m_emailOnError = m_emailOnError;
    copy->copyContent(*this);
    if (withChildren) {
        // Depth-first with an explicit stack, so that a deep tree cannot exhaust the call stack.
        QList<QPair<const BaseNode*, BaseNodePtr>> pending { { this, copy } };
        while (!pending.isEmpty()) {
            const auto item = pending.takeLast();
            for (const BaseNodePtr& child : item.first->m_children) {
                BaseNodePtr c = child->clone(false);
                addChild(item.second, c);
                pending.append({ child.data(), c });
            }
        }
    }
    return copy;
}

} // namespace Nortavex
