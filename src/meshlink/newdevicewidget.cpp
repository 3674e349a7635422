#include "newdevicewidget.h"

#include "controllerfactory.h"
#include "nodeicons.h"
#include "ui_newdevicewidget.h"

#include "meshlink/controller.h"
#include "meshlink/handler/meterhandler.h"
#include "meshlink/handler/sensormultilevelhandler.h"
#include "meshlink/handler/thermostatfanmodehandler.h"
#include "meshlink/handler/thermostatmodehandler.h"
#include "meshlink/handler/thermostatsetpointhandler.h"
#include "shared/control.h"
#include "shared/labelcontroldconfig.h"
#include "shared/listdconfig.h"
#include "shared/rangecontroldconfig.h"

#include "meshlink/logging.h"
#include <QDebug>

namespace
{
const QList<quint16> OfferedClasses { 0x20, 0x25, 0x26, 0x30, 0x31, 0x32, 0x40, 0x42, 0x43, 0x44, 0x45, 0x62,
    0x80 };

Nortavex::Control* addControl(Nortavex::Device* device, const QString& name, int dtype,
    const QString& internalId, const QString& dconfig = QString())
{
    auto* control = new Nortavex::Control(device);
    control->setName(name);
    control->setDtype(dtype);
    if (!dconfig.isNull())
        control->setDconfig(dconfig);
    control->setInternalId(internalId);
    return control;
}

QString range(int minimum, int maximum, int step = 0)
{
    Nortavex::RangeControlDConfig config;
    config.setMinimum(minimum);
    config.setMaximum(maximum);
    if (step > 0)
        config.setStep(step);
    return config.serialize();
}

QString label(const QString& format)
{
    Nortavex::LabelControlDConfig config;
    config.setFormatString(format);
    return config.serialize();
}
} // namespace

NewDeviceWidget::NewDeviceWidget(quint64 componentId, ControllerFactory* factory, QWidget* parent)
    : QWidget(parent)
    , m_componentId(componentId)
    , m_factory(factory)
    , m_ui(new Ui::NewDeviceWidget)
{
    qRegisterMetaType<ProxyNodePtr>();
    qRegisterMetaType<ProxyCommandClassHandlerPtr>();
    m_ui->setupUi(this);
    m_ui->addButton->setEnabled(false);
    m_controller = m_factory->controller(m_componentId);
    connect(
        m_controller->allNodesProxy(), &AllNodesProxy::nodesChanged, this, &NewDeviceWidget::onNodesChanged);
    onNodesChanged();
    if (parent)
        parent->setWindowTitle(windowTitle());
}

NewDeviceWidget::~NewDeviceWidget() = default;

void NewDeviceWidget::onNodesChanged()
{
    m_ui->deviceList->clear();
    m_controller = m_factory->controller(m_componentId);
    for (const ProxyNodePtr& node : m_controller->allNodesProxy()->nodes()) {
        const QString className = Meshlink::Controller::genericDeviceClassName(node->genericDeviceClass());
        const QString text = node->endPointId() != 0
            ? QStringLiteral("%1-%2 %3").arg(node->nodeId()).arg(node->endPointId()).arg(className)
            : QStringLiteral("%1 %2").arg(node->nodeId()).arg(className);
        auto* item
            = new QListWidgetItem(QIcon(nodeIconPath(node->genericDeviceClass())), text, m_ui->deviceList);
        item->setData(Qt::UserRole, QVariant::fromValue(node));
    }
}

void NewDeviceWidget::on_deviceList_currentItemChanged(QListWidgetItem* current, QListWidgetItem* previous)
{
    Q_UNUSED(previous)
    if (!current)
        return;
    m_ui->addButton->setEnabled(false);
    const ProxyNodePtr node = current->data(Qt::UserRole).value<ProxyNodePtr>();
    m_ui->commandClassList->clear();
    if (!node)
        return;
    const auto handlers = node->handlers();
    for (auto it = handlers.cbegin(); it != handlers.cend(); ++it) {
        if (!OfferedClasses.contains(it.key()))
            continue;
        auto* item = new QListWidgetItem(it.value()->name());
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setData(Qt::UserRole, QVariant::fromValue(it.value()));
        m_ui->commandClassList->addItem(item);
    }
}

