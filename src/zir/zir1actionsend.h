#pragma once

#include "izirmanager.h"
#include "zandor/izandoraction.h"

#include <QObject>
#include <QSharedPointer>

class IZandor6;

// Sends one CCF code through a ZIR-1 (sub-type 1) or ZIR-4 (sub-type 4) transceiver, or through
// every attached one, on a set of outputs with a repeat count.
class ZIR1ActionSend : public QObject, public IZandorAction
{
    Q_OBJECT
public:
    ZIR1ActionSend(
        quint64 deviceId, int subType, QSharedPointer<Nortavex::IZIRManager> manager, IZandor6* host);

    void setLocalManager(QSharedPointer<Nortavex::IZIRManager> manager) { m_localManager = manager; }
    void setZirManager(QSharedPointer<Nortavex::IZIRManager> manager) { m_zirManager = manager; }

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;
    void initAction(Nortavex::Action* action, Nortavex::Target* target) override;
    int actionType() override;
    int actionSubType() override;
    QString name(int* nodeType) override;

    // The row for a code that no transceiver took ("Class::method" first), for every way a code
    // is sent.
    static QString notSent(const QString& where, const QString& serial);
    // Sends through the manager; false when no transceiver took the code (none by that serial,
    // or, with the manager that holds the transceivers, none at all for every transceiver).
    static bool send(Nortavex::IZIRManager& manager, bool holdsTransceivers, const QString& serial,
        uchar bitmask, uchar repeats, const QString& ccf);

private:
    IZandor6* m_host;
    QSharedPointer<Nortavex::IZIRManager> m_localManager;
    QSharedPointer<Nortavex::IZIRManager> m_zirManager;
    quint64 m_deviceId;
    int m_subType;
};
