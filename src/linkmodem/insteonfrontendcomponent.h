#pragma once

#include "plmproxy.h"
#include "shared/component.h"

// One modem in a front end's device manager: owns the modem proxy the dialogs work on.
class InsteonFrontendComponent : public Nortavex::Component
{
    Q_OBJECT
public:
    InsteonFrontendComponent(const Nortavex::Component& description, QObject* parent = nullptr);

    PLMProxy* proxy() { return &m_proxy; }

public slots:
    void start() override;
    void stop() override;

signals:
    void transmitPlmMessage(quint64 id, QByteArray plmMessage);

private:
    PLMProxy m_proxy;
};
