#include "aboutdialog.h"

#include "shared/settings.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AboutDialog::AboutDialog(Nortavex::Settings& settings, QWidget* parent)
    : QDialog(parent)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("AboutDialog"));
    setWindowTitle(tr("About"));
    resize(548, 438);

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Nortavex Zandor 6"), this);
    title->setObjectName(QStringLiteral("label_2"));
    title->setTextFormat(Qt::PlainText);
    QFont font = title->font();
    font.setPointSize(14);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);

    m_versionLabel = new QLabel(this);
    m_versionLabel->setObjectName(QStringLiteral("versionLabel"));
    m_versionLabel->setTextFormat(Qt::PlainText);
    m_versionLabel->setText(versionText());
    layout->addWidget(m_versionLabel);
    layout->addStretch();

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("pushButton"));
    row->addWidget(ok);
    layout->addLayout(row);

    QMetaObject::connectSlotsByName(this);
}

AboutDialog::~AboutDialog() = default;

QString AboutDialog::versionText()
{
    return QStringLiteral("Zandor ") + QStringLiteral("6.0.0.94");
}

void AboutDialog::on_pushButton_clicked()
{
    close();
}
