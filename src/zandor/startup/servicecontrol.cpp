#include "servicecontrol.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include "zandorlogging.h"

namespace
{
// pkexec's own exit codes: the user dismissed or failed the consent prompt, or was not allowed.
// Every other code is the service program's, whose failures the poll shows.
constexpr int consentDismissed = 126;
constexpr int consentFailed = 127;
} // namespace

ServiceControl::ServiceControl(QWidget* parent)
    : QDialog(parent)
    , m_controller(QStringLiteral("Nortavex Zandor 6"))
{
    setWindowTitle(tr("Zandor Service Settings"));
    resize(400, 300);

    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(tr("Zandor can be run as a service. To make any changes to the service you must "
                                "have administrative privileges. "),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    m_installServiceButton = new QPushButton(tr("Install Zandor as Service"), this);
    m_installServiceButton->setObjectName(QStringLiteral("installServiceButton"));
    layout->addWidget(m_installServiceButton);

    m_runServiceButton = new QPushButton(tr("Start Zandor Service"), this);
    m_runServiceButton->setObjectName(QStringLiteral("runServiceButton"));
    layout->addWidget(m_runServiceButton);

    auto* hint = new QLabel(tr("Once you start Zandor as a service you can connect to it through the \"Local "
                               "Network\" tab of the start up dialog."),
        this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    layout->addStretch();

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto* row = new QHBoxLayout();
    row->addStretch();
    m_closeButton = new QPushButton(tr("Close"), this);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    row->addWidget(m_closeButton);
    layout->addLayout(row);

    QMetaObject::connectSlotsByName(this);

    onUpdate();
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(1000);
    connect(m_pollTimer, &QTimer::timeout, this, &ServiceControl::onUpdate);
    m_pollTimer->start();
}

ServiceControl::~ServiceControl() = default;

QString ServiceControl::programPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Zandor6Service");
}

void ServiceControl::on_closeButton_clicked()
{
    close();
}

void ServiceControl::onUpdate()
{
    const bool installed = m_controller.isInstalled();
    m_installServiceButton->setText(installed ? tr("Uninstall Service") : tr("Install Service"));
    m_runServiceButton->setEnabled(installed);
    const bool running = m_controller.isRunning();
    m_runServiceButton->setText(running ? tr("Stop service") : tr("Start service"));
}

void ServiceControl::on_installServiceButton_clicked()
{
    if (m_controller.isInstalled()) {
        startElevated(QStringLiteral("-u"), tr("Service Failed to uninstall"),
            tr("The service failed to uninstall. \nMost likely you do not have administrative privileges. "
               "Try to run Zandor as administrator. This can be done by right clicking and selecting run as "
               "administrator."));
    } else {
        startElevated(QStringLiteral("-i"), tr("Service Failed to install"),
            tr("The service failed to install (%1). \nMost likely you do not have administrative privileges. "
               "Try to run Zandor as administrator. This can be done by right clicking and selecting run as "
               "administrator.")
                .arg(programPath()));
    }
    // The buttons follow with the next poll, once the service program has done its work.
    repaint();
}

void ServiceControl::on_runServiceButton_clicked()
{
    if (m_controller.isRunning()) {
        startElevated(QStringLiteral("-t"), tr("Service Failed to stop"),
            tr("The service failed to stop.\nMost likely you do not have administrative privileges. Run "
               "Zandor as administrator to fix this."));
    } else {
        startElevated(QStringLiteral("-s"), tr("Service Failed to start"),
            tr("The service failed to start.\nMost likely you do not have administrative privileges. Run "
               "Zandor as administrator to fix this."));
    }
    repaint();
}

void ServiceControl::startElevated(
    const QString& option, const QString& failureTitle, const QString& failureText)
{
    // The prompt and the service program may outlive this dialog: the process belongs to the
    // application and goes when it has finished, and only a dialog that still exists reports.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setWorkingDirectory(QCoreApplication::applicationDirPath());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QPointer<ServiceControl> self(this);
    auto reported = std::make_shared<bool>(false);
    auto fail = [self, reported, failureTitle, failureText]() {
        if (*reported)
            return;
        *reported = true;
        if (self)
            self->showFailure(failureTitle, failureText);
    };
    connect(process, &QProcess::errorOccurred, process, [process, fail](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        qCDebug(lcFrontEnd) << "ServiceControl::startElevated / pkexec could not be started";
        fail();
        process->deleteLater();
    });
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
        [process, fail, option](int exitCode, QProcess::ExitStatus status) {
            if (status == QProcess::NormalExit
                && (exitCode == consentDismissed || exitCode == consentFailed)) {
                qCDebug(lcFrontEnd) << "ServiceControl::startElevated / the elevated start was refused for" << option;
                fail();
            }
            process->deleteLater();
        });
    process->start(QStringLiteral("pkexec"), { programPath(), option });
    // Nothing to say to it: without a graphical consent agent pkexec must not wait for a terminal.
    process->closeWriteChannel();
}

void ServiceControl::showFailure(const QString& title, const QString& text)
{
    // Window-modal without a nested event loop: the prompt's answer arrives from a process signal,
    // and the poll goes on behind the box.
    auto* box = new QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
