#include "sendmessagedlg.h"

#include "commonui/targetdialog.h"
#include "eventcapturedialog.h"
#include "shared/commandnode.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

SendMessageDlg::SendMessageDlg(QSharedPointer<Nortavex::CommandNode> node, QWidget* parent)
    : QWidget(parent)
    , m_node(node)
{
    setObjectName(QStringLiteral("SendMessageDlg"));
    resize(400, 300);
    setWindowTitle(tr("Form"));
    auto* form = new QFormLayout(this);
    form->setObjectName(QStringLiteral("formLayout"));
    auto addEdit = [this, form](const char* labelName, const QString& text, const char* editName) {
        auto* label = new QLabel(text, this);
        label->setObjectName(QLatin1String(labelName));
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(editName));
        form->addRow(label, edit);
        return edit;
    };
    m_messageEdit = addEdit("label", tr("Message Id"), "messageEdit");
    m_wParamEdit = addEdit("label_2", tr("WParam"), "wParamEdit");
    m_lParamEdit = addEdit("label_3", tr("LParam"), "lParamEdit");
    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("groupBox"));
    auto* delivery = new QVBoxLayout(group);
    delivery->setObjectName(QStringLiteral("verticalLayout"));
    m_sendMessageRadio = new QRadioButton(tr("SendMessage"), group);
    m_sendMessageRadio->setObjectName(QStringLiteral("sendMessageRadio"));
    m_postMessageRadio = new QRadioButton(tr("PostMessage"), group);
    m_postMessageRadio->setObjectName(QStringLiteral("postMessageRadio"));
    delivery->addWidget(m_sendMessageRadio);
    delivery->addWidget(m_postMessageRadio);
    form->addRow(QString(), group);
    auto* captureButton = new QPushButton(tr("Capture..."), this);
    captureButton->setObjectName(QStringLiteral("captureButton"));
    form->addRow(captureButton);
    auto* targetButton = new QPushButton(tr("Target..."), this);
    targetButton->setObjectName(QStringLiteral("targetButton"));
    form->addRow(targetButton);
    QMetaObject::connectSlotsByName(this);

    loadFromAction();
    m_targetDialog = new TargetDialog(this, m_node->target());
    connect(m_messageEdit, &QLineEdit::textChanged, this, &SendMessageDlg::onChanged);
    connect(m_wParamEdit, &QLineEdit::textChanged, this, &SendMessageDlg::onChanged);
    connect(m_lParamEdit, &QLineEdit::textChanged, this, &SendMessageDlg::onChanged);
    connect(m_sendMessageRadio, &QRadioButton::toggled, this, &SendMessageDlg::onChanged);
    connect(m_postMessageRadio, &QRadioButton::toggled, this, &SendMessageDlg::onChanged);
}

SendMessageDlg::~SendMessageDlg()
{
    // Its destruction also ends a capture that still runs.
    if (m_captureDialog)
        m_captureDialog->deleteLater();
}

void SendMessageDlg::loadFromAction()
{
    const Nortavex::Action* action = m_node->action();
    for (auto pair : { qMakePair(m_messageEdit, action->sValue1()),
             qMakePair(m_wParamEdit, action->sValue2()), qMakePair(m_lParamEdit, action->sValue3()) }) {
        const QSignalBlocker blocker(pair.first);
        pair.first->setText(pair.second);
    }
    const QSignalBlocker sendBlocker(m_sendMessageRadio);
    const QSignalBlocker postBlocker(m_postMessageRadio);
    if (action->iValue1().toInt(nullptr, 10) != 0)
        m_postMessageRadio->setChecked(true);
    else
        m_sendMessageRadio->setChecked(true);
}

void SendMessageDlg::onChanged()
{
    Nortavex::Action* action = m_node->action();
    action->setsValue1(m_messageEdit->text());
    action->setsValue2(m_wParamEdit->text());
    action->setsValue3(m_lParamEdit->text());
    action->setiValue1(m_sendMessageRadio->isChecked() ? QStringLiteral("0") : QStringLiteral("1"));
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
