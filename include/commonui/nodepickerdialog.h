#pragma once

#include "commonui/inodepickerdialog.h"
#include "shared/basenode.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QDialogButtonBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace Nortavex
{
class ZDLCommunications;
}

// Lets the user choose one node of the back end's tree. The dialog asks for the list of open
// files and each file's tree on its own node-tree channel when it is shown, and rebuilds a file's
// rows whenever its tree arrives. Only nodes below a file can be chosen.
class NodePickerDialog : public QDialog, public INodePickerDialog
{
    Q_OBJECT

public:
    // Roles of the rows: the file id and the node id of the node a row shows.
    enum Roles { FileIdRole = Qt::UserRole + 1, NodeIdRole };

    // A channel made for the dialog (parented to the dialog's parent) becomes the dialog's own and
    // goes with it.
    NodePickerDialog(Nortavex::ZDLCommunications* channel, QWidget* parent);
    ~NodePickerDialog() override;

    int exec() override;
    // The chosen node; before a choice, the node set by setNodeId.
    QString fileId() const override;
    quint64 nodeId() const override;
    void setNodeId(const QString& fileId, quint64 nodeId) override;

    // Asks the back end for the open files again.
    void refresh();
    QTreeWidget* treeWidget() const { return m_tree; }

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void onList(QStringList fileIds);
    void onGet(QString fileId, Nortavex::BaseNodePtr fileRoot);
    void onCurrentChanged();

private:
    QTreeWidgetItem* fileItem(const QString& fileId) const;
    void addRows(QTreeWidgetItem* parentItem, const QString& fileId, const Nortavex::BaseNodePtr& node);
    void selectWanted();

    Nortavex::ZDLCommunications* m_channel;
    QTreeWidget* m_tree;
    QDialogButtonBox* m_buttons;
    QString m_fileId;
    quint64 m_nodeId = 0;
};
