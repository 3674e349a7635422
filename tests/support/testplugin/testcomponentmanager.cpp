#include "testcomponentmanager.h"

#include "shared/labelcontroldconfig.h"
#include "shared/listdconfig.h"
#include "shared/rangecontroldconfig.h"

#include <QDebug>
#include <QLabel>
#include <QPushButton>

namespace ZandorTestPlugin
{

TestComponentManager::TestComponentManager(quint64 pluginId, QObject* parent)
    : IZandorComponentManager(parent)
    , m_collection(pluginId)
{
    connect(&m_collection, &Nortavex::DeviceCollection::hardwareValueChanged, this,
        &IZandorComponentManager::hardwareValueChanged, Qt::UniqueConnection);
    connect(&m_collection, &Nortavex::DeviceCollection::hardwareStatusChanged, this,
        &IZandorComponentManager::hardwareStatusChanged, Qt::UniqueConnection);
}

IZandorComponentManager::Flags TestComponentManager::flags(Nortavex::DMObject* object)
{
    Q_UNUSED(object)
    return Flags(EditComponent | DeleteComponent | DeleteDevice | DeleteControl | AddDevice | AddControl);
}

QWidget* TestComponentManager::editComponent(Nortavex::Component* component, QWidget* parent)
{
    if (!component)
        return nullptr;
    // As the real plug-ins' editors do: they work on their own collection's object, which the host
    // keeps filled, so an empty collection shows no editor.
    if (!m_collection.findComponent(component->id())) {
        qDebug() << "TestComponentManager::editComponent / could not find component with id"
                 << component->id();
        return nullptr;
    }
    auto* editor = new QLabel(tr("Test component %1").arg(component->name()), parent);
    editor->setObjectName(QStringLiteral("testComponentEditor"));
    editor->setProperty("componentId", component->id());
    return editor;
}

QWidget* TestComponentManager::newDevice(Nortavex::Component* component, QWidget* parent)
{
    if (!component)
        return nullptr;
    auto* editor = new QPushButton(tr("Create device"), parent);
    editor->setObjectName(QStringLiteral("testNewDevice"));
    const quint64 componentId = component->id();
    connect(editor, &QPushButton::clicked, this, [this, editor, componentId] {
        Nortavex::DevicePtr device(new Nortavex::Device);
        device->setComponentId(componentId);
        device->setName(QStringLiteral("Added device"));
        emit createDevice(device);
        editor->deleteLater();
    });
    return editor;
}

QWidget* TestComponentManager::newControl(Nortavex::Device* device, QWidget* parent)
{
    if (!device)
        return nullptr;
    auto* editor = new QPushButton(tr("Create control"), parent);
    editor->setObjectName(QStringLiteral("testNewControl"));
    const quint64 deviceId = device->id();
    connect(editor, &QPushButton::clicked, this, [this, editor, deviceId] {
        Nortavex::ControlPtr control(new Nortavex::Control);
        control->setDeviceId(deviceId);
        control->setName(QStringLiteral("Added control"));
        control->setDtype(Nortavex::Control::EDIT);
        emit createControl(control);
        editor->deleteLater();
    });
    return editor;
}

Nortavex::ComponentPtr TestComponentManager::describeComponent(const QString& name)
{
    using Nortavex::Control;
    Nortavex::ComponentPtr component(new Nortavex::Component);
    component->setName(name);
    component->setEnabled(true);
    auto* device = new Nortavex::Device(component.data());
    device->setName(QStringLiteral("Test device"));
    device->setInternalId(QStringLiteral("test-device"));
    device->setDevTemplate(QStringLiteral("LIGHT"));

    Nortavex::LabelControlDConfig label;
    label.setFormatString(QStringLiteral("Level %1"));
    Nortavex::RangeControlDConfig range;
    range.setMinimum(0);
    range.setMaximum(200);
    range.setStep(5);
    Nortavex::ListDConfig list;
    list.addKV(QStringLiteral("Low"), QStringLiteral("l"));
    list.addKV(QStringLiteral("High"), QStringLiteral("h"));

    const struct {
        Control::DType kind;
        const char* name;
        QString value;
        QString dconfig;
    } controls[] = {
        { Control::LABEL, "label", QStringLiteral("7"), label.serialize() },
        { Control::EDIT, "edit", QStringLiteral("text"), QString() },
        { Control::TOGGLE, "toggle", QStringLiteral("0"), QString() },
        { Control::BUTTON, "button", QString(), QString() },
        { Control::RANGE, "range", QStringLiteral("50"), range.serialize() },
        { Control::URL, "url", QStringLiteral("http://127.0.0.1/"), QString() },
        { Control::CCF, "ccf", QString(), QString() },
        { Control::LIST, "list", QStringLiteral("l"), list.serialize() },
    };
    for (const auto& description : controls) {
        auto* control = new Control(device);
        control->setName(QString::fromLatin1(description.name));
        control->setInternalId(QString::fromLatin1(description.name));
        control->setDtype(description.kind);
        control->setValue(description.value);
        control->setDconfig(description.dconfig);
    }
    return component;
}

} // namespace ZandorTestPlugin
