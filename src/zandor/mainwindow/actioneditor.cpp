#include "actioneditor.h"
#include "ui_actioneditor.h"

#include "shared/commandnode.h"
#include "shared/conditionalnode.h"
#include "shared/eventnode.h"
#include "shared/filenode.h"
#include "shared/groupnode.h"
#include "shared/macrocommandnode.h"
#include "shared/nodestate.h"
#include "shared/pluginmanager.h"
#include "shared/zdltree.h"
#include "zandor/iactioneditornotifications.h"

#include <QDebug>
#include <QMessageBox>
#include <QStringList>
#include <QVBoxLayout>
#include "zandorlogging.h"

using namespace Nortavex;

namespace
{

// Pages of the stack, in form order.
enum Page { EditPage = 0, StatePage = 1, CommonPage = 2, EventPage = 3 };

NodeState* stateOf(const BaseNodePtr& node)
{
    if (!node)
        return nullptr;
    if (node->nodeType() == BaseNode::CommandNodeType)
        return static_cast<CommandNode*>(node.data())->state();
    if (node->nodeType() == BaseNode::MacroCommandNodeType)
        return static_cast<MacroCommandNode*>(node.data())->state();
    return nullptr;
}

} // namespace

ActionEditor::ActionEditor(PluginManager* plugins, QSharedPointer<BaseNode> node, QWidget* parent)
    : QWidget(parent)
    , m_plugins(plugins)
    , m_node(node)
    , m_fileId(ZDLTree::getFileId(node))
    , m_nodeId(node ? node->id() : 0)
    , m_ui(new Ui::ActionEditor)
{
    m_ui->setupUi(this);

    const int kind = node ? node->nodeType() : -1;
    switch (kind) {
    case BaseNode::CommandNodeType:
    case BaseNode::ConditionalNodeType:
    case BaseNode::EventNodeType:
    case BaseNode::MacroCommandNodeType:
    case BaseNode::FileNodeType:
    case BaseNode::GroupNodeType:
        m_workingCopy = BaseNode::create(kind);
        break;
    default:
        break;
    }
    if (!m_workingCopy) {
        const QString message = QStringLiteral("ActionEditor::ActionEditor / invalid node type passed to "
                                               "action editor. %1");
        qCDebug(lcFrontEnd).noquote() << message.arg(kind);
        m_ui->actionButton->hide();
        m_ui->stateButton->hide();
        m_ui->eventButton->hide();
        m_ui->errorButton->hide();
        m_ui->nodeEditorStack->hide();
        return;
    }
    m_workingCopy->assign(node);

    if ((kind == BaseNode::CommandNodeType || kind == BaseNode::ConditionalNodeType) && m_plugins)
        m_editorWidget = m_plugins->createUI(m_ui->actionPage, m_workingCopy);

    switch (kind) {
    case BaseNode::CommandNodeType:
    case BaseNode::MacroCommandNodeType: {
        const NodeState* state = stateOf(m_workingCopy);
        fillStates(state->count(), state->begin(), state->invert());
        m_ui->eventButton->hide();
        if (m_editorWidget) {
            m_ui->actionButton->setChecked(true);
            m_ui->nodeEditorStack->setCurrentIndex(EditPage);
        } else {
            m_ui->actionButton->hide();
            m_ui->stateButton->setChecked(true);
            m_ui->nodeEditorStack->setCurrentIndex(StatePage);
        }
        break;
    }
    case BaseNode::ConditionalNodeType:
        m_ui->stateButton->hide();
        m_ui->eventButton->hide();
        m_ui->applyAndTestActionButton->hide();
        if (m_editorWidget) {
            m_ui->actionButton->setChecked(true);
            m_ui->nodeEditorStack->setCurrentIndex(EditPage);
        } else {
            m_ui->actionButton->hide();
            m_ui->errorButton->setChecked(true);
            m_ui->nodeEditorStack->setCurrentIndex(CommonPage);
        }
        break;
    case BaseNode::EventNodeType:
        fillEvent();
        m_ui->actionButton->hide();
        m_ui->stateButton->hide();
        m_ui->applyAndTestActionButton->hide();
        m_ui->nodeEditorStack->setCurrentIndex(EventPage);
        break;
    default: // file, group
        m_ui->actionButton->hide();
        m_ui->stateButton->hide();
        m_ui->eventButton->hide();
        m_ui->errorButton->setChecked(true);
        m_ui->nodeEditorStack->setCurrentIndex(CommonPage);
        break;
    }

    m_ui->emailOnErrorCheckBox->setChecked(m_workingCopy->emailOnError());
    m_ui->notes->setPlainText(node->comment());

    if (m_editorWidget) {
        connect(m_editorWidget, &QObject::destroyed, this, &ActionEditor::onEditorWidgetDestroyed);
        auto* layout = new QVBoxLayout(m_ui->actionPage);
        layout->setContentsMargins(0, 0, 0, 6);
        layout->addWidget(m_editorWidget);
        m_editorWidget->show();
    }

    // The fields are filled above, before these connections exist, so a fresh editor is unchanged.
    connect(m_workingCopy.data(), &BaseNode::nodeDataChanged, this, &ActionEditor::actionDataChanged);
    connect(m_node.data(), &BaseNode::nameChanged, this, &ActionEditor::onNameChanged);
    onNameChanged(m_node->name());

    connect(m_ui->emailOnErrorCheckBox, &QCheckBox::stateChanged, this, &ActionEditor::actionDataChanged);
    connect(m_ui->invertStateCheckBox, &QCheckBox::stateChanged, this, &ActionEditor::actionDataChanged);
    connect(m_ui->stateCountSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
        &ActionEditor::actionDataChanged);
    connect(m_ui->triggerOnStateSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
        &ActionEditor::actionDataChanged);
    connect(m_ui->notes, &QPlainTextEdit::textChanged, this, &ActionEditor::actionDataChanged);
    connect(m_ui->eventDevice, &QLineEdit::textChanged, this, &ActionEditor::actionDataChanged);
    connect(m_ui->eventString, &QLineEdit::textChanged, this, &ActionEditor::actionDataChanged);
    connect(m_ui->useRegularExpressions, &QCheckBox::stateChanged, this, &ActionEditor::actionDataChanged);
    connect(m_ui->antiRepeat, QOverload<int>::of(&QSpinBox::valueChanged), this,
        &ActionEditor::actionDataChanged);
    connect(m_ui->invertEvent, &QCheckBox::stateChanged, this, &ActionEditor::actionDataChanged);
    connect(m_ui->keyModDown, &QCheckBox::stateChanged, this, &ActionEditor::actionDataChanged);
    connect(m_ui->keyModUp, &QCheckBox::stateChanged, this, &ActionEditor::actionDataChanged);
    connect(m_ui->keyModRepeat, &QCheckBox::stateChanged, this, &ActionEditor::actionDataChanged);
}

