#pragma once

#include "zir.h"

// The send-only transceiver.
class ZIR4 : public ZIR
{
    Q_OBJECT
public:
    ZIR4(const QString& path, const QString& serial, QObject* parent = nullptr,
        ZIRHidBackendPtr backend = ZIRHidBackendPtr(), const ZIRTimings& timings = ZIRTimings());

    ~ZIR4() override;

    bool isZIR1() const override { return false; }
    bool isZIR4() const override { return true; }

signals:
    void sendFinished(QString serial, bool success);

public slots:
    void _sendFinished(bool success);
};
