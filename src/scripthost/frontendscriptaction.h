#pragma once

#include "zandor/izandoraction.h"

#include <QObject>
#include <QPointer>
#include <QScriptValue>

class FrontEndScriptDevice;
class IZandor6;

// The front-end face of one action of a script plug-in: palette name, editor and defaults come
// from functions of the script's action object.
class FrontEndScriptAction : public QObject, public IZandorAction
{
    Q_OBJECT

public:
    FrontEndScriptAction(FrontEndScriptDevice* device, const QScriptValue& action, int subType,
        const QString& name, int nodeType);
    ~FrontEndScriptAction() override;

    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;
    void initAction(Nortavex::Action* action, Nortavex::Target* target) override;
    int actionType() override;
    int actionSubType() override;
    QString name(int* nodeType) override;

private:
    IZandor6* m_host;
    QPointer<FrontEndScriptDevice> m_device;
    QScriptValue m_action;
    quint64 m_deviceId;
    int m_subType;
    QString m_name;
    int m_nodeType;
};
