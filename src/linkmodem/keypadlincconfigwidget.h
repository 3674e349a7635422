#pragma once

#include "insteoncommand.h"
#include "insteondevice.h"

#include <QDialog>
#include <QList>
#include <QTimer>
#include <functional>

class PLMProxy;
class QCheckBox;
namespace Ui
{
class KeypadLincConfigWidget;
}

// One KeypadLinc button's settings as the device reports them.
struct KeypadGroupSettings {
    uchar group = 0;
    uchar followMask = 0;
    uchar offMask = 0;
    uchar rampRate = 0;
    uchar onLevel = 0;
    uchar ledBrightness = 0;
    uchar nonToggleMask = 0;
    uchar ledMask = 0;
    uchar onOffMask = 0;
    uchar sendAllLinkMask = 0;
};

// Edits the button settings, backlight and key beep of a KeypadLinc through the modem proxy.
// Store writes only what differs from the selected button's settings as last loaded, one
// setting at a time; it is enabled only once that button's settings have been loaded.
class KeypadLincConfigWidget : public QDialog
{
    Q_OBJECT
public:
    KeypadLincConfigWidget(PLMProxy* proxy, InsteonDevicePtr device, QWidget* parent = nullptr);
    ~KeypadLincConfigWidget() override;

    static bool isKeypadLinc(uchar deviceCat, uchar deviceSubCat);

public slots:
    void setBackLight(bool enable);
    void setKeyBeep(bool enable);
    void on_groupSelectorBox_currentIndexChanged(int index);
    void onClearStatus();
    void on_storeButton_clicked();
    void on_disableBackLight_clicked() { setBackLight(false); }
    void on_enableBacklight_clicked() { setBackLight(true); }
    void on_enableKeyBeepButton_clicked() { setKeyBeep(true); }
    void on_disableKeyBeepButton_clicked() { setKeyBeep(false); }

private:
    void loadGroupSettings(uchar group);
    void saveGroupSetting(uchar group, uchar code, uchar value, std::function<void(bool)> done);
    void saveAllGroupSettings(
        KeypadGroupSettings stored, KeypadGroupSettings wanted, std::function<void(bool)> done);
    void saveAllGroupSettingsWorker(
        uchar group, int index, QList<unsigned short> changes, std::function<void(bool)> done);
    void displayGroupSettings(const KeypadGroupSettings& settings);
    void readGroupSettings(KeypadGroupSettings& settings);
    void send(const InsteonCommand& message, int cmd1, int cmd2, const QByteArray& prefix,
        std::function<void(bool, const InsteonCommand&)> answer);
    void showStatus(const QString& text);
    uchar selectedGroup() const;

    PLMProxy* m_proxy;
    InsteonDevicePtr m_device;
    KeypadGroupSettings m_stored;
    bool m_loaded = false; // m_stored holds the selected button's settings read from the device
    QList<QCheckBox*> m_follow;
    QList<QCheckBox*> m_off;
    QList<qint64> m_pending;
    QTimer m_statusTimer;
    Ui::KeypadLincConfigWidget* m_ui;
};
