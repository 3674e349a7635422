#include "componenteditwidget.h"

#include "nodeicons.h"
#include "ui_componenteditwidget.h"

#include "associationeditordialog.h"
#include "meshlink/controller.h"
#include "meshlink/handler/meterhandler.h"
#include "meshlink/handler/sensormultilevelhandler.h"
#include "meshlink/manufacturers.h"

#include "meshlink/logging.h"
#include <QDebug>
#include <QMessageBox>
#include <QSignalBlocker>

namespace
{
constexpr int MinuteMs = 60000;
}

ComponentEditWidget::ComponentEditWidget(ProxyControllerPtr controller, QWidget* parent)
    : QFrame(parent)
    , m_controller(controller)
    , m_ui(new Ui::ComponentEditWidget)
{
    m_ui->setupUi(this);
    connect(m_controller->allNodesProxy(), &AllNodesProxy::nodesChanged, this,
        &ComponentEditWidget::onNodesChanged);
    connect(m_controller->modeProxy(), &ControllerModeProxy::modeChanged, this,
        &ComponentEditWidget::onModeChanged);
    connect(m_controller->capabilitiesProxy(), &ControllerCapabilitiesProxy::capabilitiesChanged, this,
        &ComponentEditWidget::onCapabilitiesChanged);
    connect(m_controller->reachProxy(), &ControllerReachProxy::reachChanged, this,
        &ComponentEditWidget::onReachChanged);
    connect(m_controller->connectedProxy(), &ConnectedProxy::connectedChanged, this,
        &ComponentEditWidget::onReachChanged);
    connect(m_controller->stepProxy(), &ControllerStepProxy::stepChanged, this,
        &ComponentEditWidget::onStepChanged);
    onReachChanged();
    onNodesChanged();
    updateButtons();
    m_ui->associationEditor->setEnabled(false);
    m_ui->switchAllSelector->setEnabled(false);
}

ComponentEditWidget::~ComponentEditWidget() = default;

void ComponentEditWidget::onReachChanged()
{
    // The reason as the back end logged it, without the "Class::method / " it starts with.
    QString reason = m_controller->reachProxy()->reason();
    const int split = reason.indexOf(QLatin1String(" / "));
    if (split >= 0)
        reason = reason.mid(split + 3);
    QString text;
    switch (m_controller->reachProxy()->state()) {
    case ControllerReachProxy::PortNotOpen:
        text = tr("The controller is not connected (its port is not open): %1").arg(reason);
        break;
    case ControllerReachProxy::NoAnswer:
        text = tr("The controller does not answer: %1").arg(reason);
        break;
    case ControllerReachProxy::Answers:
        if (m_controller->connectedProxy()->isConnected()) {
            text = tr("The controller is connected and answers.");
            break;
        }
        Q_FALLTHROUGH();
    default:
        text = m_controller->connectedProxy()->isConnected() ? tr("The controller is connected.")
                                                             : tr("The controller is not connected.");
        break;
    }
    m_ui->stateLabel->setText(text);
}

void ComponentEditWidget::fillRow(QListWidgetItem* item, const ProxyNodePtr& node)
{
    const QString className = Meshlink::Controller::genericDeviceClassName(node->genericDeviceClass());
    item->setText(node->endPointId() != 0
            ? QStringLiteral("%1-%2 %3").arg(node->nodeId()).arg(node->endPointId()).arg(className)
            : QStringLiteral("%1 %2").arg(node->nodeId()).arg(className));
    item->setData(Qt::UserRole, QVariant::fromValue(node));
    item->setIcon(QIcon(nodeIconPath(node->genericDeviceClass())));
}

void ComponentEditWidget::onNodesChanged()
{
    qCDebug(lcMeshlink) << "ComponentEditWidget::onNodesChanged";
    m_ui->nodeListWidget->clear();
    m_ui->frame->hide();
    m_ui->associationEditor->setEnabled(false);
    for (const ProxyNodePtr& node : m_controller->allNodesProxy()->nodes()) {
        auto* item = new QListWidgetItem(m_ui->nodeListWidget);
        fillRow(item, node);
        disconnect(node.data(), &ProxyNode::changed, this, &ComponentEditWidget::onNodeChanged);
        connect(node.data(), &ProxyNode::changed, this, &ComponentEditWidget::onNodeChanged);
    }
}

void ComponentEditWidget::onNodeChanged(quint8 nodeId, quint8 endPointId)
{
    const ProxyNodePtr node = m_controller->allNodesProxy()->node(nodeId, endPointId);
    if (!node) {
        qCDebug(lcMeshlink) << "ComponentEditWidget::onNodeChanged / could not find node " << nodeId
                            << endPointId;
        return;
    }
    for (int i = 0; i < m_ui->nodeListWidget->count(); ++i) {
        QListWidgetItem* item = m_ui->nodeListWidget->item(i);
        const ProxyNodePtr rowNode = item->data(Qt::UserRole).value<ProxyNodePtr>();
        if (rowNode && rowNode->nodeId() == nodeId && rowNode->endPointId() == endPointId) {
            fillRow(item, node);
            return;
        }
    }
}

