#pragma once

#include "shared/control.h"

namespace Nortavex
{
class Nest;
class Device;

// A structure's "AWAY" control: value requests become writes of the away state.
class NestStructureControl : public Control
{
    Q_OBJECT
public:
    NestStructureControl(QString nestId, Nest* nest, const Control& description, Device* parent);

    void loadInitialValues();
    virtual void setAndPropagateValue(QString value, QString sender);

public slots:
    void requestValueChange(QString value, QString sender) override;
    void onAwayChanged(QString id, QString away);

private:
    QString m_nestId;
    Nest* m_nest; // the owning component's client
};

} // namespace Nortavex
