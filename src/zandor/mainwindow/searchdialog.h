#pragma once

#include <QDialog>
#include <QModelIndex>
#include <QString>

#include "searchmodel.h"

namespace Nortavex
{
class ZDLTree;
}

namespace Ui
{
class SearchDialog;
}

// Finds nodes of the tree by caption, comment or content (action settings or event string), as
// plain text or regular expression, in the node kinds the user ticks.
class SearchDialog : public QDialog
{
    Q_OBJECT
public:
    SearchDialog(Nortavex::ZDLTree* tree, QWidget* parent);
    ~SearchDialog() override;

signals:
    void nodeDoubleClicked(QString fileId, qulonglong id);

public slots:
    void on_searchButton_clicked();
    void on_cancelButton_clicked();
    void on_tableView_doubleClicked(QModelIndex index);

private:
    Nortavex::ZDLTree* m_tree;
    SearchModel m_model;
    Ui::SearchDialog* m_ui;
};
