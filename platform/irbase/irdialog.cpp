#include "irbase/irdialog.h"
#include "irbase/ccfirencoding.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

IrDialog::IrDialog(IZandor6* host, QWidget* parent)
    : QDialog(parent)
    , m_ccfEdit(new QPlainTextEdit(this))
    , m_decodeLabel(new QLabel(this))
{
    Q_UNUSED(host)
    setWindowTitle(tr("IR Bench"));
    m_ccfEdit->setObjectName(QStringLiteral("ccfEdit"));
    m_decodeLabel->setObjectName(QStringLiteral("decodeLabel"));
    m_decodeLabel->setWordWrap(true);
    m_decodeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* decode = buttons->addButton(tr("Decode"), QDialogButtonBox::ActionRole);
    decode->setObjectName(QStringLiteral("decodeButton"));
    connect(decode, &QPushButton::clicked, this, &IrDialog::decodeAttempt);
    connect(buttons, &QDialogButtonBox::accepted, this, &IrDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &IrDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Pronto (CCF) code:"), this));
    layout->addWidget(m_ccfEdit, 1);
    layout->addWidget(m_decodeLabel);
    layout->addWidget(buttons);
    resize(480, 320);
}

IrDialog::~IrDialog() = default;

void IrDialog::setCCF(const QString& ccf)
{
    m_ccfEdit->setPlainText(ccf);
    m_decodeLabel->clear();
}

QString IrDialog::ccf() const
{
    return m_ccfEdit->toPlainText();
}

QString IrDialog::decodeText() const
{
    return m_decodeLabel->text();
}

bool IrDialog::decodeAttempt()
{
    Nortavex::CCFIrEncoding encoding;
    if (!encoding.parse(ccf())) {
        m_decodeLabel->setText(tr("Not a valid Pronto code."));
        return false;
    }
    const QString carrier = encoding.frequency() > 0 ? tr("%1 Hz").arg(encoding.frequency()) : tr("none");
    m_decodeLabel->setText(tr("Carrier: %1; sent once: %2 burst pairs; repeated: %3 burst pairs.")
                               .arg(carrier)
                               .arg(encoding.oneTime().size() / 2)
                               .arg(encoding.repeating().size() / 2));
    return true;
}

void IrDialog::accept()
{
    Nortavex::CCFIrEncoding encoding;
    if (!encoding.parse(ccf())) {
        m_decodeLabel->setText(tr("Not a valid Pronto code."));
        return;
    }
    emit ccfAccepted(encoding.text());
    QDialog::accept();
}
