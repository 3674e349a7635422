#pragma once

#include "izirmanager.h"

#include <QSharedPointer>
#include <QWidget>

class IZandor6;
namespace Nortavex
{
class CommandNode;
}
namespace Ui
{
class ZIRStopSendActionDlg;
}

// Editor of the stop action: one transceiver of either kind, or all of them.
class ZIRStopSendActionDlg : public QWidget
{
    Q_OBJECT
public:
    ZIRStopSendActionDlg(IZandor6* host, QSharedPointer<Nortavex::IZIRManager> localManager,
        QSharedPointer<Nortavex::IZIRManager> manager, QSharedPointer<Nortavex::CommandNode> node,
        QWidget* parent = nullptr);
    ~ZIRStopSendActionDlg() override;

    QString allText() const { return m_allText; }

public slots:
    void onZIR1Arrived(QString serial);
    void onZIR4Arrived(QString serial);
    void onZIR1Removed(QString serial);
    void onZIR4Removed(QString serial);
    void on_zirPicker_currentIndexChanged(const QString& text);
    void on_zirPicker_editTextChanged(const QString& text);

private:
    void rebuildPicker();
    void storeSerial(const QString& text);

    IZandor6* m_host;
    QSharedPointer<Nortavex::IZIRManager> m_localManager;
    QSharedPointer<Nortavex::IZIRManager> m_zirManager;
    QSharedPointer<Nortavex::CommandNode> m_node;
    QString m_allText;
    Ui::ZIRStopSendActionDlg* m_ui;
};
