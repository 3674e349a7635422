#pragma once

#include "shared/control.h"

// One button of a remote. The toggle picks the odd or even code of the next send; it lives in
// memory only and survives updates of the stored fields.
class IDControl : public Nortavex::Control
{
    Q_OBJECT
public:
    IDControl(const Nortavex::Control& description, QObject* parent = nullptr);

    void assign(const Nortavex::DMObject& other) override;
    bool toggle();

private:
    bool m_toggle = false;
};