ActionEditor::~ActionEditor()
{
    // The plug-in's widget and the form's widgets die after this body, in QWidget's destructor;
    // nothing of theirs may reach this half-destroyed object then.
    if (m_editorWidget)
        disconnect(m_editorWidget, nullptr, this, nullptr);
    if (m_workingCopy)
        disconnect(m_workingCopy.data(), nullptr, this, nullptr);
    if (m_node)
        disconnect(m_node.data(), nullptr, this, nullptr);
    delete m_editorWidget;
    m_editorWidget = nullptr;
    delete m_ui;
    m_ui = nullptr;
    m_workingCopy.clear();
    m_node.clear();
}

void ActionEditor::apply()
{
    on_applyActionButton_clicked();
}

bool ActionEditor::canApply() const
{
    return m_ui->applyActionButton->isEnabled();
}

void ActionEditor::fillStates(int count, int begin, bool invert)
{
    m_ui->stateCountSpinBox->setValue(count);
    m_ui->invertStateCheckBox->setChecked(invert);
    m_ui->triggerOnStateSpinBox->setValue(begin == 1 ? 1 : count - begin + 2);
    m_ui->triggerOnStateSpinBox->setMaximum(count);
}

void ActionEditor::fillEvent()
{
    const auto* event = static_cast<const EventNode*>(m_workingCopy.data());
    m_ui->eventDevice->setText(QString::number(event->device()));
    m_ui->eventString->setText(event->eventString());
    m_ui->useRegularExpressions->setChecked(event->useRegExp());
    m_ui->antiRepeat->setValue(event->antiRepeat());
    m_ui->invertEvent->setChecked(event->invert());
    m_ui->keyModDown->setChecked(event->keyMod() & EventNode::Down);
    m_ui->keyModRepeat->setChecked(event->keyMod() & EventNode::Repeat);
    m_ui->keyModUp->setChecked(event->keyMod() & EventNode::Up);
}

void ActionEditor::setChanged(bool changed)
{
    m_ui->applyActionButton->setEnabled(changed);
    m_ui->okButton->setEnabled(changed);
}