void NewDeviceWidget::updateAddButton()
{
    bool ticked = false;
    for (int i = 0; i < m_ui->commandClassList->count(); ++i)
        ticked = ticked || m_ui->commandClassList->item(i)->checkState() == Qt::Checked;
    m_ui->addButton->setEnabled(ticked || m_ui->commandClassList->currentItem() != nullptr);
}

void NewDeviceWidget::on_commandClassList_itemChanged(QListWidgetItem* item)
{
    Q_UNUSED(item)
    updateAddButton();
}

void NewDeviceWidget::on_commandClassList_currentItemChanged(
    QListWidgetItem* current, QListWidgetItem* previous)
{
    Q_UNUSED(current)
    Q_UNUSED(previous)
    updateAddButton();
}

Nortavex::DevicePtr NewDeviceWidget::buildDevice(
    const ProxyNodePtr& node, const ProxyCommandClassHandlerPtr& handler) const
{
    const quint16 id = handler->commandClassId();
    const QString base = QStringLiteral("%1-%2-%3").arg(node->nodeId()).arg(node->endPointId()).arg(id);
    auto indexed = [&base](int index) { return base + QStringLiteral("-%1").arg(index); };
    Nortavex::DevicePtr device(new Nortavex::Device);
    device->setComponentId(m_componentId);
    device->setInternalId(QStringLiteral("%1-%2").arg(node->nodeId()).arg(node->endPointId()));
    Nortavex::Device* d = device.data();
    switch (id) {
    case 0x20:
        device->setName(QStringLiteral("Basic Handler"));
        addControl(d, QStringLiteral("Basic value"), 4, base, range(0, 255, 10));
        break;
    case 0x25:
        device->setName(QStringLiteral("Binary Switch"));
        addControl(d, QStringLiteral("Binary Switch"), 2, base);
        break;
    case 0x26:
        device->setName(QStringLiteral("Multilevel Switch"));
        addControl(d, QStringLiteral("Multilevel Switch"), 4, base, range(0, 99));
        break;
    case 0x30:
        device->setName(QStringLiteral("Binary Sensor"));
        addControl(d, QStringLiteral("Binary Sensor"), 0, base);
        break;
    case 0x31: {
        device->setName(QStringLiteral("Multi Level Sensor"));
        if (auto sensor = handler.dynamicCast<ProxySensorMultiLevelCCH>()) {
            const auto scales = sensor->supportedScales();
            for (auto it = scales.cbegin(); it != scales.cend(); ++it) {
                const QString name = Meshlink::SensorMultiLevelHandler::sensorTypeName(it.key());
                addControl(d, name, 0, indexed(it.key()),
                    label(name + QStringLiteral(" %1 ")
                        + Meshlink::SensorMultiLevelHandler::unitName(
                            it.key(), sensor->selectedScale(it.key()))));
            }
        }
        break;
    }
    case 0x32: {
        auto meter = handler.dynamicCast<ProxyMeterCCH>();
        const quint8 type = meter ? meter->meterType() : 0;
        const QString typeName = Meshlink::MeterHandler::meterTypeName(type);
        device->setName(typeName);
        if (meter) {
            for (quint8 scale : meter->supportedScales()) {
                const QString scaleName = Meshlink::MeterHandler::scaleName(type, scale);
                addControl(d, typeName + QLatin1Char(' ') + scaleName, 0, indexed(scale),
                    label(QStringLiteral("%1 ") + scaleName));
            }
        }
        break;
    }
    case 0x40: {
        device->setName(QStringLiteral("Thermostat Mode"));
        auto modes = handler.dynamicCast<ProxyThermostatModeCCH>();
        if (!modes) {
            qCDebug(lcMeshlink)
                << "NewDeviceWidget::on_addButton_clicked / could not cast to ProxyThermostatsModeCCHPtr, no "
                   "KV's set.";
            addControl(d, QStringLiteral("Thermostat Mode"), 7, base);
            break;
        }
        Nortavex::ListDConfig config;
        for (quint8 mode : modes->supportedModes())
            config.addKV(Meshlink::ThermostatModeHandler::modeName(mode), QString::number(mode));
        addControl(d, QStringLiteral("Thermostat Mode"), 7, base, config.serialize());
        break;
    }
    case 0x42:
        device->setName(QStringLiteral("Thermostat State"));
        addControl(d, QStringLiteral("Thermostat State"), 0, base);
        break;
    case 0x43: {
        device->setName(QStringLiteral("Thermostat Setpoints"));
        if (auto setpoints = handler.dynamicCast<ProxyThermostatSetpointCCH>()) {
            for (quint8 type : setpoints->supportedModes())
                addControl(d, Meshlink::ThermostatSetpointHandler::setpointTypeName(type), 4, indexed(type),
                    range(0, 100, 1));
        }
        break;
    }
    case 0x44: {
        device->setName(QStringLiteral("Thermostat Fan Mode"));
        auto modes = handler.dynamicCast<ProxyThermostatFanModeCCH>();
        if (!modes) {
            qCDebug(lcMeshlink) << "NewDeviceWidget::on_addButton_clicked / could not cast to "
                                   "ProxyThermostatsFanModeCCHPtr, no "
                                   "KV's set.";
            addControl(d, QStringLiteral("Thermostat Fan Mode"), 7, indexed(0));
        } else {
            Nortavex::ListDConfig config;
            for (quint8 mode : modes->supportedModes())
                config.addKV(Meshlink::ThermostatFanModeHandler::modeName(mode), QString::number(mode));
            addControl(d, QStringLiteral("Thermostat Fan Mode"), 7, indexed(0), config.serialize());
        }
        addControl(d, QStringLiteral("Thermostat Fan On/Off"), 2, indexed(1));
        break;
    }
    case 0x45:
        device->setName(QStringLiteral("Fan State"));
        addControl(d, QStringLiteral("Fan State"), 0, base);
        break;
    case 0x62:
        device->setName(QStringLiteral("Door lock"));
        addControl(d, QStringLiteral("Door lock"), 2, base);
        break;
    case 0x80:
        device->setName(QStringLiteral("Battery"));
        addControl(d, QStringLiteral("Battery"), 0, base);
        break;
    default:
        return {};
    }
    return device;
}

