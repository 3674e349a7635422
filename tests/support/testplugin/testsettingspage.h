#pragma once

#include <QWidget>

class QLineEdit;

namespace Nortavex
{
class SettingsNotifier;
}

namespace ZandorTestPlugin
{

class TestDevice;

// The test device's settings page: one text field ("testSetting"). Edits are reported through the
// page's settings notifier; a save records the text in the device.
class TestSettingsPage : public QWidget
{
    Q_OBJECT
public:
    TestSettingsPage(QWidget* parent, TestDevice* device);
    ~TestSettingsPage() override;

private:
    void save();

    TestDevice* m_device;
    QLineEdit* m_field = nullptr;
    Nortavex::SettingsNotifier* m_notifier = nullptr;
};

} // namespace ZandorTestPlugin