bool ActionEditor::applyChanges()
{
    if (!m_workingCopy)
        return false;
    if (auto* notifications = dynamic_cast<IActionEditorNotifications*>(m_editorWidget.data())) {
        if (!notifications->aboutToApply())
            return false;
    }

    const int kind = m_workingCopy->nodeType();
    if (NodeState* state = stateOf(m_workingCopy)) {
        const int count = m_ui->stateCountSpinBox->value();
        state->setCount(count);
        state->setInvert(m_ui->invertStateCheckBox->isChecked());
        int begin = count + 2 - m_ui->triggerOnStateSpinBox->value();
        if (begin > count)
            begin -= count;
        state->setBegin(begin);
    } else if (kind == BaseNode::EventNodeType) {
        auto* event = static_cast<EventNode*>(m_workingCopy.data());
        bool ok = false;
        int device = m_ui->eventDevice->text().toInt(&ok);
        if (!ok)
            device = 0;
        event->setDevice(static_cast<qint64>(device));
        event->setEventString(m_ui->eventString->text());
        event->setAntiRepeat(m_ui->antiRepeat->value());
        event->setUseRegExp(m_ui->useRegularExpressions->isChecked());
        event->setInvert(m_ui->invertEvent->isChecked());
        int keyMod = 0;
        if (m_ui->keyModDown->isChecked())
            keyMod += EventNode::Down;
        if (m_ui->keyModUp->isChecked())
            keyMod += EventNode::Up;
        if (m_ui->keyModRepeat->isChecked())
            keyMod += EventNode::Repeat;
        event->setKeyMod(keyMod);
    }
    m_workingCopy->setEmailOnError(m_ui->emailOnErrorCheckBox->isChecked());
    m_workingCopy->setComment(m_ui->notes->toPlainText());

    setChanged(false);
    m_node->assign(m_workingCopy);
    return true;
}

void ActionEditor::closeEditor()
{
    setParent(nullptr);
    deleteLater();
}

void ActionEditor::onNameChanged(QString name)
{
    if (m_workingCopy) {
        // A rename in the tree is no change of the editor, and Apply must not undo it.
        const bool blocked = m_workingCopy->blockSignals(true);
        m_workingCopy->setName(name);
        m_workingCopy->blockSignals(blocked);
    }

    QStringList names;
    // The invisible root that holds the files has no name worth showing.
    for (BaseNodePtr at = m_node; at && at->nodeType() != BaseNode::RootNodeType; at = at->parent())
        names.prepend(at->name());
    const QString title = tr("Action [%1]").arg(names.join(QLatin1Char('/')));
    if (title != windowTitle()) {
        setWindowTitle(title);
        emit nameChanged(title);
    }
}

void ActionEditor::actionDataChanged()
{
    setChanged(true);
}

void ActionEditor::onEditorWidgetDestroyed()
{
    m_editorWidget = nullptr;
    closeEditor();
}

void ActionEditor::on_closeActionButton_clicked()
{
    if (canApply()) {
        // The node can be removed elsewhere while the question is open, and the editor with it;
        // the box is the editor's child, so it is made here where its early end can be seen.
        const QPointer<ActionEditor> self(this);
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Action Changed"),
            tr("The action has changed, apply it?"), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
            this);
        const int answer = box->exec();
        if (!self)
            return;
        delete box;
        if (answer == QMessageBox::Yes) {
            // A refused apply keeps the editor open, so the user's edits are not thrown away.
            if (!applyChanges())
                return;
        } else if (answer != QMessageBox::No) {
            return;
        }
    }
    closeEditor();
}

void ActionEditor::on_applyActionButton_clicked()
{
    applyChanges();
}

void ActionEditor::on_applyAndTestActionButton_clicked()
{
    if (!applyChanges())
        return;
    emit triggerNode(ZDLTree::getFileId(m_node), m_node->id());
}

void ActionEditor::on_actionButton_clicked()
{
    m_ui->nodeEditorStack->setCurrentIndex(EditPage);
}

void ActionEditor::on_stateButton_clicked()
{
    m_ui->nodeEditorStack->setCurrentIndex(StatePage);
}

void ActionEditor::on_errorButton_clicked()
{
    m_ui->nodeEditorStack->setCurrentIndex(CommonPage);
}

void ActionEditor::on_stateCountSpinBox_valueChanged(int arg1)
{
    m_ui->triggerOnStateSpinBox->setMaximum(arg1);
}

void ActionEditor::on_eventButton_clicked()
{
    m_ui->nodeEditorStack->setCurrentIndex(EventPage);
}

void ActionEditor::on_okButton_clicked()
{
    if (!m_ui->okButton->isEnabled())
        return;
    if (canApply())
        applyChanges();
    on_closeActionButton_clicked();
}

void ActionEditor::onRemoved(QString fileId, qulonglong nodeId, QString sender, bool success)
{
    Q_UNUSED(sender)
    if (success && fileId == m_fileId && nodeId == m_nodeId)
        closeEditor();
}
