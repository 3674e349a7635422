#pragma once

#include "izirmanager.h"

#include <QFrame>
#include <QSharedPointer>

class IZandor6;
namespace Nortavex
{
class CommandNode;
}
namespace Ui
{
class ZIR1ActionDialog;
}

// Editor of the send action: transceiver, outputs, repeat count and the CCF text with a pulse
// plot; every change is written to the node's action at once.
class ZIR1ActionDialog : public QFrame
{
    Q_OBJECT
public:
    ZIR1ActionDialog(IZandor6* host, int subType, QSharedPointer<Nortavex::IZIRManager> localManager,
        QSharedPointer<Nortavex::IZIRManager> manager, QSharedPointer<Nortavex::CommandNode> node,
        QWidget* parent = nullptr);
    ~ZIR1ActionDialog() override;

    QString allText() const { return m_allText; }

public slots:
    void on_zirPicker_currentIndexChanged(const QString& text);
    void on_zirPicker_editTextChanged(const QString& text);
    void on_zirPicker_activated(const QString& text);
    void on_outputList_currentIndexChanged(int index);
    void on_repeatCount_valueChanged(int value);
    void on_repeatCount_editingFinished();
    void on_ccfEdit_textChanged();
    void ccfChanged(QString ccf);
    void on_learnButton_clicked();
    void on_irBenchButton_clicked();
    void onZIR1Arrived(QString serial, uchar revision);
    void onZIR4Arrived(QString serial, uchar revision);
    void onZIR1Removed(QString serial);
    void onZIR4Removed(QString serial);

private:
    void serialListChanged();
    void storeSerial(const QString& text);

    IZandor6* m_host;
    int m_subType;
    QSharedPointer<Nortavex::IZIRManager> m_localManager;
    QSharedPointer<Nortavex::IZIRManager> m_zirManager;
    QSharedPointer<Nortavex::CommandNode> m_node;
    QString m_allText;
    Ui::ZIR1ActionDialog* m_ui;
};
