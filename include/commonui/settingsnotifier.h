#pragma once

#include <QObject>

namespace Nortavex
{

// The link between a plug-in's settings page and the settings dialog that shows it. The dialog finds
// it as the first descendant of the page: it asks the page to apply through emitApplySettings(), and
// the page reports edits and applies through emitSettingsChanged() and emitSettingsApplied().
class SettingsNotifier : public QObject
{
    Q_OBJECT
public:
    explicit SettingsNotifier(QObject* parent = nullptr);

    // True between an edit and the next apply.
    bool haveSettingsChanged() const { return m_changed; }

signals:
    void apply();
    void settingsChanged();
    void settingsApplied();

public slots:
    void emitApplySettings();
    void emitSettingsChanged();
    void emitSettingsApplied();

private:
    bool m_changed = false;
};

} // namespace Nortavex
