#include "devicemanagerconditionalwidget.h"

#include "commonui/devicemanagerproxyfilter.h"
#include "dmeditorhelpers.h"
#include "shared/action.h"
#include "shared/conditionalnode.h"
#include "shared/control.h"
#include "shared/icontrolidsbypathcommand.h"
#include "shared/idevicemanagercommands.h"
#include "shared/scopedeventblocker.h"
#include "ui_devicemanagerconditionalwidget.h"
#include "zandor/izandor6private.h"

#include "zandoractionslogging.h"
#include <QDebug>
#include <QPointer>

using namespace Nortavex;

namespace
{
enum Page { TextPage = 0, NumberPage = 1 };
}

DeviceManagerConditionalWidget::DeviceManagerConditionalWidget(
    QSharedPointer<ConditionalNode> node, IZandor6Private* hostPrivate, QWidget* parent)
    : QWidget(parent)
    , m_private(hostPrivate)
    , m_node(node)
    , m_ui(new Ui::DeviceManagerConditionalWidget)
{
    m_ui->setupUi(this);
    IDeviceManagerSyncSignals* sync = m_private ? m_private->deviceManagerSyncSignals() : nullptr;
    IDeviceManagerCommands* commands = m_private ? m_private->deviceManagerCommands() : nullptr;
    if (sync && commands)
        m_ui->dmSelector->init(DeviceManagerModel::LocationBase, *sync, *commands);
    // CCF codes are never offered to a condition.
    m_ui->dmSelector->filter()->setAllowableControlDTypes({ 1, 0, 2, 3, 5, 7, 4 });
    m_ui->dmSelector->filter()->setNoEmptyDevices(true);
    m_ui->dmSelector->filter()->setNoEmptyLocations(true);

    for (QRadioButton* radio : { m_ui->intMatchesRadio, m_ui->intNotMatchesRadio, m_ui->intSmallerRadio,
             m_ui->intLargerRadio, m_ui->intAnythingRadio, m_ui->stringMatchesRadio,
             m_ui->stringNotMatchesRadio, m_ui->stringAnythingRadio })
        connect(radio, &QRadioButton::toggled, this, &DeviceManagerConditionalWidget::onChanged);
    for (QCheckBox* box : { m_ui->statusUnknownCheckbox, m_ui->statusOkCheckbox, m_ui->statusErrorCheckbox })
        connect(box, &QCheckBox::toggled, this, &DeviceManagerConditionalWidget::onChanged);
    connect(m_ui->radioStoreById, &QRadioButton::toggled, this, &DeviceManagerConditionalWidget::onChanged);
    connect(m_ui->radioStoreByPath, &QRadioButton::toggled, this, &DeviceManagerConditionalWidget::onChanged);
    connect(m_ui->intValue, QOverload<int>::of(&QSpinBox::valueChanged), this,
        &DeviceManagerConditionalWidget::onChanged);
    connect(m_ui->stringValue, &QLineEdit::textChanged, this, &DeviceManagerConditionalWidget::onChanged);

    const QString target = m_node->action()->iValue1();
    if (!target.contains(QLatin1String("///"))) {
        selectAndFollow(target.toULongLong());
        redisplay();
        return;
    }
    ControlIdsByPathCommandPtr lookup = commands
        ? commands->controlIdsByPath(target, QStringLiteral("FrontEnd"))
        : ControlIdsByPathCommandPtr();
    if (!lookup) {
        redisplay();
        return;
    }
    QPointer<DeviceManagerConditionalWidget> self(this);
    lookup->setControlCB([self, target](QList<quint64> ids, bool success, bool) {
        if (!self)
            return;
        if (success && !ids.isEmpty()) {
            self->selectAndFollow(ids.first());
            self->redisplay();
            return;
        }
        qCDebug(lcZandorActions).noquote()
            << "DeviceManagerConditionalWidget::DeviceManagerConditionalWidget / could not find path "
                + target;
        // The stored path is broken: follow the user's picks so that it can be replaced.
        self->selectAndFollow(0);
    });
    lookup->execute();
    redisplay();
}

DeviceManagerConditionalWidget::~DeviceManagerConditionalWidget() = default;

void DeviceManagerConditionalWidget::selectAndFollow(quint64 id)
{
    if (id != 0) {
        m_hasRemembered = true;
        m_rememberedId = id;
        m_ui->dmSelector->setCurrentItem(DMObject::CONTROL, id);
    }
    if (!m_following) {
        // Connected after the initial selection was asked for, so that opening writes nothing.
        m_following = true;
        connect(m_ui->dmSelector, &DeviceManagerPickerWidget::currentChanged, this,
            &DeviceManagerConditionalWidget::onCurrentChanged);
    }
}

