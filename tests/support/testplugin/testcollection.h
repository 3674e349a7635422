#pragma once

#include "shared/devicecollection.h"

#include <QVariantList>

namespace ZandorTestPlugin
{

// A plain collection that remembers every value request it gets, so that tests can see what
// reached the plug-in. Each entry is a map with "controlId", "value" and "sender".
class TestCollection : public Nortavex::DeviceCollection
{
    Q_OBJECT
    Q_PROPERTY(QVariantList receivedValues READ receivedValues)
public:
    explicit TestCollection(quint64 pluginId, QObject* parent = nullptr);
    ~TestCollection() override;

    QVariantList receivedValues() const { return m_received; }

public slots:
    void onChangeControlValueRequest(quint64 controlId, QString value, QString sender) override;

private:
    QVariantList m_received;
};

} // namespace ZandorTestPlugin
