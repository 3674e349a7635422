#include "keypadlincconfigwidget.h"

#include "linkmodemlogging.h"
#include "plmproxy.h"
#include "ui_keypadlincconfigwidget.h"

#include <QPointer>
#include <initializer_list>
#include <memory>

namespace
{
QByteArray bytes(std::initializer_list<char> values)
{
    return QByteArray(values.begin(), int(values.size()));
}
} // namespace

KeypadLincConfigWidget::KeypadLincConfigWidget(PLMProxy* proxy, InsteonDevicePtr device, QWidget* parent)
    : QDialog(parent)
    , m_proxy(proxy)
    , m_device(device)
    , m_ui(new Ui::KeypadLincConfigWidget)
{
    m_ui->setupUi(this);
    m_follow = { m_ui->checkBox, m_ui->checkBox_2, m_ui->checkBox_3, m_ui->checkBox_4, m_ui->checkBox_5,
        m_ui->checkBox_6, m_ui->checkBox_7, m_ui->checkBox_8 };
    m_off = { m_ui->checkBox_9, m_ui->checkBox_10, m_ui->checkBox_11, m_ui->checkBox_12, m_ui->checkBox_13,
        m_ui->checkBox_14, m_ui->checkBox_15, m_ui->checkBox_16 };
    m_ui->storeButton->setEnabled(false);
    loadGroupSettings(1);
    connect(&m_statusTimer, &QTimer::timeout, this, &KeypadLincConfigWidget::onClearStatus);
    m_statusTimer.setSingleShot(true);
    m_statusTimer.setInterval(5000);
}

KeypadLincConfigWidget::~KeypadLincConfigWidget()
{
    for (qint64 id : qAsConst(m_pending)) {
        qCDebug(lcLinkmodem) << "KeypadLincConfigWidget::~KeypadLincConfigWidget / cancelling callback.";
        if (m_proxy)
            m_proxy->removeCallback(quint64(id));
    }
    delete m_ui;
}

bool KeypadLincConfigWidget::isKeypadLinc(uchar deviceCat, uchar deviceSubCat)
{
    if (deviceCat == 0x01)
        return QList<uchar> { 0x05, 0x09, 0x0A, 0x0C, 0x1B, 0x1C, 0x41, 0x42 }.contains(deviceSubCat);
    if (deviceCat == 0x02)
        return QList<uchar> { 0x05, 0x0F, 0x1E, 0x2C }.contains(deviceSubCat);
    return false;
}

uchar KeypadLincConfigWidget::selectedGroup() const
{
    return uchar(m_ui->groupSelectorBox->currentIndex() + 1);
}

void KeypadLincConfigWidget::showStatus(const QString& text)
{
    m_ui->statusLabel->setText(text);
    m_statusTimer.start();
}

void KeypadLincConfigWidget::onClearStatus()
{
    m_ui->statusLabel->setText(QStringLiteral("Idle"));
}

void KeypadLincConfigWidget::send(const InsteonCommand& message, int cmd1, int cmd2, const QByteArray& prefix,
    std::function<void(bool, const InsteonCommand&)> answer)
{
    if (!m_proxy)
        return;
    auto cell = std::make_shared<qint64>(-1);
    QPointer<KeypadLincConfigWidget> self(this);
    *cell = qint64(m_proxy->sendInsteonCommand(
        message, cmd1, cmd2, prefix, [self, cell, answer](bool ok, const InsteonCommand& reply) {
            if (!self)
                return;
            self->m_pending.removeOne(*cell);
            answer(ok, reply);
        }));
    m_pending.append(*cell);
}

void KeypadLincConfigWidget::on_groupSelectorBox_currentIndexChanged(int index)
{
    // The stored settings belong to the previous button until this one has loaded.
    m_loaded = false;
    m_ui->storeButton->setEnabled(false);
    loadGroupSettings(uchar(index + 1));
}

