#include "devicemanageractionwidget.h"

#include "commonui/devicemanagerproxyfilter.h"
#include "dmeditorhelpers.h"
#include "shared/action.h"
#include "shared/ccfvalue.h"
#include "shared/commandnode.h"
#include "shared/control.h"
#include "shared/controldconfig.h"
#include "shared/icontrolidsbypathcommand.h"
#include "shared/idevicemanagercommands.h"
#include "shared/listdconfig.h"
#include "shared/rangecontroldconfig.h"
#include "shared/scopedeventblocker.h"
#include "ui_devicemanageractionwidget.h"
#include "zandor/izandor6private.h"

#include "zandoractionslogging.h"
#include <QDebug>
#include <QPointer>
#include <memory>

using namespace Nortavex;

namespace
{
enum Page { ButtonPage = 0, TextPage = 1, OnOffPage = 2, RangePage = 3, CcfPage = 4, ListPage = 5 };
}

DeviceManagerActionWidget::DeviceManagerActionWidget(
    QSharedPointer<CommandNode> node, IZandor6Private* hostPrivate, QWidget* parent)
    : QWidget(parent)
    , m_node(node)
    , m_private(hostPrivate)
    , m_ui(new Ui::DeviceManagerActionWidget)
{
    m_ui->setupUi(this);
    IDeviceManagerSyncSignals* sync = m_private ? m_private->deviceManagerSyncSignals() : nullptr;
    IDeviceManagerCommands* commands = m_private ? m_private->deviceManagerCommands() : nullptr;
    if (sync && commands)
        m_ui->dmSelector->init(DeviceManagerModel::LocationBase, *sync, *commands);
    m_ui->dmSelector->filter()->setNoEmptyDevices(true);
    m_ui->dmSelector->filter()->setNoEmptyLocations(true);
    m_ui->dmSelector->filter()->setAllowableControlDTypes({ 6, 1, 2, 3, 5, 7, 4 });

    connect(m_ui->dmSelector, &DeviceManagerPickerWidget::currentChanged, this,
        &DeviceManagerActionWidget::onCurrentChanged);
    connect(m_ui->doubleSpinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
        &DeviceManagerActionWidget::onChanged);
    for (QLineEdit* edit : { m_ui->lineEdit, m_ui->lineEdit_2, m_ui->lineEdit_3 })
        connect(edit, &QLineEdit::textChanged, this, &DeviceManagerActionWidget::onChanged);
    for (QRadioButton* radio : { m_ui->radioButton, m_ui->radioButton_2, m_ui->radioButton_3,
             m_ui->radioButton_4, m_ui->radioButton_5, m_ui->radioButton_6 })
        connect(radio, &QRadioButton::toggled, this, &DeviceManagerActionWidget::onChanged);
    for (QSpinBox* spin : { m_ui->spinBox, m_ui->spinBox_2 })
        connect(
            spin, QOverload<int>::of(&QSpinBox::valueChanged), this, &DeviceManagerActionWidget::onChanged);
    connect(m_ui->comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &DeviceManagerActionWidget::onChanged);
    connect(m_ui->dmSelector, &DeviceManagerPickerWidget::currentChanged, this,
        &DeviceManagerActionWidget::onChanged);
    connect(m_ui->radioStoreById, &QRadioButton::toggled, this, &DeviceManagerActionWidget::onChanged);
    connect(m_ui->radioStoreByPath, &QRadioButton::toggled, this, &DeviceManagerActionWidget::onChanged);

    const QString target = m_node->action()->iValue1();
    if (!target.contains(QLatin1String("///"))) {
        select(target.toULongLong());
        displayCurrent();
        return;
    }
    if (!commands) {
        displayCurrent();
        return;
    }
    ControlIdsByPathCommandPtr lookup = commands->controlIdsByPath(target, QStringLiteral("FrontEnd"));
    if (!lookup)
        return;
    // The answer may come after the editor is gone.
    QPointer<DeviceManagerActionWidget> self(this);
    lookup->setControlCB([self, target](QList<quint64> ids, bool success, bool) {
        if (!self)
            return;
        if (success && !ids.isEmpty()) {
            self->select(ids.first());
            self->displayCurrent();
        } else {
            qCDebug(lcZandorActions).noquote()
                << "DeviceManagerActionWidget::DeviceManagerActionWidget / could not find path " + target;
        }
    });
    lookup->execute();
}