void NewDeviceWidget::on_addButton_clicked()
{
    QListWidgetItem* nodeItem = m_ui->deviceList->currentItem();
    if (!nodeItem)
        return;
    bool ticked = false;
    for (int i = 0; i < m_ui->commandClassList->count(); ++i)
        ticked = ticked || m_ui->commandClassList->item(i)->checkState() == Qt::Checked;
    if (!ticked) {
        QListWidgetItem* current = m_ui->commandClassList->currentItem();
        if (!current)
            return;
        current->setCheckState(Qt::Checked);
    }
    const ProxyNodePtr node = nodeItem->data(Qt::UserRole).value<ProxyNodePtr>();
    if (node) {
        for (int i = 0; i < m_ui->commandClassList->count(); ++i) {
            QListWidgetItem* item = m_ui->commandClassList->item(i);
            if (item->checkState() != Qt::Checked)
                continue;
            const ProxyCommandClassHandlerPtr handler
                = item->data(Qt::UserRole).value<ProxyCommandClassHandlerPtr>();
            if (!handler)
                continue;
            qCDebug(lcMeshlink) << "handler" << handler->commandClassId();
            if (Nortavex::DevicePtr device = buildDevice(node, handler))
                emit createDevice(device);
        }
    }
    deleteLater();
}

void NewDeviceWidget::on_pushButton_clicked()
{
    Nortavex::DevicePtr device(new Nortavex::Device);
    device->setComponentId(m_componentId);
    device->setName(QStringLiteral("Z-Wave Switch All"));
    device->setInternalId(QStringLiteral("0-0"));
    addControl(device.data(), QStringLiteral("Switch All On"), 3, QStringLiteral("0-0-0-1"));
    addControl(device.data(), QStringLiteral("Switch All Off"), 3, QStringLiteral("0-0-0-2"));
    emit createDevice(device);
    deleteLater();
}

void NewDeviceWidget::on_cancelButton_clicked()
{
    deleteLater();
}
