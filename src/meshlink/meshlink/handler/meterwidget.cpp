#include "meterwidget.h"

#include "signalblocker.h"
#include "ui_meterwidget.h"

#include "meshlink/handler/meterhandler.h"
#include "meshlink/node.h"

#include <exception>

namespace Meshlink
{

MeterWidget::MeterWidget(
    Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_node(node)
    , m_ui(nullptr)
{
    m_handler = node ? node->handler<Meshlink::MeterHandler>() : QSharedPointer<Meshlink::MeterHandler>();
    if (!m_handler)
        throw std::exception();
    m_ui = new Meshlink::Ui::MeterWidget;
    m_ui->setupUi(this);
    connect(m_handler.data(), &MeterHandler::valuesChanged, this, &MeterWidget::onValuesChanged);
    onValuesChanged();
}

void MeterWidget::onValuesChanged()
{
    QString text;
    for (quint8 scale : m_handler->supportedScales())
        text += QStringLiteral("%1 %2\n")
                    .arg(QString::number(m_handler->value(scale), 'g'))
                    .arg(MeterHandler::scaleName(m_handler->meterType(), scale));
    m_ui->label_2->setText(text);
}

void MeterWidget::on_pushButton_clicked()
{
    m_handler->reset();
}

MeterWidget::~MeterWidget()
{
    delete m_ui;
}

} // namespace Meshlink
