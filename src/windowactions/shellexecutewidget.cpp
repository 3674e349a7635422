#include "shellexecutewidget.h"

#include "shared/action.h"
#include "shared/commandnode.h"
#include "zandor/izandor6.h"

#include "ui_shellexecutewidget.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

ShellExecuteWidget::ShellExecuteWidget(
    QWidget* parent, QSharedPointer<Nortavex::CommandNode> node, IZandor6* host)
    : QWidget(parent)
    , m_node(node)
    , m_host(host)
    , m_ui(new Ui::ShellExecuteWidget)
{
    m_ui->setupUi(this);
    if (m_host)
        m_ui->sessionEdit->addItems(m_host->stringList());
    const Nortavex::Action* action = m_node->action();
    m_ui->fileEdit->setText(action->sValue1());
    m_ui->directoryEdit->setText(action->iValue1());
    m_ui->parameterEdit->setText(action->sValue2());
    m_ui->sessionEdit->setEditText(action->sValue3());
    const int verb = m_ui->verbCombo->findText(action->iValue3());
    if (verb >= 0)
        m_ui->verbCombo->setCurrentIndex(verb);
    m_ui->flagsCombo->setCurrentIndex(action->iValue2().toInt(nullptr, 10));

    connect(m_ui->fileEdit, &QLineEdit::textChanged, this, &ShellExecuteWidget::onChanged);
    connect(m_ui->parameterEdit, &QLineEdit::textChanged, this, &ShellExecuteWidget::onChanged);
    connect(m_ui->directoryEdit, &QLineEdit::textChanged, this, &ShellExecuteWidget::onChanged);
    connect(m_ui->sessionEdit, &QComboBox::currentTextChanged, this, &ShellExecuteWidget::onChanged);
    connect(m_ui->verbCombo, SIGNAL(currentIndexChanged(int)), this, SLOT(onChanged()));
    connect(m_ui->flagsCombo, SIGNAL(currentIndexChanged(int)), this, SLOT(onChanged()));
}

ShellExecuteWidget::~ShellExecuteWidget() = default;

void ShellExecuteWidget::onChanged()
{
    Nortavex::Action* action = m_node->action();
    action->setsValue1(m_ui->fileEdit->text());
    action->setsValue2(m_ui->parameterEdit->text());
    action->setsValue3(m_ui->sessionEdit->currentText());
    action->setiValue1(m_ui->directoryEdit->text());
    action->setiValue2(QString::number(m_ui->flagsCombo->currentIndex()));
    action->setiValue3(m_ui->verbCombo->currentText());
}

void ShellExecuteWidget::on_browseForFile_clicked()
{
    const QString file = QFileDialog::getOpenFileName(this, tr("Select file..."));
    if (file.isEmpty())
        return;
    if (m_ui->directoryEdit->text().isEmpty())
        m_ui->directoryEdit->setText(QDir::toNativeSeparators(QFileInfo(file).absolutePath()));
    m_ui->fileEdit->setText(QDir::toNativeSeparators(file));
}

void ShellExecuteWidget::on_browseForDirectory_clicked()
{
    const QString directory = QFileDialog::getExistingDirectory(
        this, tr("Select directory..."), QString(), QFileDialog::ShowDirsOnly);
    if (!directory.isEmpty())
        m_ui->directoryEdit->setText(directory);
}
