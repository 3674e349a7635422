#pragma once

#include "proxynode.h"

#include <QDialog>
#include <QMap>
#include <QScopedPointer>

class ProxyController;
class QListWidgetItem;

namespace Ui
{
class AssociationEditorDialog;
}

// Edits the association groups of one node's mirror, one group at a time, within each group's
// maximum; "OK" writes the changed groups into the mirror, the caller commits it.
class AssociationEditorDialog : public QDialog
{
    Q_OBJECT
public:
    AssociationEditorDialog(ProxyNodePtr node, ProxyController* controller, ProxyAssociationHandler* handler,
        QWidget* parent = nullptr);
    ~AssociationEditorDialog() override;

public slots:
    void onNodeIdItemChanged(QListWidgetItem* item);
    void on_groupSelector_currentIndexChanged(int index);
    void on_okButton_clicked();
    void on_cancelButton_clicked();

private:
    bool differs(quint8 group) const;
    bool anyDiffers() const;

    ProxyNodePtr m_node;
    ProxyController* m_controller;
    ProxyAssociationHandler* m_handler;
    QMap<quint8, QList<quint8>> m_groups;
    QScopedPointer<Ui::AssociationEditorDialog> m_ui;
};
