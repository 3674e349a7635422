#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include "zandor/iqueryinterface.h"

class IZandor6;
class IZandorAction;
class IZandorComponentManager;
class QWidget;

namespace Nortavex
{
class ICCFLearner;
}

// One device of a plug-in, made once per host. Its two halves (back end and each front end)
// talk through outbound() -> the other half's inbound(), relayed unchanged by the hosts.
class IZandorDevice : public QObject, public IQueryInterface
{
    Q_OBJECT
public:
    explicit IZandorDevice(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~IZandorDevice() override = default;

    virtual QString name() = 0;
    virtual QString description() = 0;
    virtual quint64 id() = 0;
    virtual bool init(IZandor6* host) = 0;
    virtual bool initialized() = 0;
    virtual bool matchEvent(quint64 deviceId, const QString& a, const QString& b) = 0;
    virtual QList<QSharedPointer<IZandorAction>> actions() = 0;
    virtual IZandorComponentManager* componentManager() { return nullptr; }
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void deinit() = 0;
    virtual bool hasConfig() = 0;
    virtual QWidget* config(QWidget* parent) = 0;
    virtual bool hasCCFLearner() { return false; }
    // The caller owns the learner.
    virtual Nortavex::ICCFLearner* getCCFLearner(QWidget* parent)
    {
        Q_UNUSED(parent)
        return nullptr;
    }

public slots:
    virtual void inbound(quint64 deviceId, quint64 msgId, QByteArray message) = 0;

signals:
    void outbound(quint64 deviceId, quint64 msgId, QByteArray message);
};
