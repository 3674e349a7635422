#include "keyboardactionwidget.h"

#include "shared/action.h"
#include "shared/commandnode.h"
#include "ui_keyboardactionwidget.h"

#include "zirlogging.h"
#include <QDebug>
#include <QLineEdit>

using namespace Nortavex;

KeyboardActionWidget::KeyboardActionWidget(
    QSharedPointer<IZIRManager> manager, CommandNodePtr node, QWidget* parent)
    : QWidget(parent)
    , m_zirManager(manager)
    , m_node(node)
    , m_ui(new Ui::KeyboardActionWidget)
{
    m_ui->setupUi(this);
    if (const Action* action = m_node ? m_node->action() : nullptr) {
        m_ui->serials->lineEdit()->setText(action->sValue1());
        m_ui->input1->setValue(action->iValue1().toInt());
        m_ui->input2->setValue(action->iValue2().toInt());
        m_ui->input3->setValue(action->iValue3().toInt());
        m_ui->input4->setValue(action->sValue2().toInt());
    }
    connect(m_ui->serials, &QComboBox::editTextChanged, this, &KeyboardActionWidget::onChanged);
    for (QSpinBox* input : { m_ui->input1, m_ui->input2, m_ui->input3, m_ui->input4 })
        connect(input, QOverload<int>::of(&QSpinBox::valueChanged), this, &KeyboardActionWidget::onChanged);
    if (m_zirManager) {
        connect(
            m_zirManager.data(), &IZIRManager::zir1Arrived, this, &KeyboardActionWidget::onSerialListChanged);
        connect(
            m_zirManager.data(), &IZIRManager::zir1Removed, this, &KeyboardActionWidget::onSerialListChanged);
    }
    onSerialListChanged();
}

KeyboardActionWidget::~KeyboardActionWidget()
{
    delete m_ui;
}

void KeyboardActionWidget::onChanged()
{
    Action* action = m_node ? m_node->action() : nullptr;
    if (!action)
        return;
    action->setsValue1(m_ui->serials->currentText());
    action->setiValue1(QString::number(m_ui->input1->value()));
    action->setiValue2(QString::number(m_ui->input2->value()));
    action->setiValue3(QString::number(m_ui->input3->value()));
    action->setsValue2(QString::number(m_ui->input4->value()));
}

void KeyboardActionWidget::onSerialListChanged()
{
    const QStringList serials = m_zirManager ? m_zirManager->getZIR1List() : QStringList();
    qCDebug(lcZir) << "KeyboardActionWidget::onSerialListChanged / " << serials;
    const QSignalBlocker block(m_ui->serials);
    const QString kept = m_ui->serials->lineEdit()->text();
    m_ui->serials->clear();
    m_ui->serials->addItems(serials);
    m_ui->serials->lineEdit()->setText(kept);
}
