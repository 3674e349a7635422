#pragma once

#include <QDialog>
#include <QModelIndex>

class QAbstractItemModel;
class QDialogButtonBox;
class QLabel;
class QListView;

// Chooses the plug-in for a new component among the rows of a plug-in list model.
class PluginPicker : public QDialog
{
    Q_OBJECT
public:
    PluginPicker(QAbstractItemModel* model, quint64 pluginId, QWidget* parent = nullptr);
    ~PluginPicker() override;

    quint64 pluginId() const { return m_pluginId; }
    QString pluginName() const { return m_pluginName; }
    QListView* pluginList() const { return m_pluginList; }
    QDialogButtonBox* buttonBox() const { return m_buttonBox; }

private slots:
    void on_pluginList_doubleClicked(QModelIndex index);
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();

private:
    bool take(const QModelIndex& index);

    QAbstractItemModel* m_model;
    quint64 m_pluginId;
    QString m_pluginName;
    QLabel* m_descriptionLabel;
    QListView* m_pluginList;
    QDialogButtonBox* m_buttonBox;
};
