#pragma once

#include "zandor/izandoraction.h"

#include <QByteArray>
#include <QObject>

class IZandor6;

// Base of the window actions of device 1: they talk to their twin in the other process through
// the device's channel, by their sub-type as message id.
class IWinAction : public QObject, public IZandorAction
{
    Q_OBJECT

public:
    explicit IWinAction(IZandor6* host)
        : m_host(host)
    {
    }

signals:
    void outbound(quint64 id, QByteArray message);

public slots:
    virtual void inbound(QByteArray message) = 0;

protected:
    IZandor6* m_host;
};
