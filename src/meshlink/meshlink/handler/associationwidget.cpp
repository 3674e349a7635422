#include "associationwidget.h"

#include "signalblocker.h"
#include "ui_associationwidget.h"

#include "meshlink/controller.h"
#include "meshlink/handler/associationhandler.h"
#include "meshlink/node.h"

#include <QMessageBox>

#include <exception>

namespace Meshlink
{

AssociationWidget::AssociationWidget(
    Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_node(node)
    , m_ui(nullptr)
{
    m_handler = node ? node->handler<Meshlink::AssociationHandler>()
                     : QSharedPointer<Meshlink::AssociationHandler>();
    if (!m_handler)
        throw std::exception();
    m_ui = new Meshlink::Ui::AssociationWidget;
    m_ui->setupUi(this);
    if (m_controller) {
        const auto nodes = m_controller->nodes();
        for (auto it = nodes.cbegin(); it != nodes.cend(); ++it) {
            if (it.value() && it.value()->endPointId() == 0)
                m_ui->associatedNodeId->addItem(
                    tr("Node %1").arg(it.value()->nodeId()), it.value()->nodeId());
        }
    }
    connect(m_handler.data(), &AssociationHandler::associationsChanged, this,
        &AssociationWidget::onAssociationsChanged);
    onAssociationsChanged();
}

void AssociationWidget::onAssociationsChanged()
{
    const QVariant selected = m_ui->associationGroups->currentData();
    {
        SignalBlocker blocker(m_ui->associationGroups);
        m_ui->associationGroups->clear();
        for (int i = 1; i <= m_handler->maxGroups(); ++i)
            m_ui->associationGroups->addItem(tr("Group %1").arg(i), i);
        const int index = selected.isValid() ? m_ui->associationGroups->findData(selected) : -1;
        if (index >= 0)
            m_ui->associationGroups->setCurrentIndex(index);
        else if (m_ui->associationGroups->count() > 0)
            m_ui->associationGroups->setCurrentIndex(0);
    }
    onDisplayGroup();
}

void AssociationWidget::onDisplayGroup()
{
    const QVariant group = m_ui->associationGroups->currentData();
    if (!group.isValid())
        return;
    m_ui->associationGroupNodes->clear();
    for (quint8 id : m_handler->nodes(quint8(group.toUInt()))) {
        auto* item = new QListWidgetItem(tr("Node %1").arg(id), m_ui->associationGroupNodes);
        item->setData(Qt::UserRole, id);
    }
}

void AssociationWidget::on_associationGroups_currentIndexChanged(int index)
{
    Q_UNUSED(index)
    onDisplayGroup();
}

void AssociationWidget::on_addIdButton_clicked()
{
    const QVariant picked = m_ui->associatedNodeId->currentData();
    const QVariant group = m_ui->associationGroups->currentData();
    if (!picked.isValid() || !group.isValid())
        return;
    const int maximum = m_handler->maxNodes(quint8(group.toUInt()));
    if (maximum < m_ui->associationGroupNodes->count() + 1) {
        QMessageBox::warning(this, tr("Cannot add node"),
            tr("Cannot add this node because you would exceed the maximum number of nodes per group (%1) for "
               "this "
               "device.")
                .arg(maximum),
            QMessageBox::Ok);
        return;
    }
    for (int i = 0; i < m_ui->associationGroupNodes->count(); ++i) {
        if (m_ui->associationGroupNodes->item(i)->data(Qt::UserRole) == picked) {
            QMessageBox::warning(this, tr("Cannot add node"),
                tr("Cannot add this node because it is already in this group."), QMessageBox::Ok);
            return;
        }
    }
    auto* item = new QListWidgetItem(tr("Node %1").arg(picked.toUInt()), m_ui->associationGroupNodes);
    item->setData(Qt::UserRole, picked);
}

void AssociationWidget::on_deleteIdButton_clicked()
{
    qDeleteAll(m_ui->associationGroupNodes->selectedItems());
}

void AssociationWidget::on_saveButton_clicked()
{
    const QVariant group = m_ui->associationGroups->currentData();
    if (!group.isValid())
        return;
    QList<uchar> ids;
    for (int i = 0; i < m_ui->associationGroupNodes->count(); ++i)
        ids << uchar(m_ui->associationGroupNodes->item(i)->data(Qt::UserRole).toUInt());
    m_handler->set(uchar(group.toUInt()), ids);
}

void AssociationWidget::on_clearButton_clicked()
{
    const QVariant group = m_ui->associationGroups->currentData();
    if (group.isValid())
        m_handler->clear(quint8(group.toUInt()));
}

void AssociationWidget::on_refreshButton_clicked()
{
    m_handler->get();
}

AssociationWidget::~AssociationWidget()
{
    delete m_ui;
}

} // namespace Meshlink
