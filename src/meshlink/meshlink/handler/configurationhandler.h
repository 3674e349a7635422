#pragma once

#include "meshlink/handler/icommandclasshandler.h"

namespace Meshlink
{

// Writes device configuration parameters and announces every configuration value reported.
class ConfigurationHandler : public ICommandClassHandler
{
    Q_OBJECT
public:
    explicit ConfigurationHandler(QWeakPointer<Node> node);

    void set(quint8 parameter, qint32 value, quint8 size, bool useDefault);
    void get(quint8 parameter);

    bool onCommand(Meshlink::CommandPtr command) override;
    bool canPoll() const override { return false; }
    QString name() const override { return QString(); }
    quint16 commandClassId() const override { return 0x70; }

public slots:
    void onPoll() override { }

signals:
    void onGetValue(quint8 param, quint32 value);
};

} // namespace Meshlink
