#include "sendirwidget.h"

#include "shared/action.h"
#include "shared/commandnode.h"
#include "ui_sendirwidget.h"
#include "uirtlinkccflearner.h"

using namespace Nortavex;

SendIRWidget::SendIRWidget(UirtlinkDriver* driver, CommandNodePtr node, QWidget* parent)
    : QWidget(parent)
    , m_driver(driver)
    , m_node(node)
    , m_ui(new Ui::SendIRWidget)
{
    m_ui->setupUi(this);
    if (const Action* action = m_node ? m_node->action() : nullptr) {
        m_ui->ccfEdit->setPlainText(action->sValue1());
        m_ui->repeats->setValue(action->iValue2().toInt());
        const int zone = action->iValue3().toInt();
        if (zone >= 0 && zone <= 3)
            m_ui->zone->setCurrentIndex(zone);
    }
    connect(m_ui->ccfEdit, &QPlainTextEdit::textChanged, this, &SendIRWidget::onChanged);
    connect(m_ui->repeats, QOverload<int>::of(&QSpinBox::valueChanged), this, &SendIRWidget::onChanged);
    connect(m_ui->zone, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &SendIRWidget::onChanged);
}

SendIRWidget::~SendIRWidget()
{
    delete m_ui;
}

void SendIRWidget::onChanged()
{
    Action* action = m_node ? m_node->action() : nullptr;
    if (!action)
        return;
    action->setsValue1(m_ui->ccfEdit->toPlainText());
    action->setiValue2(QString::number(m_ui->repeats->value()));
    action->setiValue3(QString::number(m_ui->zone->currentIndex()));
}

void SendIRWidget::onCCFLearned(QString ccf)
{
    m_ui->ccfEdit->setPlainText(ccf);
}

void SendIRWidget::on_pushButton_clicked()
{
    auto learner = new UirtlinkCCFLearner(m_driver, this);
    learner->setWindowFlags(learner->windowFlags() | Qt::Window);
    learner->setWindowModality(Qt::WindowModal);
    connect(learner, &ICCFLearner::accepted, this, &SendIRWidget::onCCFLearned);
    learner->show();
    learner->setCCF(m_ui->ccfEdit->toPlainText());
}
