#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QString>

class DynamicUINode;

// A palette of the actions or conditions that the loaded plug-ins offer, in folders made from
// the "/"-separated paths the actions report. The model keeps no list of its own: its rows are
// the DynamicUINode children of the model, and below a node that node's DynamicUINode children,
// in insertion order. Dragging an entry carries "application/command_new".
class DynamicUIModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    static QString mimeType() { return QStringLiteral("application/command_new"); }

    DynamicUIModel(const QString& iconPath, QObject* parent = nullptr);
    ~DynamicUIModel() override;

    // Stored without reporting a header change: views read it when they show their header.
    void setHeader(const QString& header);
    QString header() const { return m_header; }
    QString iconPath() const { return m_iconPath; }

    // Files the node under folders made from its full name. The model owns every node handed to
    // it; a node whose path is already taken is not shown and is deleted later. False then.
    bool addNode(DynamicUINode* node);
    // Removes every node; nodes are deleted through the event loop, so pointers taken from
    // indexes before a rebuild must not be used after it.
    void clear();

    // The drag bytes of an entry: action type, subtype and node type as signed 64-bit values,
    // then the name, as a default big-endian stream writes them.
    static QByteArray encode(const DynamicUINode* node);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // The rows under `parent` (the model's own rows for null).
    QList<DynamicUINode*> rowsOf(const QObject* parent) const;
    const QObject* holderOf(const QModelIndex& parent) const;

    QString m_header;
    QString m_iconPath;
};
