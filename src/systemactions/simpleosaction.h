#pragma once

#include "zandor/izandoraction.h"

#include <QObject>

class IZandor6;

// The monitor, power, sound, program and media commands of the OS device, one object per sub-type.
class SimpleOSAction : public QObject, public IZandorAction
{
    Q_OBJECT
public:
    enum SimpleOSActionType {
        MonitorOff = 6,
        MonitorOn = 7,
        ScreenSaver = 8,
        PlayWav = 9,
        ShutDown = 10,
        PowerOff = 11,
        LogOff = 12,
        Reboot = 13,
        Execute = 14,
        EjectMedia = 20,
        LoadMedia = 21,
    };
    Q_ENUM(SimpleOSActionType)

    SimpleOSAction(int subType, IZandor6* host);

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    void frontEndTriggerCommand(QSharedPointer<Nortavex::CommandNode> node,
        QSharedPointer<Nortavex::Event> event, const QString& session, const QByteArray& payload) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;
    void initAction(Nortavex::Action* action, Nortavex::Target* target) override;
    int actionType() override { return 2; }
    int actionSubType() override { return m_subType; }
    QString name(int* nodeType) override;

    void execute(const QString& file, const QString& parameters, QSharedPointer<Nortavex::CommandNode> node,
        QSharedPointer<Nortavex::Event> event);

private:
    void media(QSharedPointer<Nortavex::CommandNode> node, bool eject);
    void playSound(const QString& file);

    int m_subType;
    IZandor6* m_host;
};

bool setPrivilege(const QString& name, bool enable);
bool exitWindows(int flags);
bool ejectMedia(QString drive, bool eject);
bool ejectVolume(const QString& path);
bool loadMedia(const QString& path);
