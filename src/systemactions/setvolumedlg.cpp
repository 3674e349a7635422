#include "setvolumedlg.h"
#include "ui_setvolumedlg.h"

#include "shared/action.h"
#include "shared/commandnode.h"
#include "shared/scopedeventblocker.h"

#include "systemactionslogging.h"
#include <QDebug>

SetVolumeDlg::SetVolumeDlg(
    AudioDeviceList devices, QSharedPointer<Nortavex::CommandNode> node, QWidget* parent)
    : QWidget(parent)
    , m_node(node)
    , ui(new Ui::SetVolumeDlg)
{
    ui->setupUi(this);
    m_model.load(devices);
    ui->devices->setModel(&m_model);
    ui->groupBox->setEnabled(false);
    ui->parameter->setEnabled(false);
    connect(ui->devices, &TreeviewEx::nodeSelected, this, &SetVolumeDlg::onNodeSelected);

    Nortavex::Action* action = m_node->action();
    const int code = action->iValue1().toInt(nullptr, 10);
    const QString deviceId = action->sValue1();
    ui->parameter->setValue(action->iValue2().toInt(nullptr, 10));
    if (!deviceId.isEmpty()) {
        const bool defaults = code >= 7 && code <= 9;
        const QString key = defaults ? deviceId : AudioControlItem::key(deviceId, action->sValue2());
        QModelIndex item = find(key, QModelIndex());
        if (!item.isValid()) {
            qCDebug(lcSystemActions) << "SetVolumeDlg::SetVolumeDlg / could not find item.";
            const bool mute = code >= 3 && code <= 5;
            m_model.add(action->sValue3(), action->sValue1(), action->sValue2(),
                mute ? AudioControlItem::Mute : AudioControlItem::Level);
            item = find(key, QModelIndex());
        }
        if (item.isValid()) {
            ui->devices->setCurrentIndex(item);
            ui->devices->expand(item);
            ui->devices->scrollTo(item);
            onNodeSelected(item, QModelIndex());
        }
    }
    checkStoredCode();
    for (QRadioButton* button : buttons())
        connect(button, &QRadioButton::toggled, this, &SetVolumeDlg::onChanged);
    connect(ui->parameter, QOverload<int>::of(&QSpinBox::valueChanged), this, &SetVolumeDlg::onChanged);
}

SetVolumeDlg::~SetVolumeDlg()
{
    delete ui;
}

QList<QRadioButton*> SetVolumeDlg::buttons() const
{
    return { ui->increaseVolume, ui->decreaseVolume, ui->mute, ui->unmute, ui->toggleMute, ui->setVolume,
        ui->setDefault, ui->setComDefault, ui->setMultiMediaDefault };
}

QModelIndex SetVolumeDlg::find(const QString& key, const QModelIndex& parent) const
{
    for (int row = 0; row < m_model.rowCount(parent); ++row) {
        const QModelIndex index = m_model.index(row, 0, parent);
        if (m_model.data(index, Qt::UserRole).toString() == key)
            return index;
        const QModelIndex inner = find(key, index);
        if (inner.isValid())
            return inner;
    }
    return QModelIndex();
}

void SetVolumeDlg::checkStoredCode()
{
    const QList<QRadioButton*> all = buttons();
    QList<QObject*> objects;
    for (QRadioButton* button : all)
        objects << button;
    Nortavex::ScopedEventBlocker blocker(objects);
    const int code = m_node->action()->iValue1().toInt(nullptr, 10);
    if (code >= 1 && code <= 9)
        all.at(code - 1)->setChecked(true);
}

void SetVolumeDlg::enableGroups(bool level, bool mute, bool defaults)
{
    for (QRadioButton* b : { ui->setVolume, ui->increaseVolume, ui->decreaseVolume })
        b->setEnabled(level);
    for (QRadioButton* b : { ui->mute, ui->unmute, ui->toggleMute })
        b->setEnabled(mute);
    for (QRadioButton* b : { ui->setDefault, ui->setComDefault, ui->setMultiMediaDefault })
        b->setEnabled(defaults);
}

void SetVolumeDlg::onNodeSelected(QModelIndex current, QModelIndex previous)
{
    Q_UNUSED(previous)
    if (!current.isValid()) {
        ui->groupBox->setEnabled(false);
        return;
    }
    Nortavex::Action* action = m_node->action();
    const int code = action->iValue1().toInt(nullptr, 10);
    QObject* object = static_cast<QObject*>(current.internalPointer());
    if (auto* device = qobject_cast<AudioDeviceItem*>(object)) {
        if (code < 7 || code > 9)
            action->setiValue1(QStringLiteral("7"));
        action->setsValue1(device->id);
        action->setsValue2(QString());
        action->setsValue3(device->name);
        ui->groupBox->setEnabled(true);
        ui->parameter->setEnabled(false);
        enableGroups(false, false, true);
    } else if (auto* control = qobject_cast<AudioControlItem*>(object)) {
        action->setsValue1(control->devId);
        action->setsValue2(control->id);
        action->setsValue3(control->name);
        ui->groupBox->setEnabled(true);
        ui->parameter->setEnabled(true);
        if (control->type == AudioControlItem::Level) {
            if (code != 1 && code != 2 && code != 6)
                action->setiValue1(QStringLiteral("6"));
            enableGroups(true, false, false);
        } else if (control->type == AudioControlItem::Mute) {
            if (code < 3 || code > 5)
                action->setiValue1(QStringLiteral("3"));
            ui->parameter->setEnabled(false);
            enableGroups(false, true, false);
        } else {
            return;
        }
    } else {
        ui->groupBox->setEnabled(false);
        ui->parameter->setEnabled(false);
        return;
    }
    checkStoredCode();
    onChanged();
}

void SetVolumeDlg::onChanged()
{
    const QList<QRadioButton*> all = buttons();
    int code = 0;
    for (int i = 0; i < all.size() && !code; ++i)
        if (all.at(i)->isChecked())
            code = i + 1;
    if (!code) {
        qCDebug(lcSystemActions) << "SetVolumeDlg::onChanged / nothing checked.";
        return;
    }
    m_node->action()->setiValue1(QString::number(code));
    m_node->action()->setiValue2(QString::number(ui->parameter->value()));
}
