#include "winconditionaldlg.h"

#include "commonui/targetdialog.h"
#include "shared/action.h"
#include "shared/conditionalnode.h"

#include <QCheckBox>
#include <QDebug>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QVBoxLayout>

WinConditionalDlg::WinConditionalDlg(
    QWidget* parent, QSharedPointer<Nortavex::ConditionalNode> node, IZandor6* host)
    : QWidget(parent)
    , m_node(node)
    , m_host(host)
{
    setObjectName(QStringLiteral("WinConditionalDlg"));
    setWindowTitle(tr("Form"));
    resize(400, 300);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setContentsMargins(0, 0, 0, 0);
    auto* button = new QPushButton(tr("Target..."), this);
    button->setObjectName(QStringLiteral("pushButton"));
    m_exists = new QRadioButton(tr("Window Exists"), this);
    m_exists->setObjectName(QStringLiteral("radioButton"));
    m_foreground = new QRadioButton(tr("Window Is Foreground"), this);
    m_foreground->setObjectName(QStringLiteral("radioButton_2"));
    m_invert = new QCheckBox(tr("Invert Result"), this);
    m_invert->setObjectName(QStringLiteral("checkBox"));
    layout->addWidget(button);
    layout->addWidget(m_exists);
    layout->addWidget(m_foreground);
    layout->addWidget(m_invert);
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_targetDialog = new TargetDialog(this, m_node->target());
    connect(button, &QPushButton::clicked, this, &WinConditionalDlg::on_pushButton_clicked);
    connect(m_targetDialog, &TargetDialog::dialogDone, this, &WinConditionalDlg::targetDone);

    const Nortavex::Action* action = m_node->action();
    if (action->iValue1() == QLatin1String("1"))
        m_exists->setChecked(true);
    else if (action->iValue1() == QLatin1String("2"))
        m_foreground->setChecked(true);
    else
        qDebug() << "WinConditionalDlg::WinConditionalDlg / unknown conditional action type.";
    bool number = false;
    const int invert = action->bValue1().toInt(&number, 10);
    m_invert->setChecked(action->bValue1().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
        || (number && invert != 0));
    connect(m_exists, &QRadioButton::toggled, this, &WinConditionalDlg::onChanged);
    connect(m_foreground, &QRadioButton::toggled, this, &WinConditionalDlg::onChanged);
    connect(m_invert, &QCheckBox::toggled, this, &WinConditionalDlg::onChanged);
}

void WinConditionalDlg::on_pushButton_clicked()
{
    m_targetDialog->show();
}

void WinConditionalDlg::targetDone(bool ok)
{
    Q_UNUSED(ok)
}

void WinConditionalDlg::onChanged()
{
    Nortavex::Action* action = m_node->action();
    action->setiValue1(
        m_foreground->isChecked() && !m_exists->isChecked() ? QStringLiteral("2") : QStringLiteral("1"));
    action->setbValue1(m_invert->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}
