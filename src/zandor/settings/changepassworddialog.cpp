#include "changepassworddialog.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

ChangePasswordDialog::ChangePasswordDialog(const QString& password, QWidget* parent)
    : QDialog(parent)
    , m_password(password)
{
    setObjectName(QStringLiteral("ChangePasswordDialog"));
    setWindowTitle(tr("Change Password"));
    resize(400, 216);
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(tr("This dialog allows you to change the password for the currently connected "
                                "back-end. The password will be stored for a service back-end."),
        this);
    intro->setObjectName(QStringLiteral("label"));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* first = new QLabel(tr("Password"), this);
    first->setObjectName(QStringLiteral("label_2"));
    layout->addWidget(first);
    m_first = new QLineEdit(this);
    m_first->setObjectName(QStringLiteral("lineEdit"));
    m_first->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_first);
    auto* second = new QLabel(tr("Repeat"), this);
    second->setObjectName(QStringLiteral("label_3"));
    layout->addWidget(second);
    m_second = new QLineEdit(this);
    m_second->setObjectName(QStringLiteral("lineEdit_2"));
    m_second->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_second);
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    QMetaObject::connectSlotsByName(this);

    m_first->setText(password);
    m_second->setText(password);
    connect(m_first, &QLineEdit::textChanged, this, &ChangePasswordDialog::onTextChanged);
    connect(m_second, &QLineEdit::textChanged, this, &ChangePasswordDialog::onTextChanged);
    m_buttons->button(QDialogButtonBox::Ok)->setText(tr("Ok"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    // An empty current password (a front end never holds the real one) must not be accepted as is.
    onTextChanged();
}

ChangePasswordDialog::~ChangePasswordDialog() = default;

QString ChangePasswordDialog::getPassword(const QString& current, QWidget* parent)
{
    QPointer<ChangePasswordDialog> dialog = new ChangePasswordDialog(current, parent);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return QString();
    const QString result = accepted ? dialog->password() : QString();
    dialog->deleteLater();
    return result;
}

void ChangePasswordDialog::onTextChanged()
{
    m_buttons->button(QDialogButtonBox::Ok)
        ->setEnabled(!m_first->text().isEmpty() && m_first->text() == m_second->text());
}

void ChangePasswordDialog::on_buttonBox_accepted()
{
    if (m_first->text() != m_second->text())
        return;
    m_password = m_first->text();
    emit passwordChanged(m_password);
}
