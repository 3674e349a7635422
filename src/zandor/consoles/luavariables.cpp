#include "luavariables.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QHeaderView>
#include <QTreeView>
#include <QVBoxLayout>
#include "zandorlogging.h"

LuaVariables::LuaVariables(QWidget* parent)
    : QWidget(parent)
{
    setupUi();
    m_variableTree->setModel(&m_model);
    m_variableTree->sortByColumn(0, Qt::AscendingOrder);
    m_menu.addAction(m_actionCopyVariableName);
    m_menu.addAction(m_actionCopyValue);
    m_menu.addAction(m_actionRefresh);
    connect(m_variableTree, &QWidget::customContextMenuRequested, this, &LuaVariables::contextMenu);
}

void LuaVariables::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("LuaVariables"));
    resize(400, 300);

    m_actionCopyVariableName = new QAction(this);
    m_actionCopyVariableName->setObjectName(QStringLiteral("actionCopy_variable_name"));
    m_actionCopyValue = new QAction(this);
    m_actionCopyValue->setObjectName(QStringLiteral("actionCopy_value"));
    m_actionRefresh = new QAction(this);
    m_actionRefresh->setObjectName(QStringLiteral("actionRefresh"));

    m_verticalLayout = new QVBoxLayout(this);
    m_verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_variableTree = new QTreeView(this);
    m_variableTree->setObjectName(QStringLiteral("variableTree"));
    m_variableTree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_variableTree->setSortingEnabled(true);
    m_variableTree->header()->setDefaultSectionSize(175);
    m_variableTree->header()->setProperty("showSortIndicator", QVariant(true));
    m_verticalLayout->addWidget(m_variableTree);

    retranslateUi();
    QMetaObject::connectSlotsByName(this);
}

void LuaVariables::retranslateUi()
{
    setWindowTitle(tr("Form"));
    m_actionCopyVariableName->setText(tr("Copy variable name"));
    m_actionCopyValue->setText(tr("Copy value"));
    m_actionRefresh->setText(tr("Refresh"));
}

void LuaVariables::luaVariables(QString parent, QList<LuaVariablePtr> variables)
{
    m_model.luaVariables(parent, variables);
}

void LuaVariables::contextMenu(QPoint pos)
{
    m_menu.exec(m_variableTree->mapToGlobal(pos));
}

void LuaVariables::on_variableTree_expanded(QModelIndex index)
{
    if (!index.isValid())
        return;
    const LuaVariable* var = LuaVariablesModel::variable(index);
    if (!var) {
        qCDebug(lcFrontEnd) << "LuaVariables::on_variableTree_expanded / node null";
        return;
    }
    // Only a table still showing its placeholder needs its children.
    const QList<LuaVariablePtr> children = var->children();
    if (children.size() == 1 && children.first()->valueType() == LuaVariable::Placeholder)
        emit getVariables(var->fullname());
}

void LuaVariables::on_actionCopy_variable_name_triggered()
{
    const LuaVariable* var = LuaVariablesModel::variable(m_variableTree->currentIndex());
    if (!var)
        return;
    const QString fullname = var->fullname();
    QString name = fullname;
    if (name.startsWith(QLatin1String("_G.")))
        name = name.mid(3);
    if (name.isEmpty())
        name = fullname;
    QGuiApplication::clipboard()->setText(name);
}

void LuaVariables::on_actionCopy_value_triggered()
{
    const LuaVariable* var = LuaVariablesModel::variable(m_variableTree->currentIndex());
    if (!var)
        return;
    QGuiApplication::clipboard()->setText(var->value());
}

void LuaVariables::on_actionRefresh_triggered()
{
    emit getVariables(QString());
}
