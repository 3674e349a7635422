#include "pluginpicker.h"

#include "shared/plugindevice.h"

#include <QAbstractItemModel>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

PluginPicker::PluginPicker(QAbstractItemModel* model, quint64 pluginId, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_pluginId(pluginId)
    , m_descriptionLabel(new QLabel(tr("Description"), this))
    , m_pluginList(new QListView(this))
    , m_buttonBox(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setObjectName(QStringLiteral("PluginPicker"));
    setWindowTitle(tr("Plugin Picker"));
    resize(400, 300);
    m_descriptionLabel->setObjectName(QStringLiteral("descriptionLabel"));
    m_pluginList->setObjectName(QStringLiteral("pluginList"));
    m_pluginList->setAutoScrollMargin(16);
    m_pluginList->setAlternatingRowColors(true);
    m_pluginList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pluginList->setSelectionRectVisible(true);
    m_pluginList->setModel(model);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->setOrientation(Qt::Horizontal);
    m_buttonBox->button(QDialogButtonBox::Ok)->setText(tr("Ok"));
    m_buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_descriptionLabel);
    layout->addWidget(m_pluginList);
    layout->addWidget(m_buttonBox);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    QMetaObject::connectSlotsByName(this);
}

PluginPicker::~PluginPicker() = default;

bool PluginPicker::take(const QModelIndex& index)
{
    if (!index.isValid() || !index.internalPointer())
        return false;
    // Rows carry the listed device; its int id widens with its sign.
    const auto* device = static_cast<const PluginDevice*>(index.internalPointer());
    m_pluginId = quint64(qint64(device->id()));
    m_pluginName = device->name();
    return true;
}

void PluginPicker::on_pluginList_doubleClicked(QModelIndex index)
{
    if (take(index))
        accept();
}

void PluginPicker::on_buttonBox_accepted()
{
    if (take(m_pluginList->currentIndex()))
        accept();
}

void PluginPicker::on_buttonBox_rejected() { }