void KeypadLincConfigWidget::loadGroupSettings(uchar group)
{
    InsteonCommand message;
    message.toAddress() = m_device ? m_device->address() : InsteonAddress();
    message.setCommand1(0x2E);
    message.setCommand2(0x00);
    message.setFlags(3, 3, true, false, false, false);
    message.setData(bytes({ char(group), char(0x00) }));
    send(message, 0x2E, 0x00, bytes({ char(group), char(0x01) }),
        [this, group](bool ok, const InsteonCommand& reply) {
            if (!ok) {
                showStatus(tr("Could not get group information."));
                return;
            }
            // Answers for a button other than the selected one are not shown: Store compares against
            // and writes to the selected button only.
            if (group != selectedGroup())
                return;
            const QByteArray d = reply.data().leftJustified(14, char(0));
            KeypadGroupSettings settings;
            settings.group = uchar(d.at(0));
            settings.followMask = uchar(d.at(2));
            settings.offMask = uchar(d.at(3));
            settings.rampRate = uchar(d.at(6));
            settings.onLevel = uchar(d.at(7));
            settings.ledBrightness = uchar(d.at(8));
            settings.nonToggleMask = uchar(d.at(9));
            settings.ledMask = uchar(d.at(10));
            settings.onOffMask = uchar(d.at(12));
            settings.sendAllLinkMask = uchar(d.at(13));
            m_stored = settings;
            m_loaded = true;
            m_ui->storeButton->setEnabled(true);
            displayGroupSettings(settings);
            showStatus(tr("Group information loaded."));
        });
}

void KeypadLincConfigWidget::displayGroupSettings(const KeypadGroupSettings& s)
{
    for (int i = 0; i < 8; ++i) {
        m_follow.at(i)->setChecked(s.followMask & (1 << i));
        m_off.at(i)->setChecked(s.offMask & (1 << i));
    }
    const uchar bit = (s.group >= 1 && s.group <= 8) ? uchar(1 << (s.group - 1)) : 0;
    m_ui->nonToggleCheckBox->setChecked(s.nonToggleMask & bit);
    m_ui->nonToggleModeCheckBox->setChecked(s.onOffMask & bit);
    m_ui->sendAllLinkCheckBox->setChecked(s.sendAllLinkMask & bit);
    m_ui->brightnessSpin->setValue(s.ledBrightness);
    m_ui->onLevelSpin->setValue(s.onLevel);
    m_ui->rampRateSpin->setValue(s.rampRate);
}

void KeypadLincConfigWidget::readGroupSettings(KeypadGroupSettings& s)
{
    s.group = selectedGroup();
    s.followMask = 0;
    s.offMask = 0;
    for (int i = 0; i < 8; ++i) {
        if (m_follow.at(i)->isChecked())
            s.followMask |= uchar(1 << i);
        if (m_off.at(i)->isChecked())
            s.offMask |= uchar(1 << i);
    }
    const uchar bit = uchar(1 << m_ui->groupSelectorBox->currentIndex());
    auto apply = [bit](uchar& mask, bool on) { mask = on ? uchar(mask | bit) : uchar(mask & ~bit); };
    apply(s.nonToggleMask, m_ui->nonToggleCheckBox->isChecked());
    apply(s.onOffMask, m_ui->nonToggleModeCheckBox->isChecked());
    apply(s.sendAllLinkMask, m_ui->sendAllLinkCheckBox->isChecked());
    s.ledBrightness = uchar(m_ui->brightnessSpin->value());
    s.onLevel = uchar(m_ui->onLevelSpin->value());
    s.rampRate = uchar(m_ui->rampRateSpin->value());
}

void KeypadLincConfigWidget::on_storeButton_clicked()
{
    if (!m_loaded)
        return;
    KeypadGroupSettings wanted = m_stored;
    readGroupSettings(wanted);
    QPointer<KeypadLincConfigWidget> self(this);
    saveAllGroupSettings(m_stored, wanted, [self, wanted](bool ok) {
        if (!self)
            return;
        if (ok) {
            if (self->selectedGroup() == wanted.group)
                self->m_stored = wanted;
            self->showStatus(tr("Group settings saved."));
        } else {
            self->showStatus(tr("Could not save group settings."));
        }
    });
}

