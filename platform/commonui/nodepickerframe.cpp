#include "commonui/nodepickerframe.h"

#include "commonui/inodepickerdialog.h"
#include "zandor/izandor6.h"

#include "commonuilogging.h"
#include <QDebug>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

NodePickerFrame::NodePickerFrame(QWidget* parent)
    : QFrame(parent)
    , m_path(new QLineEdit(this))
    , m_button(new QPushButton(tr("Pick Node"), this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_path->setObjectName(QStringLiteral("path"));
    m_path->setReadOnly(true);
    m_button->setObjectName(QStringLiteral("pickButton"));
    layout->addWidget(m_path, 1);
    layout->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, &NodePickerFrame::openPicker);
}

NodePickerFrame::~NodePickerFrame() = default;

void NodePickerFrame::setIZandor6(IZandor6* host)
{
    m_host = host;
    showPath();
}

void NodePickerFrame::setNodeId(const QString& fileId, quint64 nodeId)
{
    m_fileId = fileId;
    m_nodeId = nodeId;
    showPath();
}

void NodePickerFrame::setButtonText(const QString& text)
{
    m_button->setText(text);
}

QString NodePickerFrame::buttonText() const
{
    return m_button->text();
}

QString NodePickerFrame::pathText() const
{
    return m_path->text();
}

void NodePickerFrame::pick(const QString& fileId, quint64 nodeId)
{
    setNodeId(fileId, nodeId);
    emit nodeIdChanged(fileId, nodeId);
}

void NodePickerFrame::openPicker()
{
    if (!m_host) {
        qCDebug(lcCommonUi) << "NodePickerFrame::openPicker / no host.";
        return;
    }
    auto* dialog
        = static_cast<INodePickerDialog*>(m_host->queryInterface(INodePickerDialog::interfaceId, this));
    if (!dialog) {
        qCDebug(lcCommonUi) << "NodePickerFrame::openPicker / the host has no node picker.";
        return;
    }
    dialog->setNodeId(m_fileId, m_nodeId);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    const QString fileId = dialog->fileId();
    const quint64 nodeId = dialog->nodeId();
    delete dialog;
    if (accepted)
        pick(fileId, nodeId);
}

void NodePickerFrame::showPath()
{
    if (m_nodeId == 0) {
        m_path->clear();
        return;
    }
    const QString path = m_host ? m_host->nodePath(m_fileId, m_nodeId) : QString();
    m_path->setText(path.isEmpty() ? QStringLiteral("%1 / %2").arg(m_fileId).arg(m_nodeId) : path);
}