void ComponentEditWidget::onModeChanged()
{
    updateButtons();
}

QString ComponentEditWidget::stepText(bool add, int step, int nodeId)
{
    const QString node = QString::number(nodeId);
    switch (step) {
    case 0:
        return add ? tr("Inclusion: ready. Press the button of the device to add now.")
                   : tr("Exclusion: ready. Press the button of the device to remove now.");
    case 1:
        return add ? tr("Inclusion: a device was found.") : tr("Exclusion: a device was found.");
    case 2:
        return add ? tr("Inclusion: adding node %1...").arg(node)
                   : tr("Exclusion: removing node %1...").arg(node);
    case 3:
        return add ? tr("Inclusion: node %1 joined the network.").arg(node)
                   : tr("Exclusion: node %1 left the network.").arg(node);
    case 4:
        return add
            ? tr("Inclusion done: node %1 was added.").arg(node)
            : (nodeId != 0 ? tr("Exclusion done: node %1 was removed.").arg(node) : tr("Exclusion done."));
    case 5:
        return add ? tr("Inclusion failed.") : tr("Exclusion failed.");
    case 6:
        return add ? tr("Inclusion timed out: no device came.") : tr("Exclusion timed out: no device came.");
    case 7:
        return add ? tr("Inclusion stopped.") : tr("Exclusion stopped.");
    default:
        return QString();
    }
}

void ComponentEditWidget::onStepChanged()
{
    const ControllerStepProxy* step = m_controller->stepProxy();
    m_ui->stepLabel->setText(stepText(step->isAdd(), step->step(), step->nodeId()));
}

void ComponentEditWidget::onCapabilitiesChanged()
{
    updateButtons();
}

void ComponentEditWidget::updateButtons()
{
    const int mode = m_controller->modeProxy()->mode();
    const bool primary = m_controller->capabilitiesProxy()->isPrimary();
    switch (mode) {
    case 0:
        m_ui->learnButton->setEnabled(false);
        m_ui->addDeviceButton->setEnabled(false);
        m_ui->removeDeviceButton->setEnabled(false);
        return;
    case 1:
    case 2:
    case 3:
    case 6:
        m_ui->learnButton->setEnabled(true);
        m_ui->addDeviceButton->setEnabled(primary);
        m_ui->removeDeviceButton->setEnabled(primary);
        m_ui->addDeviceButton->setChecked(mode == 2);
        m_ui->removeDeviceButton->setChecked(mode == 3);
        m_ui->learnButton->setChecked(mode == 6);
        return;
    default:
        return;
    }
}

ProxyNodePtr ComponentEditWidget::currentNode() const
{
    QListWidgetItem* item = m_ui->nodeListWidget->currentItem();
    return item ? item->data(Qt::UserRole).value<ProxyNodePtr>() : ProxyNodePtr();
}

void ComponentEditWidget::on_addDeviceButton_clicked()
{
    if (m_ui->addDeviceButton->isChecked())
        m_controller->addNode(m_ui->networkWideCheckbox->isChecked(), true);
    else
        m_controller->stopAddNode();
}

void ComponentEditWidget::on_removeDeviceButton_clicked()
{
    if (m_ui->removeDeviceButton->isChecked())
        m_controller->removeNode(m_ui->networkWideCheckbox->isChecked(), true);
    else
        m_controller->stopRemoveNode();
}

void ComponentEditWidget::on_learnButton_clicked()
{
    if (m_ui->learnButton->isChecked())
        m_controller->startLearnMode();
    else
        m_controller->stopLearnMode();
}

void ComponentEditWidget::on_allOnButton_clicked()
{
    m_controller->switchAllOn();
}

void ComponentEditWidget::on_allOffButton_clicked()
{
    m_controller->switchAllOff();
}

void ComponentEditWidget::on_toolButton_clicked()
{
    m_controller->softReset();
}

