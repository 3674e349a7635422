#pragma once

#include "shared/control.h"

class PLM;

// A control of an Insteon device or of the modem's scenes: value requests go to the device's
// profile, or for a scene to the modem's ALL-Link command.
class InsteonControl : public Nortavex::Control
{
    Q_OBJECT
public:
    InsteonControl(PLM* plm, const Nortavex::Control& description, QObject* parent = nullptr);

public slots:
    void requestValueChange(QString value, QString sender) override;
    virtual void setAndPropagateValue(QString value, QString sender);

private:
    PLM* m_plm;
};
