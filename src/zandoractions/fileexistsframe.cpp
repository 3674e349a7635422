#include "fileexistsframe.h"

#include "commonui/nodepickerframe.h"
#include "shared/action.h"
#include "shared/commandnode.h"
#include "ui_fileexistsframe.h"

#include <QFileDialog>

FileExistsFrame::FileExistsFrame(IZandor6* host, QSharedPointer<Nortavex::CommandNode> node, QWidget* parent)
    : QFrame(parent)
    , m_host(host)
    , m_node(node)
    , m_ui(new Ui::FileExistsFrame)
{
    m_ui->setupUi(this);
    Nortavex::Action* action = m_node->action();
    m_ui->fileNameEdit->setText(action->sValue1());
    m_ui->ifFoundNode->setIZandor6(m_host);
    m_ui->ifNotFoundNode->setIZandor6(m_host);
    m_ui->ifFoundNode->setNodeId(action->fileGUID1(), action->lValue1());
    m_ui->ifNotFoundNode->setNodeId(action->fileGUID2(), action->lValue2());
    m_ui->ifFoundNode->setButtonText(QStringLiteral("Node If Found"));
    m_ui->ifNotFoundNode->setButtonText(QStringLiteral("Node If Not Found"));
    connect(m_ui->ifFoundNode, &NodePickerFrame::nodeIdChanged, this, &FileExistsFrame::onFoundNodeSelected);
    connect(m_ui->ifNotFoundNode, &NodePickerFrame::nodeIdChanged, this,
        &FileExistsFrame::onNotFoundNodeSelected);
}

FileExistsFrame::~FileExistsFrame() = default;

void FileExistsFrame::on_fileNameEdit_textChanged(const QString& text)
{
    m_node->action()->setsValue1(text);
}

void FileExistsFrame::on_browseButton_clicked()
{
    // Qt's own dialog: the same on every desktop and reachable by tests.
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("File to check for"), QString(),
        tr("Files (*.*)"), nullptr, QFileDialog::DontUseNativeDialog);
    if (path.isEmpty())
        return;
    m_ui->fileNameEdit->setText(path);
    m_node->action()->setsValue1(path);
}

void FileExistsFrame::onFoundNodeSelected(QString fileId, quint64 nodeId)
{
    m_node->action()->setFileGUID1(fileId);
    m_node->action()->setlValue1(nodeId);
}

void FileExistsFrame::onNotFoundNodeSelected(QString fileId, quint64 nodeId)
{
    m_node->action()->setFileGUID2(fileId);
    m_node->action()->setlValue2(nodeId);
}
