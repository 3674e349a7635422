#include "pluginpickerframe.h"

#include "shared/action.h"
#include "shared/commandnode.h"

#include <QLabel>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>

PluginPickerFrame::PluginPickerFrame(QSharedPointer<Nortavex::CommandNode> node, QWidget* parent)
    : QFrame(parent)
    , m_node(node)
{
    setObjectName(QStringLiteral("PluginPickerFrame"));
    resize(400, 300);
    setWindowTitle(QStringLiteral("Frame"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label
        = new QLabel(tr("Enter the plugin number of the plugin you wish to enable or disable. You can "
                        "find the plugin numbers on the settings configuration dialog."),
            this);
    label->setObjectName(QStringLiteral("label"));
    label->setWordWrap(true);
    layout->addWidget(label);
    m_pluginId = new QSpinBox(this);
    m_pluginId->setObjectName(QStringLiteral("pluginId"));
    m_pluginId->setMinimum(1);
    // The whole id range, so that opening an editor never rewrites a stored id.
    m_pluginId->setMaximum(std::numeric_limits<int>::max());
    layout->addWidget(m_pluginId);
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    QMetaObject::connectSlotsByName(this);

    m_pluginId->setValue(int(m_node->action()->iValue1().toULongLong()));
}

PluginPickerFrame::~PluginPickerFrame() = default;

void PluginPickerFrame::on_pluginId_valueChanged(const QString& text)
{
    m_node->action()->setiValue1(text);
}
