#include "actionclickeddlg.h"

#include "commonui/targetdialog.h"
#include "shared/commandnode.h"

#include "ui_actionclickeddlg.h"

ActionClickedDlg::ActionClickedDlg(
    QWidget* parent, QSharedPointer<Nortavex::CommandNode> node, IZandor6* host)
    : QFrame(parent)
    , m_node(node)
    , m_host(host)
    , m_ui(new Ui::ActionClickedDlg)
{
    m_ui->setupUi(this);
    m_targetDialog = new TargetDialog(this, m_node->target());
    connect(m_targetDialog, &TargetDialog::dialogDone, this, &ActionClickedDlg::targetDone);
}

ActionClickedDlg::~ActionClickedDlg() = default;

void ActionClickedDlg::on_pushButton_2_clicked()
{
    m_targetDialog->show();
}

void ActionClickedDlg::targetDone(bool ok)
{
    Q_UNUSED(ok)
}
