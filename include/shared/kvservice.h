#pragma once

#include "shared/engineservice.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTimer>

#include <limits>
#include <memory>
#include <vector>

class IZandor6;

namespace Nortavex
{

class KVStore;

// Back end of "kv.": "preload"(pattern) is answered with the matching pairs, "setValue"(key,
// value) stores; every change of the store reaches every front end as "valueChanged". Pairs too
// large for one message are answered with "preloadParts"(pattern, number of parts), then that
// many "preload" answers, each holding some of the pairs; a pair too large for a message of its
// own is left out, with a line in the host's log. A large or costly preload is matched and sent in
// slices of a few milliseconds, between which the engine serves everything else; a front end's
// next part is made only once it has taken most of the last, and its preloads are answered in the
// order it asked them.
class KVService : public EngineService
{
    Q_OBJECT
public:
    KVService(KVStore& store, EngineHub& hub, IZandor6* host = nullptr, QObject* parent = nullptr);
    ~KVService() override;

    // Bytes one part of a preload answer carries when it has several (a larger pair goes alone).
    static constexpr qint64 PartBytes = 4 * 1024 * 1024;
    // Preloads one front end may have waiting; past it the next is answered empty, logged.
    static constexpr int MaxWaitingPreloads = 64;

    void handleRequest(ClientId client, const QString& requester, const QString& operation,
        const QByteArray& bytes) override;
    void clientDisconnected(ClientId client) override;

    // The most bytes one preload answer carries (the frame limit takes precedence); lowered by
    // tests so that a store too large for one answer need not be as large as a frame.
    void setAnswerRoom(qint64 bytes) { m_answerRoom = bytes; }
    // Preloads not answered in full yet.
    int waitingPreloads() const { return int(m_preloads.size()); }

private:
    struct Preload;
    void logProblem(const QString& text);
    void answerPreload(ClientId client, const QString& requester, const QString& pattern);
    // Works on the preload until it is answered (true) or the slice is over.
    bool work(Preload& preload, const QElapsedTimer& slice);
    bool match(Preload& preload, const QElapsedTimer& slice);
    void sendPart(Preload& preload);
    void workOnWaiting();

    KVStore& m_store;
    IZandor6* m_host;
    qint64 m_answerRoom = std::numeric_limits<qint64>::max();
    // In the order asked; of each front end's, the first is worked on, the front ends in turn.
    std::vector<std::unique_ptr<Preload>> m_preloads;
    ClientId m_lastServed = 0;
    QTimer m_slices;
    QSet<ClientId> m_overflowReported;
};

} // namespace Nortavex
