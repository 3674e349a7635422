#pragma once

#include "shared/control.h"

// An output of a transceiver. Protocols with a toggle bit alternate between the code's odd and
// even form; the toggle lives as long as the control object.
class ZIRControl : public Nortavex::Control
{
    Q_OBJECT
public:
    ZIRControl(const Nortavex::Control& description, QObject* parent = nullptr);

    bool nextToggle();

private:
    bool m_toggle = false;
};
