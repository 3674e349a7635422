#include "commonui/nodepickerdialog.h"

#include "shared/zdlcommunications.h"

#include "commonuilogging.h"
#include <QDebug>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using Nortavex::BaseNode;
using Nortavex::BaseNodePtr;

NodePickerDialog::NodePickerDialog(Nortavex::ZDLCommunications* channel, QWidget* parent)
    : QDialog(parent)
    , m_channel(channel)
    , m_tree(new QTreeWidget(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowTitle(tr("Pick Node"));
    m_tree->setObjectName(QStringLiteral("nodeTree"));
    m_tree->setHeaderLabel(tr("Node"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tree);
    layout->addWidget(m_buttons);
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &NodePickerDialog::onCurrentChanged);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item && item->parent())
            accept();
    });

    if (!m_channel) {
        qCDebug(lcCommonUi) << "NodePickerDialog::NodePickerDialog / no channel.";
        return;
    }
    // The host makes one channel per picker; without this it would stay with the parent widget
    // after the caller deletes the dialog.
    if (parent && m_channel->parent() == parent)
        m_channel->setParent(this);
    connect(m_channel, &Nortavex::ZDLCommunications::list, this, &NodePickerDialog::onList);
    connect(m_channel, &Nortavex::ZDLCommunications::get, this, &NodePickerDialog::onGet);
}

NodePickerDialog::~NodePickerDialog() = default;

int NodePickerDialog::exec()
{
    return QDialog::exec();
}

QString NodePickerDialog::fileId() const
{
    return m_fileId;
}

quint64 NodePickerDialog::nodeId() const
{
    return m_nodeId;
}

void NodePickerDialog::setNodeId(const QString& fileId, quint64 nodeId)
{
    m_fileId = fileId;
    m_nodeId = nodeId;
    selectWanted();
}

void NodePickerDialog::refresh()
{
    if (m_channel && !m_channel->listRequest())
        qCDebug(lcCommonUi) << "NodePickerDialog::refresh / list request not sent.";
}

void NodePickerDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    refresh();
}

void NodePickerDialog::onList(QStringList fileIds)
{
    for (int i = m_tree->topLevelItemCount() - 1; i >= 0; --i) {
        if (!fileIds.contains(m_tree->topLevelItem(i)->data(0, FileIdRole).toString()))
            delete m_tree->takeTopLevelItem(i);
    }
    for (const QString& fileId : fileIds) {
        if (m_channel && !m_channel->getRequest(fileId))
            qCDebug(lcCommonUi) << "NodePickerDialog::onList / get request not sent for" << fileId;
    }
}

void NodePickerDialog::onGet(QString fileId, BaseNodePtr fileRoot)
{
    QTreeWidgetItem* item = fileItem(fileId);
    if (!fileRoot) {
        // The back end has no such file (any more).
        if (item) {
            delete item;
            onCurrentChanged();
        }
        return;
    }
    {
        // Rebuilding moves the current row; that is no choice of the user. The chosen node is
        // found again below by its ids.
        const QSignalBlocker blocker(m_tree);
        m_tree->setCurrentItem(nullptr);
        if (item) {
            qDeleteAll(item->takeChildren());
        } else {
            item = new QTreeWidgetItem(m_tree);
            item->setData(0, FileIdRole, fileId);
            item->setData(0, NodeIdRole, fileRoot->id());
        }
        item->setText(0, fileRoot->name().isEmpty() ? fileId : fileRoot->name());
        for (const BaseNodePtr& child : fileRoot->childNodes())
            addRows(item, fileId, child);
        item->setExpanded(true);
    }
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    selectWanted();
}

void NodePickerDialog::onCurrentChanged()
{
    QTreeWidgetItem* item = m_tree->currentItem();
    const bool node = item && item->parent();
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(node);
    if (!node)
        return;
    m_fileId = item->data(0, FileIdRole).toString();
    m_nodeId = item->data(0, NodeIdRole).toULongLong();
}

QTreeWidgetItem* NodePickerDialog::fileItem(const QString& fileId) const
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        if (item->data(0, FileIdRole).toString() == fileId)
            return item;
    }
    return nullptr;
}

void NodePickerDialog::addRows(QTreeWidgetItem* parentItem, const QString& fileId, const BaseNodePtr& node)
{
    auto* item = new QTreeWidgetItem(parentItem);
    item->setText(0, node->name());
    item->setData(0, FileIdRole, fileId);
    item->setData(0, NodeIdRole, node->id());
    for (const BaseNodePtr& child : node->childNodes())
        addRows(item, fileId, child);
}

void NodePickerDialog::selectWanted()
{
    if (m_nodeId == 0)
        return;
    QTreeWidgetItem* file = fileItem(m_fileId);
    if (!file)
        return;
    QList<QTreeWidgetItem*> pending { file };
    while (!pending.isEmpty()) {
        QTreeWidgetItem* item = pending.takeFirst();
        if (item->parent() && item->data(0, NodeIdRole).toULongLong() == m_nodeId) {
            m_tree->setCurrentItem(item);
            m_tree->scrollToItem(item);
            return;
        }
        for (int i = 0; i < item->childCount(); ++i)
            pending.append(item->child(i));
    }
}
