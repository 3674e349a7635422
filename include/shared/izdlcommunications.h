#pragma once

#include "shared/basenode.h"
#include "shared/filenode.h"
#include "shared/zdltree.h"

#include <QString>

namespace Nortavex
{

// The node-tree requests a front end makes of the back end. Each returns true when the request was
// handed to the connection; the answer comes later as a signal of the implementing channel.
class IZDLCommunications
{
public:
    virtual ~IZDLCommunications() = default;

    virtual bool getRequest(const QString& fileId, quint64 timeout = 1000) = 0;
    virtual bool listRequest(quint64 timeout = 1000) = 0;
    virtual bool loadRequest(QSharedPointer<FileNode> file, quint64 timeout = 1000) = 0;
    virtual bool unloadRequest(const QString& fileId, quint64 timeout = 1000) = 0;
    // An empty file id saves every file.
    virtual bool saveRequest(const QString& fileId, quint64 timeout = 1000) = 0;
    virtual bool updateNodeRequest(BaseNodePtr node, const QString& sender, const QString& fileId,
        quint64 nodeId, quint64 timeout = 1000)
        = 0;
    virtual bool moveNodeRequest(ZDLTree::AttachMode mode, BaseNodePtr ref, BaseNodePtr source,
        const QString& sender, quint64 timeout = 1000)
        = 0;
    virtual bool newNodeRequest(ZDLTree::AttachMode mode, BaseNodePtr ref, BaseNodePtr node,
        const QString& sender, quint64 timeout = 1000)
        = 0;
    virtual bool removeNodeRequest(BaseNodePtr node, const QString& sender, quint64 timeout = 1000) = 0;
    virtual bool resetStatesRequest(const QString& fileId, quint64 timeout = 1000) = 0;
};

} // namespace Nortavex
