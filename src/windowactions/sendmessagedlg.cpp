#include "sendmessagedlg.h"

#include "commonui/targetdialog.h"
#include "shared/action.h"
#include "shared/commandnode.h"

#include "ui_sendmessagedlg.h"

SendMessagedlg::SendMessagedlg(
    QWidget* parent, QSharedPointer<Nortavex::CommandNode> node, IZandor6* host, bool legacy)
    : QWidget(parent)
    , m_node(node)
    , m_host(host)
    , m_legacy(legacy)
    , m_ui(new Ui::SendMessagedlg)
{
    m_ui->setupUi(this);
    m_targetDialog = new TargetDialog(this, m_node->target());
    QLineEdit* const edits[] = { m_ui->lineEdit_1, m_ui->lineEdit_2, m_ui->lineEdit_3 };

    const Nortavex::Action* action = m_node->action();
    if (m_legacy) {
        const QStringList parts = action->sValue1().split(QLatin1Char('\t'));
        if (parts.size() >= 3)
            for (int i = 0; i < 3; ++i)
                edits[i]->setText(parts.at(i));
    } else {
        edits[0]->setText(action->iValue1());
        edits[1]->setText(action->iValue2());
        edits[2]->setText(action->iValue3());
    }
    m_ui->checkBox->setChecked(
        action->bValue2() == QLatin1String("1") || action->bValue2() == QLatin1String("TRUE"));
    for (QLineEdit* edit : edits)
        connect(edit, &QLineEdit::textChanged, this, &SendMessagedlg::onChanged);
    connect(m_ui->checkBox, &QCheckBox::toggled, this, &SendMessagedlg::onChanged);
}

SendMessagedlg::~SendMessagedlg() = default;

void SendMessagedlg::onChanged()
{
    Nortavex::Action* action = m_node->action();
    if (m_legacy) {
        action->setsValue1(m_ui->lineEdit_1->text() + QLatin1Char('\t') + m_ui->lineEdit_2->text()
            + QLatin1Char('\t') + m_ui->lineEdit_3->text());
    } else {
        action->setiValue1(m_ui->lineEdit_1->text());
        action->setiValue2(m_ui->lineEdit_2->text());
        action->setiValue3(m_ui->lineEdit_3->text());
    }
    action->setbValue2(m_ui->checkBox->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void SendMessagedlg::on_pushButton_clicked()
{
    m_targetDialog->show();
}