void DeviceManagerConditionalWidget::onCurrentChanged(DMObject* object)
{
    if (!object)
        return;
    m_current = qobject_cast<Control*>(object);
    if (m_current && (!m_hasRemembered || m_current->id() != m_rememberedId))
        onChanged();
    redisplay();
}

void DeviceManagerConditionalWidget::redisplay()
{
    const QList<QWidget*> children = findChildren<QWidget*>();
    QList<QObject*> objects;
    for (QWidget* child : children)
        objects << child;
    ScopedEventBlocker blocker(objects);
    displayCurrent();
}

void DeviceManagerConditionalWidget::displayCurrent()
{
    ScopedEventBlocker blocker({ m_ui->dmSelector, m_ui->statusUnknownCheckbox, m_ui->statusOkCheckbox,
        m_ui->statusErrorCheckbox, m_ui->stringMatchesRadio, m_ui->stringNotMatchesRadio,
        m_ui->stringAnythingRadio, m_ui->intMatchesRadio, m_ui->intNotMatchesRadio, m_ui->intSmallerRadio,
        m_ui->intLargerRadio, m_ui->intAnythingRadio, m_ui->radioStoreById, m_ui->radioStoreByPath,
        m_ui->intValue, m_ui->stringValue });
    if (!m_current) {
        m_ui->groupBox_2->hide();
        m_ui->stackedWidget->hide();
        return;
    }
    m_ui->groupBox_2->show();
    m_ui->stackedWidget->show();
    Action* action = m_node->action();
    int mask = action->iValue3().toInt();
    if (mask == 0)
        mask = 2;
    m_ui->statusUnknownCheckbox->setChecked(mask & 1);
    m_ui->statusOkCheckbox->setChecked(mask & 2);
    m_ui->statusErrorCheckbox->setChecked(mask & 4);
    int code = action->iValue2().toInt();
    if (code == 0)
        code = 10;
    if (m_current->dtype() == Control::BUTTON || m_current->dtype() == Control::RANGE) {
        m_ui->stackedWidget->setCurrentIndex(NumberPage);
        DmEditor::setChecked({ { m_ui->intMatchesRadio, code == 3 }, { m_ui->intNotMatchesRadio, code == 4 },
            { m_ui->intLargerRadio, code == 5 }, { m_ui->intSmallerRadio, code == 6 },
            { m_ui->intAnythingRadio, code == 10 } });
        m_ui->intValue->setValue(action->sValue1().toInt());
    } else {
        m_ui->stackedWidget->setCurrentIndex(TextPage);
        DmEditor::setChecked({ { m_ui->stringMatchesRadio, code == 1 },
            { m_ui->stringNotMatchesRadio, code == 2 }, { m_ui->stringAnythingRadio, code == 10 } });
        m_ui->stringValue->setText(action->sValue1());
    }
    const bool byPath = action->iValue1().contains(QLatin1String("///"));
    m_ui->radioStoreById->setChecked(!byPath);
    m_ui->radioStoreByPath->setChecked(byPath);
}

void DeviceManagerConditionalWidget::onChanged()
{
    if (!m_current)
        return;
    Action* action = m_node->action();
    const quint64 id = m_current->id();
    const bool byPath = !m_ui->radioStoreById->isChecked();
    action->setiValue1(DmEditor::target(*m_ui->dmSelector, id, byPath,
        "DeviceManagerConditionalWidget::onChanged / could not get path, using id."));
    if (byPath) {
        m_hasRemembered = true;
        m_rememberedId = id;
    }
    int mask = (m_ui->statusUnknownCheckbox->isChecked() ? 1 : 0)
        | (m_ui->statusOkCheckbox->isChecked() ? 2 : 0) | (m_ui->statusErrorCheckbox->isChecked() ? 4 : 0);
    if (mask == 0)
        mask = 2;
    action->setiValue3(QString::number(mask));
    if (m_ui->stackedWidget->currentIndex() == NumberPage) {
        const int code = m_ui->intMatchesRadio->isChecked() ? 3
            : m_ui->intNotMatchesRadio->isChecked()         ? 4
            : m_ui->intLargerRadio->isChecked()             ? 5
            : m_ui->intSmallerRadio->isChecked()            ? 6
            : m_ui->intAnythingRadio->isChecked()           ? 10
                                                            : 0;
        action->setsValue1(QString::number(m_ui->intValue->value()));
        action->setiValue2(QString::number(code));
    } else {
        const int code = m_ui->stringMatchesRadio->isChecked() ? 1
            : m_ui->stringNotMatchesRadio->isChecked()         ? 2
            : m_ui->stringAnythingRadio->isChecked()           ? 10
                                                               : 0;
        action->setsValue1(m_ui->stringValue->text());
        action->setiValue2(QString::number(code));
    }
}
