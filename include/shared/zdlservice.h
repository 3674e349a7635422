#pragma once

#include "shared/basenode.h"
#include "shared/engineservice.h"
#include "shared/filenode.h"
#include "shared/zdltree.h"

class IZandor6;

namespace Nortavex
{

class Settings;

// Back-end end of the "zdl." topic and keeper of the open node files: answers list and get
// requests, applies the edits of every front end to the engine's tree and tells every front end
// about them, saves files, and remembers which files are open across restarts.
//
// Files added by a front end are kept in the data directory ("zdl/<file id>.zdl"): a path chosen by a
// front end (another machine, maybe) never decides where the back end writes.
class ZdlService : public EngineService
{
    Q_OBJECT
public:
    ZdlService(EngineHub& hub, ZDLTree& tree, Settings& settings, IZandor6* host, QObject* parent = nullptr);

    // Opens the files that were open last time. False when one of them could not be read (it
    // stays in the list for the next start).
    bool loadOpenFiles();
    // The engine changed a node itself: tell every front end and mark its file unsaved.
    void nodeChanged(BaseNodePtr node);
    // Writes one file ("" every file); false when one could not be written.
    bool saveFile(const QString& fileId);
    // Where a file without a path of its own is written; empty for an id that is not a braced UUID.
    QString defaultPath(const QString& fileId) const;
    // The node-file limits of the settings, with the nodes the engine may still take.
    ZdlLimits limits() const;

    void handleRequest(ClientId client, const QString& requester, const QString& operation,
        const QByteArray& bytes) override;

signals:
    // A front end asked for the node-state counters of a file ("" all) to be reset.
    void resetStatesRequested(QString fileId);

private:
    void onGet(ClientId client, const QString& requester, const QString& fileId);
    void onLoad(ClientId client, const QString& requester, const QByteArray& record);
    void onUnload(const QString& fileId);
    void onSave(const QString& fileId);
    void onUpdate(ClientId client, const QString& requester, const QByteArray& record, const QString& sender,
        const QString& fileId, quint64 nodeId);
    void onMove(int mode, const QString& refFile, quint64 refId, const QString& sourceFile, quint64 sourceId,
        const QString& sender);
    void onNew(ClientId client, const QString& requester, int mode, const QString& refFile, quint64 refId,
        const QByteArray& record, const QString& sender);
    void onRemove(const QString& fileId, quint64 nodeId, const QString& sender);
    void broadcastList();
    void refuseOverNodes(const QString& what);
    quint64 nodesLeft() const;
    void storeOpenFiles();
    void logProblem(const QString& text);

    ZDLTree& m_tree;
    Settings& m_settings;
    IZandor6* m_host;
    // Files of the open list that could not be read at start: they stay in the list.
    QStringList m_unopened;
};

} // namespace Nortavex