void ComponentEditWidget::on_resetControllerButton_clicked()
{
    const auto answer = QMessageBox::warning(this, tr("Reset Controller"),
        tr("Are you sure you want to reset the controller, this will remove all nodes."),
        QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        m_controller->reset();
}

void ComponentEditWidget::on_nodeListWidget_currentItemChanged(
    QListWidgetItem* current, QListWidgetItem* previous)
{
    Q_UNUSED(previous)
    if (!current)
        return;
    const ProxyNodePtr node = current->data(Qt::UserRole).value<ProxyNodePtr>();
    if (!node)
        return;
    m_ui->associationEditor->setEnabled(!node->handler(0x85).isNull());
    if (auto switchAll = node->handler(0x27).dynamicCast<ProxySwitchAllCCH>()) {
        m_ui->switchAllSelector->setEnabled(true);
        QSignalBlocker blocker(m_ui->switchAllSelector);
        const quint8 mode = switchAll->mode();
        m_ui->switchAllSelector->setCurrentIndex(mode <= 2 ? mode : 3);
    } else {
        m_ui->switchAllSelector->setEnabled(false);
    }
    if (node->manufacturerId() == 0) {
        m_ui->manufacturerLabel->setText(tr("No manufacturer specific information"));
    } else {
        const QString maker = m_controller->manufacturers()
            ? m_controller->manufacturers()->name(node->manufacturerId())
            : QString();
        m_ui->manufacturerLabel->setText(QStringLiteral("%1\nProduct Type: %2\nProduct Id: %3\nVersion=%4.%5")
                                             .arg(maker)
                                             .arg(node->productType())
                                             .arg(node->productId())
                                             .arg(node->applicationVersion())
                                             .arg(node->applicationSubVersion()));
    }
    QString details;
    if (node->isFlirs())
        details += QStringLiteral("FLiRS node.\n");
    if (node->isListening())
        details += QStringLiteral("Listening node.");
    m_ui->nodeDetailsLabel->setText(details);

    m_ui->handlerCombobox->clear();
    const auto handlers = node->handlers();
    for (auto it = handlers.cbegin(); it != handlers.cend(); ++it) {
        if (it.value()->canPoll())
            m_ui->handlerCombobox->addItem(it.value()->name(), QVariant::fromValue(it.value()));
    }
    if (m_ui->handlerCombobox->count() > 0)
        m_ui->handlerCombobox->setCurrentIndex(0);
    m_ui->frame->setVisible(m_ui->handlerCombobox->count() > 0);
}

void ComponentEditWidget::on_handlerCombobox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    const ProxyCommandClassHandlerPtr handler
        = m_ui->handlerCombobox->itemData(index).value<ProxyCommandClassHandlerPtr>();
    if (!handler)
        return;
    m_ui->pollOnSetCheckbox->setChecked(handler->pollOnSet());
    m_ui->pollOnWakeupCheckbox->setChecked(handler->pollOnWakeup());
    m_ui->timeoutSlider->setValue(handler->pollTimer() / MinuteMs);
    on_timeoutSlider_valueChanged(m_ui->timeoutSlider->value());

    QString details;
    if (auto sensor = handler.dynamicCast<ProxySensorMultiLevelCCH>()) {
        const auto scales = sensor->supportedScales();
        for (auto it = scales.cbegin(); it != scales.cend(); ++it)
            details += Meshlink::SensorMultiLevelHandler::sensorTypeName(it.key()) + QLatin1Char(' ')
                + Meshlink::SensorMultiLevelHandler::unitName(it.key(), sensor->selectedScale(it.key()))
                + QLatin1Char('\n');
    } else if (auto meter = handler.dynamicCast<ProxyMeterCCH>()) {
        details = Meshlink::MeterHandler::meterTypeName(meter->meterType()) + QLatin1Char('\n');
        for (quint8 scale : meter->supportedScales())
            details += Meshlink::MeterHandler::scaleName(meter->meterType(), scale) + QLatin1Char('\n');
    } else {
        details = QStringLiteral("No command class details.");
    }
    m_ui->label->setText(details);
}

void ComponentEditWidget::on_timeoutSlider_valueChanged(int value)
{
    m_ui->timeoutLabel->setText(
        value != 0 ? tr("Poll Timeout: %1 min.").arg(value) : tr("Poll Timeout: Off"));
}

void ComponentEditWidget::on_applyHandlerSettings_clicked()
{
    const ProxyCommandClassHandlerPtr handler
        = m_ui->handlerCombobox->currentData().value<ProxyCommandClassHandlerPtr>();
    if (!handler)
        return;
    handler->setPollOnSet(m_ui->pollOnSetCheckbox->isChecked());
    handler->setPollOnWakeup(m_ui->pollOnWakeupCheckbox->isChecked());
    handler->setPollTimer(m_ui->timeoutSlider->value() * MinuteMs);
    handler->commit();
}

void ComponentEditWidget::on_switchAllSelector_currentIndexChanged(int index)
{
    const ProxyNodePtr node = currentNode();
    if (!node)
        return;
    const auto switchAll = node->handler(0x27).dynamicCast<ProxySwitchAllCCH>();
    if (!switchAll)
        return;
    static const quint8 modes[] = { 0, 1, 2, 0xFF };
    if (index >= 0 && index < 4)
        switchAll->setMode(modes[index]);
    switchAll->commit();
}

void ComponentEditWidget::on_associationEditor_clicked()
{
    const ProxyNodePtr node = currentNode();
    if (!node)
        return;
    const auto association = node->handler(0x85).dynamicCast<ProxyAssociationHandler>();
    if (!association)
        return;
    AssociationEditorDialog dialog(node, m_controller.data(), association.data(), this);
    if (dialog.exec() == QDialog::Accepted)
        association->commit();
}
