#include "shellexecutewidget.h"

#include "shared/action.h"
#include "shared/commandnode.h"
#include "zandor/izandor6.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>

ShellExecuteWidget::ShellExecuteWidget(
    QWidget* parent, QSharedPointer<Nortavex::CommandNode> node, IZandor6* host)
    : QWidget(parent)
    , m_node(node)
    , m_host(host)
{
    resize(400, 300);
    setWindowTitle(tr("Form"));
    auto* grid = new QGridLayout(this);
    auto label = [this, grid](int row, const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        grid->addWidget(l, row, 0);
    };
    label(0, "label", tr("Filename"));
    m_fileEdit = new QLineEdit(this);
    m_fileEdit->setObjectName(QStringLiteral("fileEdit"));
    grid->addWidget(m_fileEdit, 0, 1);
    auto* browseFile = new QPushButton(tr("Browse..."), this);
    browseFile->setObjectName(QStringLiteral("browseForFile"));
    grid->addWidget(browseFile, 0, 2);
    label(1, "label_2", tr("Working Directory"));
    m_directoryEdit = new QLineEdit(this);
    m_directoryEdit->setObjectName(QStringLiteral("directoryEdit"));
    grid->addWidget(m_directoryEdit, 1, 1);
    auto* browseDirectory = new QPushButton(tr("Browse..."), this);
    browseDirectory->setObjectName(QStringLiteral("browseForDirectory"));
    grid->addWidget(browseDirectory, 1, 2);
    label(2, "label_3", tr("Parameters"));
    m_parameterEdit = new QLineEdit(this);
    m_parameterEdit->setObjectName(QStringLiteral("parameterEdit"));
    grid->addWidget(m_parameterEdit, 2, 1, 1, 2);
    label(3, "label_4", tr("Session"));
    m_sessionEdit = new QComboBox(this);
    m_sessionEdit->setObjectName(QStringLiteral("sessionEdit"));
    m_sessionEdit->setEditable(true);
    grid->addWidget(m_sessionEdit, 3, 1, 1, 2);
    label(4, "label_5", tr("Flags"));
    m_flagsCombo = new QComboBox(this);
    m_flagsCombo->setObjectName(QStringLiteral("flagsCombo"));
    m_flagsCombo->addItems({ QStringLiteral("SHOWNORMAL"), QStringLiteral("HIDE"), QStringLiteral("MAXIMIZE"),
        QStringLiteral("MINIMIZE"), QStringLiteral("RESTORE"), QStringLiteral("SHOW"),
        QStringLiteral("SHOWDEFAULT"), QStringLiteral("SHOWMAXIMIZED"), QStringLiteral("SHOWMINIMIZED"),
        QStringLiteral("SHOWMINNOACTIVE"), QStringLiteral("SHOWNA"), QStringLiteral("SHOWNOACTIVATE") });
    grid->addWidget(m_flagsCombo, 4, 1);
    label(5, "label_6", tr("Verb"));
    m_verbCombo = new QComboBox(this);
    m_verbCombo->setObjectName(QStringLiteral("verbCombo"));
    m_verbCombo->addItems(
        { QStringLiteral("open"), QStringLiteral("runas"), QStringLiteral("edit"), QStringLiteral("explore"),
            QStringLiteral("find"), QStringLiteral("print"), QStringLiteral("properties") });
    grid->addWidget(m_verbCombo, 5, 1);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 6, 0);

    if (m_host)
        m_sessionEdit->addItems(m_host->stringList());
    const Nortavex::Action* action = m_node->action();
    m_fileEdit->setText(action->sValue1());
    m_directoryEdit->setText(action->iValue1());
    m_parameterEdit->setText(action->sValue2());
    m_sessionEdit->setEditText(action->sValue3());
    const int verb = m_verbCombo->findText(action->iValue3());
    if (verb >= 0)
        m_verbCombo->setCurrentIndex(verb);
    m_flagsCombo->setCurrentIndex(action->iValue2().toInt(nullptr, 10));

    connect(m_fileEdit, &QLineEdit::textChanged, this, &ShellExecuteWidget::onChanged);
    connect(m_parameterEdit, &QLineEdit::textChanged, this, &ShellExecuteWidget::onChanged);
    connect(m_directoryEdit, &QLineEdit::textChanged, this, &ShellExecuteWidget::onChanged);
    connect(m_sessionEdit, &QComboBox::currentTextChanged, this, &ShellExecuteWidget::onChanged);
    connect(m_verbCombo, SIGNAL(currentIndexChanged(int)), this, SLOT(onChanged()));
    connect(m_flagsCombo, SIGNAL(currentIndexChanged(int)), this, SLOT(onChanged()));
    connect(browseFile, &QPushButton::clicked, this, &ShellExecuteWidget::on_browseForFile_clicked);
    connect(browseDirectory, &QPushButton::clicked, this, &ShellExecuteWidget::on_browseForDirectory_clicked);
}

void ShellExecuteWidget::onChanged()
{
    Nortavex::Action* action = m_node->action();
    action->setsValue1(m_fileEdit->text());
    action->setsValue2(m_parameterEdit->text());
    action->setsValue3(m_sessionEdit->currentText());
    action->setiValue1(m_directoryEdit->text());
    action->setiValue2(QString::number(m_flagsCombo->currentIndex()));
    action->setiValue3(m_verbCombo->currentText());
}

void ShellExecuteWidget::on_browseForFile_clicked()
{
    const QString file = QFileDialog::getOpenFileName(this, tr("Select file..."));
    if (file.isEmpty())
        return;
    if (m_directoryEdit->text().isEmpty())
        m_directoryEdit->setText(QDir::toNativeSeparators(QFileInfo(file).absolutePath()));
    m_fileEdit->setText(QDir::toNativeSeparators(file));
}

void ShellExecuteWidget::on_browseForDirectory_clicked()
{
    const QString directory = QFileDialog::getExistingDirectory(
        this, tr("Select directory..."), QString(), QFileDialog::ShowDirsOnly);
    if (!directory.isEmpty())
        m_directoryEdit->setText(directory);
}