DeviceManagerActionWidget::~DeviceManagerActionWidget() = default;

void DeviceManagerActionWidget::select(quint64 id)
{
    m_hasRemembered = true;
    m_rememberedId = id;
    m_ui->dmSelector->setCurrentItem(DMObject::CONTROL, id);
}

QList<QObject*> DeviceManagerActionWidget::guardedWidgets() const
{
    return { m_ui->dmSelector, m_ui->doubleSpinBox, m_ui->lineEdit, m_ui->lineEdit_2, m_ui->lineEdit_3,
        m_ui->radioButton, m_ui->radioButton_2, m_ui->radioButton_3, m_ui->radioButton_4, m_ui->radioButton_5,
        m_ui->radioButton_6, m_ui->spinBox, m_ui->spinBox_2, m_ui->comboBox, m_ui->radioStoreById,
        m_ui->radioStoreByPath };
}

void DeviceManagerActionWidget::onCurrentChanged(DMObject* object)
{
    if (!object)
        return;
    m_current = qobject_cast<Control*>(object);
    if (m_current && (!m_hasRemembered || m_current->id() != m_rememberedId))
        onChanged();
    displayCurrent();
}

void DeviceManagerActionWidget::displayCurrent()
{
    ScopedEventBlocker blocker(guardedWidgets());
    if (!m_current) {
        m_ui->stackedWidget->setEnabled(false);
        m_ui->doubleSpinBox->setEnabled(false);
        return;
    }
    Action* action = m_node->action();
    const QString value = action->sValue1();
    const int operation = action->iValue2().toInt();
    m_ui->doubleSpinBox->setValue(action->iValue3().toInt() / 1000.0);
    std::unique_ptr<ControlDConfig> config(m_current->dConfigFactory());
    bool pages = true;
    bool delay = true;
    switch (m_current->dtype()) {
    case Control::EDIT:
    case Control::URL:
        m_ui->stackedWidget->setCurrentIndex(TextPage);
        m_ui->lineEdit->setText(value);
        break;
    case Control::TOGGLE:
        m_ui->stackedWidget->setCurrentIndex(OnOffPage);
        DmEditor::setChecked({ { m_ui->radioButton, operation == 1 ? value.toInt() != 0 : operation != 2 },
            { m_ui->radioButton_2, operation == 1 && value.toInt() == 0 },
            { m_ui->radioButton_3, operation == 2 } });
        break;
    case Control::BUTTON:
        m_ui->stackedWidget->setCurrentIndex(ButtonPage);
        delay = false;
        break;
    case Control::RANGE: {
        m_ui->stackedWidget->setCurrentIndex(RangePage);
        if (auto* range = dynamic_cast<RangeControlDConfig*>(config.get()))
            m_ui->spinBox->setRange(range->minimum(), range->maximum());
        m_ui->spinBox->setValue(value.toInt());
        // A node that names none of the three (a new one) shows Set, which is what it stores.
        DmEditor::setChecked({ { m_ui->radioButton_4, operation != 3 && operation != 4 },
            { m_ui->radioButton_5, operation == 3 }, { m_ui->radioButton_6, operation == 4 } });
        break;
    }
    case Control::CCF: {
        m_ui->stackedWidget->setCurrentIndex(CcfPage);
        delay = false;
        CCFValue ccf;
        ccf.deserialize(value);
        m_ui->lineEdit_2->setText(ccf.evenCCF(false));
        m_ui->lineEdit_3->setText(ccf.oddCCF(false));
        m_ui->spinBox_2->setValue(ccf.repeats());
        break;
    }
    case Control::LIST: {
        m_ui->stackedWidget->setCurrentIndex(ListPage);
        m_ui->comboBox->clear();
        int chosen = -1;
        if (auto* list = dynamic_cast<ListDConfig*>(config.get())) {
            for (const ListKeyValueDConfig& entry : list->values()) {
                m_ui->comboBox->addItem(entry.key(), entry.value());
                if (entry.value() == value)
                    chosen = m_ui->comboBox->count() - 1;
            }
        }
        if (chosen >= 0)
            m_ui->comboBox->setCurrentIndex(chosen);
        break;
    }
    default:
        pages = false;
        delay = false;
        break;
    }
    m_ui->stackedWidget->setEnabled(pages);
    m_ui->doubleSpinBox->setEnabled(delay);
    const bool byPath = action->iValue1().contains(QLatin1String("///"));
    m_ui->radioStoreById->setChecked(!byPath);
    m_ui->radioStoreByPath->setChecked(byPath);
    if (!config) {
        qCDebug(lcZandorActions) << "DeviceManagerActionWidget::displayCurrent / could not get dConfig";
    } else if (m_ui->doubleSpinBox->isEnabled() && !config->allowResetAfterXSeconds()) {
        m_ui->doubleSpinBox->setEnabled(false);
        m_ui->doubleSpinBox->setValue(0);
    }
}

