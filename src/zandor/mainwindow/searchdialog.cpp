#include "searchdialog.h"
#include "ui_searchdialog.h"

#include "shared/action.h"
#include "shared/commandnode.h"
#include "shared/conditionalnode.h"
#include "shared/eventnode.h"
#include "shared/zdltree.h"

#include <QMap>
#include <QRegularExpression>
#include <memory>
#include "zandorlogging.h"

using namespace Nortavex;

namespace
{

// What one search looks for; lives for the length of one walk.
struct SearchVisitor {
    SearchModel* model;
    const ZDLTree* tree;
    QString text;
    const QRegularExpression* expression; // null without regular expressions
    bool caseSensitive;
    bool captions;
    bool comments;
    bool content;
    const QMap<int, bool>* kinds;

    bool matches(const QString& candidate) const
    {
        // An invalid pattern matches nothing (asking it anyway only floods the debug output).
        if (expression)
            return expression->isValid() && expression->match(candidate).hasMatch();
        return candidate.contains(text, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    }

    bool matchesSettings(const Action* action) const
    {
        if (!action)
            return false;
        const QString fields[] = { action->sValue1(), action->sValue2(), action->sValue3(), action->iValue1(),
            action->iValue2(), action->iValue3(), action->bValue1(), action->bValue2(), action->bValue3() };
        for (const QString& field : fields) {
            if (matches(field))
                return true;
        }
        return false;
    }

    bool operator()(BaseNodePtr node) const
    {
        if (!node)
            return true;
        const int kind = node->nodeType();
        if (!kinds->value(kind, false))
            return true;
        bool matched = false;
        if (captions)
            matched = matches(node->name());
        if (comments && !matched)
            matched = matches(node->comment());
        if (content && !matched) {
            switch (kind) {
            case BaseNode::CommandNodeType:
                matched = matchesSettings(static_cast<CommandNode*>(node.data())->action());
                break;
            case BaseNode::ConditionalNodeType:
                matched = matchesSettings(static_cast<ConditionalNode*>(node.data())->action());
                break;
            case BaseNode::EventNodeType:
                matched = matches(static_cast<EventNode*>(node.data())->eventString());
                break;
            default:
                break;
            }
        }
        if (matched)
            model->addResult(node->id(), node->fileId(), tree->pathName(node), kind);
        return true;
    }
};

} // namespace

SearchDialog::SearchDialog(ZDLTree* tree, QWidget* parent)
    : QDialog(parent)
    , m_tree(tree)
    , m_ui(new Ui::SearchDialog)
{
    m_ui->setupUi(this);
    m_ui->tableView->setModel(&m_model);
}

SearchDialog::~SearchDialog()
{
    m_model.clear();
    delete m_ui;
}

void SearchDialog::on_searchButton_clicked()
{
    m_model.clear();
    if (!m_tree) {
        qCDebug(lcFrontEnd, "SearchDialog::on_searchButton_clicked / no tree to search");
        return;
    }
    const QString text = m_ui->searchEdit->text();
    const bool useExpression = m_ui->useRegularExpressions->isChecked();
    const bool caseSensitive = m_ui->caseSensitive->isChecked();

    const QMap<int, bool> kinds { { 1, m_ui->fileNodeBox->isChecked() },
        { 2, m_ui->groupNodeBox->isChecked() }, { 3, m_ui->commandNodeBox->isChecked() },
        { 4, m_ui->eventNodeBox->isChecked() }, { 5, m_ui->macroNodeBox->isChecked() },
        { 6, m_ui->macroEventNodeBox->isChecked() }, { 7, m_ui->conditionalNodeBox->isChecked() } };

    std::unique_ptr<QRegularExpression> expression;
    if (useExpression) {
        expression = std::make_unique<QRegularExpression>(text,
            caseSensitive ? QRegularExpression::NoPatternOption : QRegularExpression::CaseInsensitiveOption);
    }

    const SearchVisitor visitor { &m_model, m_tree, text, expression.get(), caseSensitive,
        m_ui->searchInCaptions->isChecked(), m_ui->searchInComments->isChecked(),
        m_ui->searchInNodeContent->isChecked(), &kinds };
    m_tree->visit(visitor, BaseNodePtr());
}

void SearchDialog::on_cancelButton_clicked()
{
    close();
}

void SearchDialog::on_tableView_doubleClicked(QModelIndex index)
{
    QString fileId;
    quint64 id = 0;
    if (m_model.getNodeReference(index, fileId, id))
        emit nodeDoubleClicked(fileId, id);
}
