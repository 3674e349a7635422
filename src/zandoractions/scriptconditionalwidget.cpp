#include "scriptconditionalwidget.h"

#include "shared/action.h"
#include "shared/conditionalnode.h"
#include "ui_scriptconditionalwidget.h"

ScriptConditionalWidget::ScriptConditionalWidget(
    IZandor6* host, QSharedPointer<Nortavex::ConditionalNode> node, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_node(node)
    , m_ui(new Ui::ScriptConditionalWidget)
{
    m_ui->setupUi(this);
    m_ui->luaTextEdit->setPlainText(m_node->action()->sValue1());
}

ScriptConditionalWidget::~ScriptConditionalWidget() = default;

void ScriptConditionalWidget::on_luaTextEdit_textChanged()
{
    m_node->action()->setsValue1(m_ui->luaTextEdit->toPlainText());
}
