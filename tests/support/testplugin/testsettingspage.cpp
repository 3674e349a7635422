#include "testsettingspage.h"

#include "testdevice.h"

#include "commonui/settingsnotifier.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace ZandorTestPlugin
{

TestSettingsPage::TestSettingsPage(QWidget* parent, TestDevice* device)
    : QWidget(parent)
    , m_device(device)
{
    auto* layout = new QVBoxLayout(this);
    m_field = new QLineEdit(device->savedSetting(), this);
    m_field->setObjectName(QStringLiteral("testSetting"));
    layout->addWidget(m_field);
    // Below a plain child, as plug-ins may nest it: the dialog looks at any depth.
    auto* holder = new QObject(this);
    m_notifier = new Nortavex::SettingsNotifier(holder);
    connect(m_field, &QLineEdit::textEdited, m_notifier, &Nortavex::SettingsNotifier::emitSettingsChanged);
    connect(m_notifier, &Nortavex::SettingsNotifier::apply, this, &TestSettingsPage::save);
    if (device->property("pageDeletesOnClose").toBool())
        setAttribute(Qt::WA_DeleteOnClose);
    emit device->settingsPageCreated(this);
}

TestSettingsPage::~TestSettingsPage() = default;

void TestSettingsPage::save()
{
    m_device->saveSetting(m_field->text());
    m_notifier->emitSettingsApplied();
}

} // namespace ZandorTestPlugin
