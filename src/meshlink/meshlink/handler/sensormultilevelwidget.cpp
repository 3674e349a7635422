#include "sensormultilevelwidget.h"

#include "signalblocker.h"
#include "ui_sensormultilevelwidget.h"

#include "meshlink/handler/sensormultilevelhandler.h"
#include "meshlink/node.h"
#include <QInputDialog>

#include <exception>

namespace Meshlink
{

SensorMultiLevelWidget::SensorMultiLevelWidget(
    Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_node(node)
    , m_ui(nullptr)
{
    m_handler = node ? node->handler<Meshlink::SensorMultiLevelHandler>()
                     : QSharedPointer<Meshlink::SensorMultiLevelHandler>();
    if (!m_handler)
        throw std::exception();
    m_ui = new ::Ui::SensorMultiLevelWidget;
    m_ui->setupUi(this);
    connect(
        m_handler.data(), &SensorMultiLevelHandler::valuesChanged, this, &SensorMultiLevelWidget::updateList);
    m_ui->pushButton->setVisible(m_node->commandClassVersion(0x31) > 4);
    updateList();
}

void SensorMultiLevelWidget::updateList()
{
    m_ui->listWidget->clear();
    const auto values = m_handler->values();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        auto* item = new QListWidgetItem(SensorMultiLevelHandler::sensorTypeName(it.key()) + QLatin1Char(' ')
                + QString::number(it.value(), 'g', 2) + QLatin1Char(' ')
                + SensorMultiLevelHandler::unitName(it.key(), m_handler->selectedScale(it.key())),
            m_ui->listWidget);
        item->setData(Qt::UserRole, it.key());
    }
}

void SensorMultiLevelWidget::on_pushButton_clicked()
{
    QListWidgetItem* item = m_ui->listWidget->currentItem();
    if (!item)
        return;
    const quint8 type = quint8(item->data(Qt::UserRole).toUInt());
    const QList<quint8> scales = m_handler->scalesFor(type);
    QStringList choices;
    for (quint8 scale : scales)
        choices << SensorMultiLevelHandler::unitName(type, scale);
    bool ok = false;
    const QString chosen = QInputDialog::getItem(
        this, tr("Change units"), tr("Please pick the units for this sensor"), choices, 0, false, &ok);
    if (!ok)
        return;
    const int index = choices.indexOf(chosen);
    if (index >= 0)
        m_handler->setSelectedScale(type, scales.at(index));
}

SensorMultiLevelWidget::~SensorMultiLevelWidget()
{
    delete m_ui;
}

} // namespace Meshlink
