#pragma once

#include <QString>

// A dialog that lets the user choose one node of the back end's tree. A front-end host hands one
// out from queryInterface(INodePickerDialog::interfaceId, parentWidget); the caller owns it.
class INodePickerDialog
{
public:
    static const QString interfaceId;

    virtual ~INodePickerDialog() = default;
    // QDialog::DialogCode: Accepted when the user chose a node.
    virtual int exec() = 0;
    virtual QString fileId() const = 0;
    virtual quint64 nodeId() const = 0;
    // The node shown as chosen when the dialog opens.
    virtual void setNodeId(const QString& fileId, quint64 nodeId) = 0;
};