void KeypadLincConfigWidget::saveAllGroupSettings(
    KeypadGroupSettings stored, KeypadGroupSettings wanted, std::function<void(bool)> done)
{
    QList<unsigned short> changes;
    auto add = [&changes](uchar code, uchar before, uchar after) {
        if (before != after)
            changes.append(ushort((code << 8) | after));
    };
    add(0x02, stored.followMask, wanted.followMask);
    add(0x03, stored.offMask, wanted.offMask);
    add(0x05, stored.rampRate, wanted.rampRate);
    add(0x06, stored.onLevel, wanted.onLevel);
    add(0x07, stored.ledBrightness, wanted.ledBrightness);
    add(0x08, stored.nonToggleMask, wanted.nonToggleMask);
    add(0x09, stored.ledMask, wanted.ledMask);
    add(0x0B, stored.onOffMask, wanted.onOffMask);
    add(0x0C, stored.sendAllLinkMask, wanted.sendAllLinkMask);
    saveAllGroupSettingsWorker(wanted.group, 0, changes, done);
}

void KeypadLincConfigWidget::saveAllGroupSettingsWorker(
    uchar group, int index, QList<unsigned short> changes, std::function<void(bool)> done)
{
    if (index >= changes.size()) {
        done(true);
        return;
    }
    const uchar code = uchar(changes.at(index) >> 8);
    const uchar value = uchar(changes.at(index) & 0xFF);
    qCDebug(lcLinkmodem) << "Updating " << int(code) << int(value);
    QPointer<KeypadLincConfigWidget> self(this);
    saveGroupSetting(group, code, value, [self, group, index, changes, done](bool ok) {
        if (!self)
            return;
        if (!ok) {
            done(false);
            return;
        }
        self->saveAllGroupSettingsWorker(group, index + 1, changes, done);
    });
}

void KeypadLincConfigWidget::saveGroupSetting(
    uchar group, uchar code, uchar value, std::function<void(bool)> done)
{
    InsteonCommand message;
    message.toAddress() = m_device ? m_device->address() : InsteonAddress();
    message.setCommand1(0x2E);
    message.setCommand2(0x00);
    message.setFlags(3, 3, true, false, false, false);
    message.setData(bytes({ char(group), char(code), char(value) }));
    send(message, 0x2E, 0x00, QByteArray(), [group, code, value, done](bool ok, const InsteonCommand&) {
        if (!ok)
            qCDebug(lcLinkmodem) << "KeypadLincConfigWidget::saveGroupSetting / failed " << int(group)
                                 << int(code) << int(value);
        done(ok);
    });
}

void KeypadLincConfigWidget::setBackLight(bool enable)
{
    InsteonCommand message;
    message.toAddress() = m_device ? m_device->address() : InsteonAddress();
    message.setCommand1(0x20);
    message.setCommand2(enable ? 0x09 : 0x08);
    message.setFlags(3, 3, false, false, false, false);
    send(message, 0x20, message.command2(), QByteArray(), [this](bool ok, const InsteonCommand&) {
        if (!ok)
            qCDebug(lcLinkmodem) << "KeypadLincConfigWidget::setBackLight / failed";
        showStatus(ok ? tr("Set backlight success.") : tr("Set backlight failed."));
    });
}

void KeypadLincConfigWidget::setKeyBeep(bool enable)
{
    InsteonCommand message;
    message.toAddress() = m_device ? m_device->address() : InsteonAddress();
    message.setCommand1(0x20);
    message.setCommand2(enable ? 0x0A : 0x0B);
    message.setFlags(3, 3, false, false, false, false);
    send(message, 0x20, message.command2(), QByteArray(), [this](bool ok, const InsteonCommand&) {
        showStatus(ok ? tr("Set key beep success.") : tr("Set key beep failed."));
    });
}
