#include "associationeditordialog.h"

#include "proxycontroller.h"
#include "ui_associationeditordialog.h"

#include "meshlink/controller.h"

#include <QMessageBox>
#include <QSignalBlocker>

AssociationEditorDialog::AssociationEditorDialog(
    ProxyNodePtr node, ProxyController* controller, ProxyAssociationHandler* handler, QWidget* parent)
    : QDialog(parent)
    , m_node(node)
    , m_controller(controller)
    , m_handler(handler)
    , m_ui(new Ui::AssociationEditorDialog)
{
    m_ui->setupUi(this);
    for (int g = 1; g <= m_handler->maxGroups(); ++g) {
        m_groups.insert(quint8(g), m_handler->nodes(quint8(g)));
        m_ui->groupSelector->addItem(tr("Group %1").arg(g));
    }
    connect(m_ui->nodeIds, &QListWidget::itemChanged, this, &AssociationEditorDialog::onNodeIdItemChanged);
    m_ui->okButton->setEnabled(false);
}

AssociationEditorDialog::~AssociationEditorDialog() = default;

void AssociationEditorDialog::on_groupSelector_currentIndexChanged(int index)
{
    m_ui->nodeIds->clear();
    if (index < 0)
        return;
    const QList<quint8> members = m_groups.value(quint8(index + 1));
    QSignalBlocker blocker(m_ui->nodeIds);
    auto addRow = [this, &members](const QString& text, quint8 id) {
        auto* item = new QListWidgetItem(text, m_ui->nodeIds);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setData(Qt::UserRole, id);
        item->setCheckState(members.contains(id) ? Qt::Checked : Qt::Unchecked);
    };
    const quint8 self = m_controller->nodeIdProxy()->nodeId();
    addRow(tr("Self %1").arg(self), self);
    for (const ProxyNodePtr& node : m_controller->allNodesProxy()->nodes()) {
        if (node->nodeId() == m_node->nodeId())
            continue;
        addRow(tr("Node %1 (%2)")
                   .arg(node->nodeId())
                   .arg(Meshlink::Controller::genericDeviceClassName(node->genericDeviceClass())),
            node->nodeId());
    }
}

void AssociationEditorDialog::onNodeIdItemChanged(QListWidgetItem* item)
{
    const int index = m_ui->groupSelector->currentIndex();
    if (index < 0)
        return;
    const quint8 group = quint8(index + 1);
    int checked = 0;
    for (int i = 0; i < m_ui->nodeIds->count(); ++i)
        checked += m_ui->nodeIds->item(i)->checkState() == Qt::Checked ? 1 : 0;
    if (item->checkState() == Qt::Checked && checked > m_handler->maxNodes(group)) {
        // Unchecking raises this slot again, which keeps the working copy as it was.
        item->setCheckState(Qt::Unchecked);
        QMessageBox::warning(this, tr("Too many associations"),
            tr("You have the maximum number of nodes associated (%1)").arg(m_handler->maxNodes(group)),
            QMessageBox::Ok);
        return;
    }
    const quint8 id = quint8(item->data(Qt::UserRole).toUInt());
    QList<quint8>& list = m_groups[group];
    if (item->checkState() == Qt::Checked) {
        if (!list.contains(id)) {
            list.append(id);
            std::sort(list.begin(), list.end());
        }
    } else {
        list.removeOne(id);
    }
    m_ui->okButton->setEnabled(anyDiffers());
}

bool AssociationEditorDialog::differs(quint8 group) const
{
    return m_handler->nodes(group) != m_groups.value(group);
}

bool AssociationEditorDialog::anyDiffers() const
{
    for (int g = 1; g <= m_handler->maxGroups(); ++g) {
        if (differs(quint8(g)))
            return true;
    }
    return false;
}

void AssociationEditorDialog::on_okButton_clicked()
{
    for (int g = 1; g <= m_handler->maxGroups(); ++g) {
        if (differs(quint8(g)))
            m_handler->setNodes(quint8(g), m_groups.value(quint8(g)));
    }
    accept();
}

void AssociationEditorDialog::on_cancelButton_clicked()
{
    reject();
}