void DeviceManagerActionWidget::onChanged()
{
    if (!m_current)
        return;
    QString value = QStringLiteral("0");
    int operation = 0;
    int delay = 0;
    const int seconds = int(m_ui->doubleSpinBox->value() * 1000);
    switch (m_current->dtype()) {
    case Control::EDIT:
    case Control::URL:
        operation = 1;
        value = m_ui->lineEdit->text();
        delay = seconds;
        break;
    case Control::TOGGLE:
        m_ui->doubleSpinBox->setEnabled(true);
        m_ui->stackedWidget->setEnabled(true);
        m_ui->stackedWidget->setCurrentIndex(OnOffPage);
        if (m_ui->radioButton->isChecked()) {
            operation = 1;
            value = QStringLiteral("100");
        } else if (m_ui->radioButton_2->isChecked()) {
            operation = 1;
        } else if (m_ui->radioButton_3->isChecked()) {
            operation = 2;
        }
        delay = seconds;
        break;
    case Control::BUTTON:
        operation = 1;
        value = QStringLiteral("1");
        break;
    case Control::RANGE:
        // Nothing picked yet (a new node): Set, never a command that cannot run.
        operation = m_ui->radioButton_5->isChecked() ? 3 : m_ui->radioButton_6->isChecked() ? 4 : 1;
        if (operation == 1 && !m_ui->radioButton_4->isChecked()) {
            ScopedEventBlocker blocker(guardedWidgets());
            m_ui->radioButton_4->setChecked(true);
        }
        value = QString::number(m_ui->spinBox->value());
        delay = seconds;
        break;
    case Control::CCF: {
        operation = 1;
        CCFValue ccf;
        ccf.setEvenCCF(m_ui->lineEdit_2->text());
        ccf.setOddCCF(m_ui->lineEdit_3->text());
        ccf.setRepeats(m_ui->spinBox_2->value());
        value = ccf.serialize();
        break;
    }
    case Control::LIST:
        operation = 1;
        value = m_ui->comboBox->currentIndex() >= 0 ? m_ui->comboBox->currentData().toString()
                                                    : QStringLiteral("0");
        delay = seconds;
        break;
    default:
        break;
    }
    std::unique_ptr<ControlDConfig> config(m_current->dConfigFactory());
    if (!config) {
        qCDebug(lcZandorActions) << "DeviceManagerActionWidget::onChanged / could not get dConfig";
    } else if (m_ui->doubleSpinBox->isEnabled() && !config->allowResetAfterXSeconds()) {
        m_ui->doubleSpinBox->setEnabled(false);
        m_ui->doubleSpinBox->setValue(0);
    }
    Action* action = m_node->action();
    const quint64 id = m_current->id();
    const bool byPath = !m_ui->radioStoreById->isChecked();
    action->setiValue1(DmEditor::target(*m_ui->dmSelector, id, byPath,
        "DeviceManagerActionWidget::onChanged / could not get path, using id."));
    if (byPath) {
        m_hasRemembered = true;
        m_rememberedId = id;
    }
    action->setiValue2(QString::number(operation));
    action->setsValue1(value);
    action->setiValue3(QString::number(delay));
}
