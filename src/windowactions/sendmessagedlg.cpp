#include "sendmessagedlg.h"

#include "commonui/targetdialog.h"
#include "shared/action.h"
#include "shared/commandnode.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>

SendMessagedlg::SendMessagedlg(
    QWidget* parent, QSharedPointer<Nortavex::CommandNode> node, IZandor6* host, bool legacy)
    : QWidget(parent)
    , m_node(node)
    , m_host(host)
    , m_legacy(legacy)
{
    setObjectName(QStringLiteral("SendMessagedlg"));
    setWindowTitle(tr("Form"));
    resize(400, 300);
    auto* grid = new QGridLayout(this);
    const char* labels[] = { "label", "label_2", "label_3" };
    const QString texts[] = { tr("Message"), tr("wParam"), tr("lParam") };
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(texts[i], this);
        label->setObjectName(QLatin1String(labels[i]));
        grid->addWidget(label, i, 0);
        m_edits[i] = new QLineEdit(this);
        m_edits[i]->setObjectName(QStringLiteral("lineEdit_%1").arg(i + 1));
        grid->addWidget(m_edits[i], i, 1);
    }
    m_post = new QCheckBox(tr("Use PostMessage"), this);
    m_post->setObjectName(QStringLiteral("checkBox"));
    grid->addWidget(m_post, 3, 1);
    auto* button = new QPushButton(tr("Target..."), this);
    button->setObjectName(QStringLiteral("pushButton"));
    grid->addWidget(button, 4, 1);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 5, 1);
    m_targetDialog = new TargetDialog(this, m_node->target());

    const Nortavex::Action* action = m_node->action();
    if (m_legacy) {
        const QStringList parts = action->sValue1().split(QLatin1Char('\t'));
        if (parts.size() >= 3)
            for (int i = 0; i < 3; ++i)
                m_edits[i]->setText(parts.at(i));
    } else {
        m_edits[0]->setText(action->iValue1());
        m_edits[1]->setText(action->iValue2());
        m_edits[2]->setText(action->iValue3());
    }
    m_post->setChecked(action->bValue2() == QLatin1String("1") || action->bValue2() == QLatin1String("TRUE"));
    for (QLineEdit* edit : m_edits)
        connect(edit, &QLineEdit::textChanged, this, &SendMessagedlg::onChanged);
    connect(m_post, &QCheckBox::toggled, this, &SendMessagedlg::onChanged);
    connect(button, &QPushButton::clicked, this, &SendMessagedlg::on_pushButton_clicked);
}

void SendMessagedlg::onChanged()
{
    Nortavex::Action* action = m_node->action();
    if (m_legacy) {
        action->setsValue1(m_edits[0]->text() + QLatin1Char('\t') + m_edits[1]->text() + QLatin1Char('\t')
            + m_edits[2]->text());
    } else {
        action->setiValue1(m_edits[0]->text());
        action->setiValue2(m_edits[1]->text());
        action->setiValue3(m_edits[2]->text());
    }
    action->setbValue2(m_post->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void SendMessagedlg::on_pushButton_clicked()
{
    m_targetDialog->show();
}
