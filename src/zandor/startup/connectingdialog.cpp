#include "connectingdialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

ConnectingDialog::ConnectingDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ConnectingDialog"));
    setWindowTitle(tr("Server Connection"));
    resize(400, 300);

    auto* outer = new QVBoxLayout(this);
    auto* row = new QHBoxLayout();
    auto* logo = new QLabel(this);
    logo->setFixedSize(128, 128);
    logo->setPixmap(QPixmap(QStringLiteral(":/formIcons/icons/zandor128.png")));
    row->addWidget(logo);
    m_message = new QLabel(tr("Connecting..."), this);
    m_message->setObjectName(QStringLiteral("label"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    row->addWidget(m_message, 1);
    outer->addLayout(row);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    outer->addWidget(line);
    m_button = new QPushButton(tr("Cancel"), this);
    m_button->setObjectName(QStringLiteral("pushButton"));
    outer->addWidget(m_button);
    QMetaObject::connectSlotsByName(this);

    m_graceTimer.setSingleShot(true);
    m_graceTimer.setInterval(graceMs);
    connect(&m_graceTimer, &QTimer::timeout, this, &ConnectingDialog::connectionTimerTimeout);
}

QString ConnectingDialog::message() const
{
    return m_message->text();
}

QString ConnectingDialog::buttonText() const
{
    return m_button->text();
}

void ConnectingDialog::connected()
{
    m_connected = true;
    m_graceTimer.stop();
    hide();
}

void ConnectingDialog::connectionFailed(QString reason)
{
    m_connected = false;
    show();
    m_message->setText(reason);
    m_button->setText(tr("OK"));
}

void ConnectingDialog::connectionLost()
{
    m_connected = false;
    m_graceTimer.start();
    m_message->setText(tr("Temporarily lost connection to server. Attempting reconnect..."));
}

void ConnectingDialog::connectingStarted()
{
    m_graceTimer.start();
}

void ConnectingDialog::mainWindowVisibleChanged(bool visible)
{
    m_mainWindowVisible = visible;
    if (visible && !m_connected) {
        if (!m_graceTimer.isActive())
            show();
        return;
    }
    hide();
}

void ConnectingDialog::connectionTimerTimeout()
{
    if (m_mainWindowVisible)
        show();
}

void ConnectingDialog::on_pushButton_clicked()
{
    emit exitZandor();
}
