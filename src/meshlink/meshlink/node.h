#pragma once

#include "meshlink/endpointinfo.h"
#include "meshlink/transaction/command.h"
#include "meshlink/transaction/icommandtransaction.h"

#include <QMap>
#include <QObject>
#include <QVariant>
#include <functional>

namespace Meshlink
{

class IMeshlinkAPI;

// One Z-Wave node or end point as the controller sees it. This is the part the controller
// needs: protocol information, the command-class list, S0 inclusion and the record; the
// interview steps and the command-class handlers build on it.
class Node : public QObject
{
    Q_OBJECT
public:
    enum Status { Responding = 1, NotResponding = 3 };
    Q_ENUM(Status)

    typedef std::function<void(bool ok, QList<quint16> classes)> ClassListCallback;
    typedef std::function<void(quint8 nodeId, quint8 endPointId, ClassListCallback callback)>
        ClassListRequest;

    Node(IMeshlinkAPI* api, quint8 nodeId, quint8 endPointId, const QVariant& storedData,
        ClassListRequest commandClassLookup);
    ~Node() override;

    void setThisPtr(QWeakPointer<Node> self);
    void setDetails(
        quint8 capability, quint8 security, quint8 reserved, quint8 basic, quint8 generic, quint8 specific);
    void initialize();
    void onCommand(CommandPtr command);
    void onSecureInclusionFinished(bool success);
    void onWakeUp();
    void save();

    QList<QSharedPointer<EndPointInfo>> endPoints() const { return m_endPoints; }
    quint8 nodeId() const { return m_nodeId; }
    quint8 endPointId() const { return m_endPointId; }
    quint8 capability() const { return m_capability; }
    quint8 security() const { return m_security; }
    quint8 reserved() const { return m_reserved; }
    quint8 basic() const { return m_basic; }
    quint8 generic() const { return m_generic; }
    quint8 specific() const { return m_specific; }
    QList<quint16> commandClasses() const { return m_classes.keys(); }
    bool isClassSecure(quint16 commandClass) const { return m_classes.value(commandClass, false); }
    bool isSecurelyIncluded() const { return m_securelyIncluded; }
    IMeshlinkAPI* api() const { return m_api; }
    int commandClassVersion(quint16 commandClass) const { return m_versions.value(commandClass, -1); }
    // The two settings values of a class's record entry; invalid when the class is absent.
    QVariant handlerData(quint16 commandClass) const { return m_handlerSettings.value(commandClass); }
    QVariant specificHandlerData(quint16 commandClass) const
    {
        return m_specificHandlerSettings.value(commandClass);
    }
    // Replace a settings value and save the record at once; nothing when the class is absent.
    void setHandlerData(quint16 commandClass, const QVariant& data);
    void setSpecificHandlerData(quint16 commandClass, const QVariant& data);
    bool isListening() const { return (m_capability & 0x80) != 0 || isFlirs(); }
    bool isFlirs() const { return (m_security & 0x60) != 0; }

    bool classesKnown() const { return m_classesKnown; }
    bool manufacturerKnown() const { return m_manufacturerKnown; }
    quint16 manufacturerId() const { return m_manufacturerId; }
    quint16 productType() const { return m_productType; }
    quint16 productId() const { return m_productId; }
    bool versionInfoKnown() const { return m_versionInfoKnown; }
    quint8 libraryType() const { return m_libraryType; }
    quint8 protocolVersion() const { return m_protocolVersion; }
    quint8 protocolSubVersion() const { return m_protocolSubVersion; }
    quint8 applicationVersion() const { return m_applicationVersion; }
    quint8 applicationSubVersion() const { return m_applicationSubVersion; }
    bool endPointsKnown() const { return m_endPointsKnown; }

    Status status() const { return m_status; }
    void setPresent(bool present) { m_present = present; }
    bool isPresent() const { return m_present; }

public slots:
    void setStatus(Meshlink::Node::Status status);

signals:
    void save(quint8 nodeId, quint8 endPointId, QVariant data);
    void queue(Meshlink::ICommandTransactionPtr tx);
    void endPointArrived(
        quint8 nodeId, quint8 endPointId, quint8 generic, quint8 specific, QList<quint16> commandClasses);
    void includeMeSecurely(quint8 nodeId, quint8 basic);
    void initialized(quint8 nodeId, quint8 endPointId);
    void statusChanged(Meshlink::Node::Status status);

private:
    void load(const QVariant& record);
    void applyClassList(const QList<quint16>& classes, bool secure);

    Status m_status = NotResponding;
    bool m_present = true;
    bool m_classesKnown = false;
    bool m_securelyIncluded = false;
    IMeshlinkAPI* m_api;
    quint8 m_nodeId;
    quint8 m_endPointId;
    quint8 m_capability = 0;
    quint8 m_security = 0;
    quint8 m_reserved = 0;
    quint8 m_basic = 0;
    quint8 m_generic = 0;
    quint8 m_specific = 0;
    QMap<quint16, bool> m_classes; // class id -> used S0-secured
    QMap<quint16, int> m_versions; // class id -> version (-1 still to learn), kept for the record
    // Handler settings of each class as last read or saved; kept whole so a save never drops them.
    QMap<quint16, QVariant> m_handlerSettings;
    QMap<quint16, QVariant> m_specificHandlerSettings;
    bool m_manufacturerKnown = false;
    quint16 m_manufacturerId = 0;
    quint16 m_productType = 0;
    quint16 m_productId = 0;
    bool m_versionInfoKnown = false;
    quint8 m_libraryType = 0;
    quint8 m_protocolVersion = 0;
    quint8 m_protocolSubVersion = 0;
    quint8 m_applicationVersion = 0;
    quint8 m_applicationSubVersion = 0;
    bool m_endPointsKnown = false;
    ClassListRequest m_classListRequest;
    QList<QSharedPointer<EndPointInfo>> m_endPoints;
    QWeakPointer<Node> m_self;
};

typedef QSharedPointer<Node> NodePtr;

} // namespace Meshlink

Q_DECLARE_METATYPE(Meshlink::Node::Status)
