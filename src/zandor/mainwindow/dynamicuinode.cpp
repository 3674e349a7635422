#include "dynamicuinode.h"

DynamicUINode::DynamicUINode(QObject* parent)
    : QObject(parent)
{
}

DynamicUINode::~DynamicUINode() = default;

void DynamicUINode::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged(m_name);
}

void DynamicUINode::setFullName(const QString& fullName)
{
    if (m_fullName == fullName)
        return;
    m_fullName = fullName;
    emit fullNameChanged(m_fullName);
}

void DynamicUINode::setActionType(int actionType)
{
    if (m_actionType == actionType)
        return;
    m_actionType = actionType;
    emit actionTypeChanged(m_actionType);
}

void DynamicUINode::setActionSubType(int actionSubType)
{
    if (m_actionSubType == actionSubType)
        return;
    m_actionSubType = actionSubType;
    emit actionSubTypeChanged(m_actionSubType);
}

void DynamicUINode::setFolder(bool folder)
{
    if (m_folder == folder)
        return;
    m_folder = folder;
    emit folderChanged(m_folder);
}

void DynamicUINode::setNodeType(int nodeType)
{
    m_nodeType = nodeType;
}
