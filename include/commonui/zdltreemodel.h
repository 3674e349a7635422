#pragma once

#include "shared/basenode.h"
#include "shared/zdltree.h"

#include <QAbstractItemModel>
#include <QPersistentModelIndex>
#include <QString>
#include <QStringList>

class QDragMoveEvent;

// The item model of a front end's copy of the node tree. The copy follows the back end only: the
// channel's answers arrive at the zdl* slots and change the tree here, while what the user does
// in the view (drops, in-place renames, toggles) is reported through the signals and changes
// nothing locally until the answer comes back.
//
// Each index carries the address of its node as internal pointer, so ZDLTree::lookup finds it.
class ZDLTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    // Drag format of rows dragged inside the tree: file id and node id of the node.
    static QString nodeMimeType() { return QStringLiteral("application/zandor.treeNode"); }
    // Drag format of the action palettes.
    static QString newCommandMimeType() { return QStringLiteral("application/command_new"); }
    // Drag format of the event list.
    static QString eventMimeType() { return QStringLiteral("application/events"); }

    explicit ZDLTreeModel(Nortavex::ZDLTree* tree, QObject* parent = nullptr);
    ~ZDLTreeModel() override;

    void setInstanceId(const QString& instanceId) { m_instanceId = instanceId; }
    QString instanceId() const { return m_instanceId; }
    Nortavex::ZDLTree* tree() const { return m_tree; }

    Nortavex::BaseNodePtr getNode(void* data) const;
    Nortavex::BaseNodePtr getNode(const QModelIndex& index) const;
    Nortavex::BaseNodePtr findNode(const QString& fileId, quint64 nodeId) const;
    // The row of `node` at or below `parent` (an invalid parent: the whole model).
    QModelIndex findModelIndexForNode(QModelIndex parent, void* node) const;
    QModelIndex indexForNode(Nortavex::BaseNodePtr node) const;
    // The row of the file that holds the row `index`.
    QModelIndex fileIndex(const QModelIndex& index) const;
    // Writes one file's tree as a .zdl file.
    bool save(const QString& fileName, Nortavex::BaseNodePtr fileNode);
    // Remembers where a drag over the view would attach, for the drop that may follow.
    void dragMoveEvent(QDragMoveEvent* event, const QModelIndex& index, Nortavex::ZDLTree::AttachMode mode);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
        const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;

public slots:
    void zdlGet(QString fileId, Nortavex::BaseNodePtr fileRoot);
    void zdlList(QStringList fileIds);
    void zdlUnload(QString fileId, bool ok);
    void zdlUpdateNode(Nortavex::BaseNodePtr node, QString sender, QString fileId, quint64 nodeId, bool ok);
    void zdlSave(QString fileId, bool ok);
    void zdlNewNode(Nortavex::BaseNodePtr node, QString sender, QString refFileId, quint64 refId,
        Nortavex::ZDLTree::AttachMode mode, bool ok);
    void zdlMoveNode(QString sourceFileId, quint64 sourceId, QString refFileId, quint64 refId,
        Nortavex::ZDLTree::AttachMode mode, QString sender, bool ok);
    void zdlRemoveNode(QString fileId, quint64 nodeId, QString sender, bool ok);
    void zdlResetNodes(QString fileId);

signals:
    void requestZdl(QString fileId);
    void showNode(QModelIndex index);
    void nodeDataChanged(void* data);
    void nodeMoved(
        Nortavex::BaseNodePtr refNode, Nortavex::BaseNodePtr source, Nortavex::ZDLTree::AttachMode mode);
    void nodeAdded(
        Nortavex::BaseNodePtr refNode, Nortavex::BaseNodePtr source, Nortavex::ZDLTree::AttachMode mode);
    void newNodeAdded(
        Nortavex::BaseNodePtr refNode, Nortavex::BaseNodePtr source, Nortavex::ZDLTree::AttachMode mode);

private slots:
    void onNodeDataChanged(void* data);

private:
    void watch(Nortavex::BaseNodePtr subtree);
    void removeFileRow(const QString& fileId);
    bool place(Nortavex::BaseNodePtr ref, Nortavex::ZDLTree::AttachMode mode, Nortavex::BaseNodePtr node);
    void takeOut(Nortavex::BaseNodePtr node);
    void nodeChanged(Nortavex::BaseNodePtr node);

    Nortavex::ZDLTree* m_tree;
    QString m_instanceId;
    QStringList m_requested;
    QPersistentModelIndex m_dropIndex;
    Nortavex::ZDLTree::AttachMode m_dropMode = Nortavex::ZDLTree::Into;
    bool m_dropKnown = false;
    // Set while an answer of the back end changes nodes: those changes are not the user's.
    int m_applying = 0;
};
