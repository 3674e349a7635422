#include "voicesettings.h"

#include "shared/control.h"
#include "shared/controldconfig.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>

VoiceSettings::VoiceSettings(QWidget* parent)
    : QDialog(parent)
    , m_voiceCommand(new QLineEdit(this))
    , m_voiceCommandsEnabled(new QCheckBox(tr("Allow voice control"), this))
    , m_buttonBox(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setObjectName(QStringLiteral("VoiceSettings"));
    setWindowTitle(tr("Voice Recognition Settings"));
    resize(400, 300);
    auto* label = new QLabel(tr("Voice Command"), this);
    label->setObjectName(QStringLiteral("label"));
    m_voiceCommand->setObjectName(QStringLiteral("voiceCommand"));
    m_voiceCommandsEnabled->setObjectName(QStringLiteral("voiceCommandsEnabled"));
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->button(QDialogButtonBox::Ok)->setText(tr("Ok"));
    m_buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_voiceCommand, 0, 1);
    grid->addWidget(m_voiceCommandsEnabled, 1, 1);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0);
    grid->addWidget(line, 3, 0, 1, 2);
    grid->addWidget(m_buttonBox, 4, 0, 1, 2);
    QMetaObject::connectSlotsByName(this);
}

VoiceSettings::~VoiceSettings() = default;

void VoiceSettings::controlSelected(Nortavex::Control* control, Nortavex::ControlDConfig* config)
{
    m_control = control;
    m_config = config;
    if (!config)
        return;
    m_voiceCommand->setText(config->voiceCommand());
    m_voiceCommandsEnabled->setChecked(config->hasVoiceSupport());
}

void VoiceSettings::onChanged()
{
    if (!m_config)
        return;
    m_config->setVoiceCommand(m_voiceCommand->text());
    m_config->setVoiceSupport(m_voiceCommandsEnabled->isChecked());
}

void VoiceSettings::on_buttonBox_accepted()
{
    if (m_config && m_control) {
        onChanged();
        m_control->setDconfig(m_config->serialize());
    }
    hide();
}

void VoiceSettings::on_buttonBox_rejected()
{
    hide();
}

QString VoiceSettings::serializedConfig() const
{
    return m_config ? m_config->serialize() : QString();
}
