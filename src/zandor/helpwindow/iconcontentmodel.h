#pragma once

#include <QAbstractItemModel>

class QHelpContentModel;

// The help contents as a one-column tree with icons: a book for an entry with children, a page
// otherwise. Its indexes carry the content model's items, so the content model reads them.
class IconContentModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    IconContentModel(QHelpContentModel* contentModel, QObject* parent);
    ~IconContentModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

public slots:
    void contentsCreationStarted();
    void onContentsCreated();

private:
    QModelIndex toContent(const QModelIndex& index) const;

    QHelpContentModel* m_model;
};
