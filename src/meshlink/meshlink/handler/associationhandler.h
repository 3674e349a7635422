#pragma once

#include "meshlink/handler/icommandclasshandler.h"

#include <QList>
#include <QMap>
#include <QSet>

namespace Meshlink
{

class IMeshlinkAPI;

// Reads the association groups of a node (following reports that span several frames), keeps
// them in the node record and writes new member lists, rebuilding the return routes of a
// routing slave afterwards.
class AssociationHandler : public ICommandClassHandler
{
    Q_OBJECT
public:
    AssociationHandler(QWeakPointer<Node> node, IMeshlinkAPI* api);

    quint8 maxGroups() const { return m_maxGroups; }
    quint8 maxNodes(quint8 group);
    QList<quint8> nodes(quint8 group) const { return m_groups.value(group); }
    void set(uchar group, QList<uchar> nodes);
    void clear(quint8 group);
    void get();

    void start() override;
    bool onCommand(Meshlink::CommandPtr command) override;
    bool canPoll() const override { return false; }
    QString name() const override;
    quint16 commandClassId() const override { return 0x85; }

public slots:
    void onPoll() override;

signals:
    void associationsChanged();

private:
    void get(quint8 group);
    void getIncomplete();
    bool processGet(const QByteArray& payload, quint8 asked);
    void assignReturnRoutes();
    void loadSettings();
    void saveSettings();
    void queueRemoveAll(quint8 group);

    IMeshlinkAPI* m_api;
    quint8 m_expectedSequence = 0;
    quint8 m_maxGroups = 0;
    QMap<quint8, quint8> m_maxNodes;
    QMap<quint8, QList<quint8>> m_groups;
    QMap<quint8, quint8> m_complete;
    // Groups whose capacity came from the device (a report or the stored record).
    QSet<quint8> m_capacityKnown;
};

} // namespace Meshlink
