#include "controleditwidget.h"

#include "commonui/devicemanagerpickerwidget.h"
#include "commonui/devicemanagerproxyfilter.h"
#include "irbase/iccflearner.h"
#include "irbase/irdialog.h"
#include "ui_controleditwidget.h"
#include "zandor/izandor6.h"
#include "zandor/izandor6private.h"
#include "zandor/izandordevice.h"

#include "irremoteslogging.h"
#include <QDebug>
#include <QInputDialog>
#include <QMessageBox>

using namespace Nortavex;

namespace
{
constexpr quint64 ZirDeviceId = 123;
constexpr quint64 UirtDeviceId = 75;
} // namespace

ControlEditWidget::ControlEditWidget(IZandor6* host, Control* control, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_control(control)
    , m_ui(new Ui::ControlEditWidget)
{
    m_ui->setupUi(this);
    if (host)
        m_privateHost
            = static_cast<IZandor6Private*>(host->queryInterface(IZandor6Private::interfaceId, nullptr));

    if (m_control) {
        // A config that does not read leaves the value empty; the user then types new codes.
        m_value.deserialize(m_control->dconfig());
        bool ok = false;
        const quint64 output = m_control->internalId().toULongLong(&ok);
        m_outputId = ok ? output : 0;
    }
    m_ui->evenEdit->setText(m_value.evenCCF(true));
    m_ui->evenEdit->setCursorPosition(0);
    m_ui->oddEdit->setText(m_value.oddCCF(true));
    m_ui->oddEdit->setCursorPosition(0);
    m_ui->repeats->setValue(m_value.repeats());

    IDeviceManagerSyncSignals* sync = m_privateHost ? m_privateHost->deviceManagerSyncSignals() : nullptr;
    IDeviceManagerCommands* commands = m_privateHost ? m_privateHost->deviceManagerCommands() : nullptr;
    if (sync && commands) {
        m_ui->picker->init(DeviceManagerModel::LocationBase, *sync, *commands);
        m_ui->picker->filter()->setNoEmptyDevices(true);
        m_ui->picker->filter()->setNoEmptyLocations(true);
        m_ui->picker->filter()->setAllowableControlDTypes({ Control::CCF });
        m_ui->picker->setCurrentItem(DMObject::CONTROL, m_outputId);
    } else {
        qCDebug(lcIrRemotes)
            << "ControlEditWidget::ControlEditWidget / no device manager to pick an output from";
    }
    connect(
        m_ui->picker, &DeviceManagerPickerWidget::currentChanged, this, &ControlEditWidget::onCurrentChanged);
}

ControlEditWidget::~ControlEditWidget()
{
    delete m_ui;
    if (m_privateHost)
        m_privateHost->deref();
}

void ControlEditWidget::onCurrentChanged(DMObject* item)
{
    if (item && item->type() == DMObject::CONTROL)
        m_outputId = item->id();
}

void ControlEditWidget::onEvenCCFLearned(QString ccf)
{
    m_ui->evenEdit->setText(ccf);
    m_ui->evenEdit->setCursorPosition(0);
}

void ControlEditWidget::onOddCCFLearned(QString ccf)
{
    m_ui->oddEdit->setText(ccf);
    m_ui->oddEdit->setCursorPosition(0);
}

void ControlEditWidget::on_applyButton_clicked()
{
    if (!m_control) {
        qCDebug(lcIrRemotes) << "ControlEditWidget::on_applyButton_clicked / no control to store into";
        return;
    }
    m_value.setEvenCCF(m_ui->evenEdit->text());
    m_value.setOddCCF(m_ui->oddEdit->text());
    m_value.setRepeats(m_ui->repeats->value());
    m_control->setDconfig(m_value.serialize());
    m_control->setInternalId(QString::number(m_outputId));
    emit controlChanged(ControlPtr(new Control(*m_control)), QStringLiteral("UI"));
}

void ControlEditWidget::on_learnEvenButton_clicked()
{
    learn(m_privateHost ? m_privateHost->ccfLearnerDevices() : QList<QSharedPointer<IZandorDevice>>(),
        m_ui->evenEdit, &ControlEditWidget::onEvenCCFLearned);
}

void ControlEditWidget::on_learnOdd_clicked()
{
    // The odd code is learned with the ZIR or the USB-UIRT, whichever the host has loaded.
    QList<QSharedPointer<IZandorDevice>> candidates;
    for (quint64 id : { ZirDeviceId, UirtDeviceId }) {
        if (QSharedPointer<IZandorDevice> device = m_privateHost ? m_privateHost->device(id) : nullptr)
            candidates << device;
    }
    learn(candidates, m_ui->oddEdit, &ControlEditWidget::onOddCCFLearned);
}

void ControlEditWidget::learn(const QList<QSharedPointer<IZandorDevice>>& candidates, QLineEdit* edit,
    void (ControlEditWidget::*learned)(QString))
{
    if (candidates.isEmpty()) {
        noLearner();
        return;
    }
    QSharedPointer<IZandorDevice> device = candidates.first();
    if (candidates.size() > 1) {
        QStringList names;
        for (const auto& candidate : candidates)
            names << candidate->name();
        bool ok = false;
        const QString chosen
            = QInputDialog::getItem(this, tr("Pick IR input"), tr("IR input"), names, 0, false, &ok);
        if (!ok)
            return;
        device.reset();
        for (const auto& candidate : candidates) {
            if (candidate->name() == chosen) {
                device = candidate;
                break;
            }
        }
        if (!device)
            return;
    }
    ICCFLearner* learner = device->getCCFLearner(this);
    if (!learner) {
        // The ZIR gives none until its link to the back end is made.
        noLearner();
        return;
    }
    learner->setWindowModality(Qt::WindowModal);
    learner->setWindowFlags(learner->windowFlags() | Qt::Window);
    connect(learner, &ICCFLearner::accepted, this, learned);
    learner->show();
    learner->setCCF(edit->text());
    learner->startLearn();
}

void ControlEditWidget::noLearner()
{
    QMessageBox::warning(this, tr("No IR learning plugin available"),
        tr("Please enable a IR learning plugin. For example the ZIR-1 can do this."), QMessageBox::Ok);
}

void ControlEditWidget::on_pushButton_clicked()
{
    openBench(m_ui->evenEdit, &ControlEditWidget::onEvenCCFLearned);
}

void ControlEditWidget::on_pushButton_2_clicked()
{
    openBench(m_ui->oddEdit, &ControlEditWidget::onOddCCFLearned);
}

void ControlEditWidget::openBench(QLineEdit* edit, void (ControlEditWidget::*accepted)(QString))
{
    auto bench = new IrDialog(m_host, this);
    bench->setWindowModality(Qt::WindowModal);
    bench->setAttribute(Qt::WA_DeleteOnClose);
    connect(bench, &IrDialog::ccfAccepted, this, accepted);
    bench->setCCF(edit->text());
    bench->show();
    bench->decodeAttempt();
}
