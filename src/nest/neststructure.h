#pragma once

#include "nestobject.h"

namespace Nortavex
{

class NestStructure : public NestObject
{
    Q_OBJECT
public:
    NestStructure(const QString& id, QObject* parent);

    void update(QJsonObject data) override;
    void connectSignals() override;

    QString away() const { return m_away; }
    // The away states, as the display list of a list control.
    QString awayValues() const;

signals:
    void awayChanged(QString id, QString away);

private:
    QString m_away;
};

} // namespace Nortavex
