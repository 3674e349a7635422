#include "actionclickeddlg.h"

#include "commonui/targetdialog.h"
#include "shared/commandnode.h"

#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

ActionClickedDlg::ActionClickedDlg(
    QWidget* parent, QSharedPointer<Nortavex::CommandNode> node, IZandor6* host)
    : QFrame(parent)
    , m_node(node)
    , m_host(host)
{
    setObjectName(QStringLiteral("ActionClickedDlg"));
    setWindowTitle(tr("Frame"));
    resize(400, 300);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto* button = new QPushButton(tr("Target..."), this);
    button->setObjectName(QStringLiteral("pushButton_2"));
    layout->addWidget(button);
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_targetDialog = new TargetDialog(this, m_node->target());
    connect(button, &QPushButton::clicked, this, &ActionClickedDlg::on_pushButton_2_clicked);
    connect(m_targetDialog, &TargetDialog::dialogDone, this, &ActionClickedDlg::targetDone);
}

void ActionClickedDlg::on_pushButton_2_clicked()
{
    m_targetDialog->show();
}

void ActionClickedDlg::targetDone(bool ok)
{
    Q_UNUSED(ok)
}
