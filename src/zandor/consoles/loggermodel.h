#pragma once

#include <QAbstractListModel>
#include <QStringList>

class LogObject;

// The rows of the log window, oldest first. Rows are the model's child objects; the list keeps at
// most maxRows of them.
class LoggerModel : public QAbstractListModel
{
    Q_OBJECT
public:
    static const int maxRows = 500;

    explicit LoggerModel(QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The row object behind an index; null for an invalid index.
    LogObject* row(const QModelIndex& index) const;
    LogObject* row(int row) const;
    // Resource path of the icon shown in column 0 for this row.
    static QString iconPath(const LogObject* row);

public slots:
    void logSlot(int level, QString source, QString message, QString fileId, qulonglong nodeId);
    void eventSlot(int eventDevice, QString source, QString eventString, int keyMod, QStringList payloads);
    void nodeExecuted(QString fileId, qulonglong nodeId, bool success);
    void clear();
    bool getNodeReference(QModelIndex index, QString& fileId, quint64& nodeId);

public:
    // Rows in one insertion, and the oldest beyond maxRows in one removal: a burst costs the
    // views one update. Of a batch longer than maxRows only its newest rows are kept; the others
    // are deleted at once. Rows that never show (those, and `skipped` more the caller dropped
    // before the batch came here) are not lost without a word: one row in their place says how
    // many, before the rows that follow them.
    void addRows(QList<LogObject*> rows, qint64 skipped = 0);

private:
    void addRow(LogObject* row);
};
