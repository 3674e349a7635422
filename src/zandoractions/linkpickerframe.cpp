#include "linkpickerframe.h"

#include "commonui/nodepickerframe.h"
#include "shared/action.h"
#include "shared/commandnode.h"

#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

LinkPickerFrame::LinkPickerFrame(
    IZandor6* host, QSharedPointer<Nortavex::CommandNode> node, const QString& caption, QWidget* parent)
    : QFrame(parent)
    , m_host(host)
    , m_node(node)
{
    setObjectName(QStringLiteral("LinkPickerFrame"));
    resize(400, 300);
    setWindowTitle(QStringLiteral("Frame"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    m_caption = new QLabel(QStringLiteral("TextLabel"), this);
    m_caption->setObjectName(QStringLiteral("caption"));
    m_caption->setWordWrap(true);
    layout->addWidget(m_caption);
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_gotoNode = new NodePickerFrame(this);
    m_gotoNode->setObjectName(QStringLiteral("gotoNode"));
    layout->addWidget(m_gotoNode);

    m_gotoNode->setIZandor6(m_host);
    m_gotoNode->setNodeId(m_node->action()->fileGUID1(), m_node->action()->lValue1());
    m_gotoNode->setButtonText(tr("Pick Node"));
    connect(m_gotoNode, &NodePickerFrame::nodeIdChanged, this, &LinkPickerFrame::onNodeChanged);
    m_caption->setText(caption);
}

LinkPickerFrame::~LinkPickerFrame() = default;

void LinkPickerFrame::onNodeChanged(QString fileId, quint64 nodeId)
{
    m_node->action()->setFileGUID1(fileId);
    m_node->action()->setlValue1(nodeId);
}
