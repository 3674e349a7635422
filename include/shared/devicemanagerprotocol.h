#pragma once

#include <QString>

namespace Nortavex
{

// Operation names of the "dm." topic, shared by both ends.
//
// Requests (front end -> back end), arguments in order:
//   load                 -                                       -> notification "loaded" to that front end
//   changeControlValue   quint64 id, QString value, QString sender
//   controlIdsByPath     quint64 token, QString path, QString sender -> answer (token, QList<quint64>, bool
//   ok) addComponent/updateComponent   ComponentPtr, QString sender addDevice/updateDevice         DevicePtr,
//   QString sender addControl/updateControl       ControlPtr, QString sender
//   deleteComponent/deleteDevice/deleteControl   quint64 id, QString sender
//   updateConfig         qint32 type, quint64 id, QString config, QString sender
//   addLocation QString name; renameLocation quint64 id, QString name; deleteLocation quint64 id
// Notifications (back end -> every front end) carry the sync signals' arguments; a status
// travels as qint32.
namespace DeviceManagerProtocol
{
    const QString Topic = QStringLiteral("dm.");

    const QString Load = QStringLiteral("load");
    const QString ChangeControlValue = QStringLiteral("changeControlValue");
    const QString ControlIdsByPath = QStringLiteral("controlIdsByPath");
    const QString AddComponent = QStringLiteral("addComponent");
    const QString UpdateComponent = QStringLiteral("updateComponent");
    const QString DeleteComponent = QStringLiteral("deleteComponent");
    const QString AddDevice = QStringLiteral("addDevice");
    const QString UpdateDevice = QStringLiteral("updateDevice");
    const QString DeleteDevice = QStringLiteral("deleteDevice");
    const QString AddControl = QStringLiteral("addControl");
    const QString UpdateControl = QStringLiteral("updateControl");
    const QString DeleteControl = QStringLiteral("deleteControl");
    const QString UpdateConfig = QStringLiteral("updateConfig");
    const QString AddLocation = QStringLiteral("addLocation");
    const QString RenameLocation = QStringLiteral("renameLocation");
    const QString DeleteLocation = QStringLiteral("deleteLocation");

    const QString Loaded = QStringLiteral("loaded");
    const QString ComponentAdded = QStringLiteral("componentAdded");
    const QString ComponentUpdated = QStringLiteral("componentUpdated");
    const QString ComponentDeleted = QStringLiteral("componentDeleted");
    const QString DeviceAdded = QStringLiteral("deviceAdded");
    const QString DeviceUpdated = QStringLiteral("deviceUpdated");
    const QString DeviceDeleted = QStringLiteral("deviceDeleted");
    const QString ControlAdded = QStringLiteral("controlAdded");
    const QString ControlUpdated = QStringLiteral("controlUpdated");
    const QString ControlDeleted = QStringLiteral("controlDeleted");
    const QString ControlValueChanged = QStringLiteral("controlValueChanged");
    const QString DeviceStatusChanged = QStringLiteral("deviceStatusChanged");
    const QString LocationsChanged = QStringLiteral("locationsChanged");
} // namespace DeviceManagerProtocol

} // namespace Nortavex
