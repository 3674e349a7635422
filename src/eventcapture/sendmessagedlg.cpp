#include "sendmessagedlg.h"
#include "ui_sendmessagedlg.h"

#include "commonui/targetdialog.h"
#include "eventcapturedialog.h"
#include "shared/commandnode.h"

#include <QSignalBlocker>

SendMessageDlg::SendMessageDlg(QSharedPointer<Nortavex::CommandNode> node, QWidget* parent)
    : QWidget(parent)
    , m_node(node)
    , ui(new Ui::SendMessageDlg)
{
    ui->setupUi(this);
    loadFromAction();
    m_targetDialog = new TargetDialog(this, m_node->target());
    connect(ui->messageEdit, &QLineEdit::textChanged, this, &SendMessageDlg::onChanged);
    connect(ui->wParamEdit, &QLineEdit::textChanged, this, &SendMessageDlg::onChanged);
    connect(ui->lParamEdit, &QLineEdit::textChanged, this, &SendMessageDlg::onChanged);
    connect(ui->sendMessageRadio, &QRadioButton::toggled, this, &SendMessageDlg::onChanged);
    connect(ui->postMessageRadio, &QRadioButton::toggled, this, &SendMessageDlg::onChanged);
}

SendMessageDlg::~SendMessageDlg()
{
    // Its destruction also ends a capture that still runs.
    if (m_captureDialog)
        m_captureDialog->deleteLater();
    delete ui;
}

void SendMessageDlg::loadFromAction()
{
    const Nortavex::Action* action = m_node->action();
    for (auto pair : { qMakePair(ui->messageEdit, action->sValue1()),
             qMakePair(ui->wParamEdit, action->sValue2()), qMakePair(ui->lParamEdit, action->sValue3()) }) {
        const QSignalBlocker blocker(pair.first);
        pair.first->setText(pair.second);
    }
    const QSignalBlocker sendBlocker(ui->sendMessageRadio);
    const QSignalBlocker postBlocker(ui->postMessageRadio);
    if (action->iValue1().toInt(nullptr, 10) != 0)
        ui->postMessageRadio->setChecked(true);
    else
        ui->sendMessageRadio->setChecked(true);
}

void SendMessageDlg::onChanged()
{
    Nortavex::Action* action = m_node->action();
    action->setsValue1(ui->messageEdit->text());
    action->setsValue2(ui->wParamEdit->text());
    action->setsValue3(ui->lParamEdit->text());
    action->setiValue1(ui->sendMessageRadio->isChecked() ? QStringLiteral("0") : QStringLiteral("1"));
}

void SendMessageDlg::on_captureButton_clicked()
{
    if (!m_captureDialog)
        m_captureDialog = new EventCaptureDialog;
    if (m_captureDialog->exec() != QDialog::Accepted)
        return;
    // Only what the capture decides; the user's other settings, the session above all, stay.
    const Nortavex::Target& captured = m_captureDialog->target();
    Nortavex::Target* target = m_node->target();
    target->setName(captured.name());
    target->setClassName(captured.className());
    target->setExecutable(captured.executable());
    target->setChildName(captured.childName());
    target->setChildClassName(captured.childClassName());
    target->setMatchNum(captured.matchNum());
    target->setMatchHidden(captured.matchHidden());
    target->setTopmost(captured.topmost());
    target->setMatchBy(captured.matchBy());
    Nortavex::Action* action = m_node->action();
    action->setsValue1(QString::number(m_captureDialog->message()));
    action->setsValue2(QString::number(m_captureDialog->wparam()));
    action->setsValue3(QString::number(m_captureDialog->lparam()));
    loadFromAction();
}

void SendMessageDlg::on_targetButton_clicked()
{
    m_targetDialog->show();
}
