#include "testcommandeditor.h"

#include "shared/action.h"
#include "shared/commandnode.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace ZandorTestPlugin
{

TestCommandEditor::TestCommandEditor(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
    : QWidget(parent)
    , m_node(node)
    , m_field(new QLineEdit(this))
{
    setObjectName(editorObjectName());
    m_field->setObjectName(fieldObjectName());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_field);
    if (auto* command = qobject_cast<Nortavex::CommandNode*>(m_node.data()))
        m_field->setText(command->action()->sValue1());
    connect(m_field, &QLineEdit::textEdited, this, &TestCommandEditor::onTextEdited);
}

bool TestCommandEditor::aboutToApply()
{
    ++m_aboutToApplyCount;
    return !m_vetoApply;
}

void TestCommandEditor::onTextEdited(const QString& text)
{
    auto* command = qobject_cast<Nortavex::CommandNode*>(m_node.data());
    if (!command) {
        qDebug("TestCommandEditor::onTextEdited / not a command node");
        return;
    }
    command->action()->setsValue1(text);
    emit edited(text);
}

} // namespace ZandorTestPlugin
