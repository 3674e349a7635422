#pragma once

#include "shared/communicationchannel.h"
#include "shared/izdlcommunications.h"

class QWidget;

namespace Nortavex
{

// Front-end end of the "zdl." topic: node-tree requests to the back end and its answers. Edits are
// answered to every front end, so that two windows on one back end stay in step; each answer
// carries the sender text of the request that caused it.
class ZDLCommunications : public CommunicationChannel, public IZDLCommunications
{
    Q_OBJECT
public:
    static QString topicName() { return QStringLiteral("zdl."); }

    explicit ZDLCommunications(QObject* parent = nullptr);
    // For node pickers and editors, whose channel lives with their window.
    explicit ZDLCommunications(QWidget* parent);

    // The wire form of a node: one node record in a byte array (empty for a null node).
    static QByteArray nodeRecord(BaseNodePtr node, bool withChildren);
    // The node of a byte array holding exactly one whole record; null otherwise.
    static BaseNodePtr readNodeRecord(const QByteArray& bytes);
    // The same, refusing a record of more than `maxNodes` nodes before any is made.
    static BaseNodePtr readNodeRecord(const QByteArray& bytes, quint64 maxNodes, bool* overNodes);

    bool getRequest(const QString& fileId, quint64 timeout = 1000) override;
    bool listRequest(quint64 timeout = 1000) override;
    bool loadRequest(QSharedPointer<FileNode> file, quint64 timeout = 1000) override;
    bool unloadRequest(const QString& fileId, quint64 timeout = 1000) override;
    bool saveRequest(const QString& fileId, quint64 timeout = 1000) override;
    bool updateNodeRequest(BaseNodePtr node, const QString& sender, const QString& fileId, quint64 nodeId,
        quint64 timeout = 1000) override;
    bool moveNodeRequest(ZDLTree::AttachMode mode, BaseNodePtr ref, BaseNodePtr source, const QString& sender,
        quint64 timeout = 1000) override;
    bool newNodeRequest(ZDLTree::AttachMode mode, BaseNodePtr ref, BaseNodePtr node, const QString& sender,
        quint64 timeout = 1000) override;
    bool removeNodeRequest(BaseNodePtr node, const QString& sender, quint64 timeout = 1000) override;
    bool resetStatesRequest(const QString& fileId, quint64 timeout = 1000) override;

signals:
    // A file's whole tree (null when the back end has no such file).
    void get(QString fileId, Nortavex::BaseNodePtr fileRoot);
    void list(QStringList fileIds);
    void unload(QString fileId, bool ok);
    void save(QString fileId, bool ok);
    // The node as stored after the change (without children).
    void update(Nortavex::BaseNodePtr node, QString sender, QString fileId, quint64 nodeId, bool ok);
    void moveNode(QString sourceFileId, quint64 sourceId, QString refFileId, quint64 refId,
        Nortavex::ZDLTree::AttachMode mode, QString sender, bool ok);
    // The node as inserted, with its new ids and its subtree; mode as finally applied.
    void newNode(Nortavex::BaseNodePtr node, QString sender, QString refFileId, quint64 refId,
        Nortavex::ZDLTree::AttachMode mode, bool ok);
    void removeNode(QString fileId, quint64 nodeId, QString sender, bool ok);
    void resetStates(QString fileId);

protected:
    void handleIncoming(const QString& operation, const QByteArray& bytes, bool isAnswer) override;
};

} // namespace Nortavex
