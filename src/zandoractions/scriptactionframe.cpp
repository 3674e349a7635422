#include "scriptactionframe.h"

#include "commonui/nodepickerframe.h"
#include "luatextedit.h"
#include "shared/action.h"
#include "shared/commandnode.h"

#include <QFont>
#include <QVBoxLayout>

ScriptActionFrame::ScriptActionFrame(
    IZandor6* host, QSharedPointer<Nortavex::CommandNode> node, QWidget* parent)
    : QFrame(parent)
    , m_host(host)
    , m_node(node)
{
    setObjectName(QStringLiteral("ScriptActionFrame"));
    resize(400, 300);
    setWindowTitle(QStringLiteral("Frame"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setContentsMargins(0, 0, 0, 0);
    m_luaTextEdit = new LuaTextEdit(this);
    m_luaTextEdit->setObjectName(QStringLiteral("luaTextEdit"));
    QFont font(QStringLiteral("Courier New"));
    font.setPointSize(10);
    m_luaTextEdit->setFont(font);
    layout->addWidget(m_luaTextEdit);
    m_trueNode = new NodePickerFrame(this);
    m_trueNode->setObjectName(QStringLiteral("trueNode"));
    layout->addWidget(m_trueNode);
    m_falseNode = new NodePickerFrame(this);
    m_falseNode->setObjectName(QStringLiteral("falseNode"));
    layout->addWidget(m_falseNode);
    QMetaObject::connectSlotsByName(this);

    Nortavex::Action* action = m_node->action();
    m_luaTextEdit->setPlainText(action->sValue1());
    m_trueNode->setIZandor6(m_host);
    m_falseNode->setIZandor6(m_host);
    m_trueNode->setButtonText(tr("True Node"));
    m_falseNode->setButtonText(tr("False Node"));
    connect(m_trueNode, &NodePickerFrame::nodeIdChanged, this, &ScriptActionFrame::onTrueNodeSelected);
    connect(m_falseNode, &NodePickerFrame::nodeIdChanged, this, &ScriptActionFrame::onFalseNodeSelected);
    m_trueNode->setNodeId(action->fileGUID1(), action->lValue1());
    m_falseNode->setNodeId(action->fileGUID2(), action->lValue2());
}

ScriptActionFrame::~ScriptActionFrame() = default;

void ScriptActionFrame::on_luaTextEdit_textChanged()
{
    m_node->action()->setsValue1(m_luaTextEdit->toPlainText());
}

void ScriptActionFrame::onTrueNodeSelected(QString fileId, quint64 nodeId)
{
    m_node->action()->setFileGUID1(fileId);
    m_node->action()->setlValue1(nodeId);
}

void ScriptActionFrame::onFalseNodeSelected(QString fileId, quint64 nodeId)
{
    m_node->action()->setFileGUID2(fileId);
    m_node->action()->setlValue2(nodeId);
}
