#pragma once

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QDialogButtonBox;
class QLineEdit;

namespace Nortavex
{
class Control;
class ControlDConfig;
} // namespace Nortavex

// The voice-recognition settings of one control: its spoken command and whether voice control
// is allowed. They live in the control's display configuration, which accepting stores back.
class VoiceSettings : public QDialog
{
    Q_OBJECT
public:
    explicit VoiceSettings(QWidget* parent = nullptr);
    ~VoiceSettings() override;

    QString serializedConfig() const;

    QLineEdit* voiceCommandEdit() const { return m_voiceCommand; }
    QCheckBox* voiceEnabledBox() const { return m_voiceCommandsEnabled; }
    QDialogButtonBox* buttonBox() const { return m_buttonBox; }

public slots:
    void controlSelected(Nortavex::Control* control, Nortavex::ControlDConfig* config);
    void onChanged();

private slots:
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();

private:
    // The window may delete the control while the dialog still knows it.
    QPointer<Nortavex::Control> m_control;
    Nortavex::ControlDConfig* m_config = nullptr;
    QLineEdit* m_voiceCommand;
    QCheckBox* m_voiceCommandsEnabled;
    QDialogButtonBox* m_buttonBox;
};
