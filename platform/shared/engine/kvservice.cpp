#include "shared/kvservice.h"

#include "shared/kvstore.h"
#include "shared/wildcardpattern.h"
#include "shared/wireprotocol.h"
#include "zandor/izandor6.h"

#include "enginelogging.h"
#include <QDebug>
#include <QVector>

#include <algorithm>

namespace Nortavex
{

namespace
{

    // The bytes QDataStream writes for a pattern and for the start of a map of pairs, and for
    // one pair, counted before any is packed.
    qint64 answerHead(const QString& pattern)
    {
        return 4 + 2 * qint64(pattern.size()) + 4;
    }

    qint64 pairSize(const QString& key, const QString& value)
    {
        return 8 + 2 * (qint64(key.size()) + qint64(value.size()));
    }

} // namespace

namespace
{
    // How long one turn of work on the waiting preloads may hold the engine.
    constexpr qint64 SliceMs = 5;
    // A reader holding more than this unsent gets its next part once it has taken some.
    constexpr qint64 ReaderBacklog = 2 * KVService::PartBytes;
    // How often a preload waiting only for its reader looks again.
    constexpr int ReaderPollMs = 10;
} // namespace

struct KVService::Preload {
    ClientId client = 0;
    QString requester;
    QString pattern;
    std::unique_ptr<WildcardPattern> wildcard;
    bool matched = false;
    bool started = false;
    QString resume; // the next key to look at
    qint64 room = 0;
    qint64 head = 0;
    qint64 partSize = 0;
    QStringList keys; // matching, in order
    QVector<int> partEnds; // where each part's keys end
    QStringList left; // too large for any message
    int nextPart = -1; // -1: the answer not begun
    bool cancelled = false; // its front end has gone
};

KVService::KVService(KVStore& store, EngineHub& hub, IZandor6* host, QObject* parent)
    : EngineService(QStringLiteral("kv."), hub, parent)
    , m_store(store)
    , m_host(host)
{
    connect(&m_store, &KVStore::valueChanged, this, [this](const QString& key, const QString& value) {
        broadcastArgs(QStringLiteral("valueChanged"), key, value);
    });
    m_slices.setSingleShot(true);
    connect(&m_slices, &QTimer::timeout, this, &KVService::workOnWaiting);
}

KVService::~KVService() = default;

void KVService::logProblem(const QString& text)
{
    if (m_host)
        m_host->log(IZandor6::Warning, QStringLiteral("Zandor"), text, QString(), 0);
    else
        qCDebug(lcEngine).noquote() << "KVService /" << peerText(text);
}

void KVService::answerPreload(ClientId client, const QString& requester, const QString& pattern)
{
    int waiting = 0;
    for (const auto& preload : m_preloads)
        waiting += preload->client == client ? 1 : 0;
    if (waiting >= MaxWaitingPreloads) {
        // Each waiting preload holds its pattern and what matched: a front end asking faster
        // than it reads gets empty answers instead of growing the engine without end.
        if (!m_overflowReported.contains(client)) {
            m_overflowReported.insert(client);
            logProblem(tr("A front end asked for more than %1 key-value preloads at once; the preload of %2 "
                          "and those after it are answered empty until it has taken the others.")
                           .arg(MaxWaitingPreloads)
                           .arg(pattern.left(200)));
        }
        answerArgs(client, requester, QStringLiteral("preload"), pattern, QMap<QString, QString>());
        return;
    }
    if (pattern.size() > WildcardPattern::MaxLength)
        logProblem(tr("A key-value preload asked with a pattern of %1 characters matches nothing: a pattern "
                      "may have at most %2.")
                       .arg(pattern.size())
                       .arg(WildcardPattern::MaxLength));
    auto preload = std::make_unique<Preload>();
    preload->client = client;
    preload->requester = requester;
    preload->pattern = pattern;
    preload->wildcard = std::make_unique<WildcardPattern>(pattern);
    // Room for the frame's own fields (topic, requester, operation) within the limit.
    preload->room = qMin(m_answerRoom, qint64(Wire::MaxFrameSize) - 64 * 1024) - 2 * qint64(requester.size());
    preload->head = answerHead(pattern);
    preload->partSize = preload->head;
    // A small preload is answered at once, as it always was; behind another of the same front end
    // it waits its turn.
    if (waiting == 0) {
        QElapsedTimer slice;
        slice.start();
        if (work(*preload, slice))
            return;
    }
    m_preloads.push_back(std::move(preload));
    if (!m_slices.isActive())
        m_slices.start(0);
}

bool KVService::match(Preload& preload, const QElapsedTimer& slice)
{
    // The store may change between slices: the walk goes on from the next key in order, and a
    // pair set meanwhile reaches the front end as a change of its own.
    const QMap<QString, QString>& pairs = m_store.pairs();
    auto it = preload.started ? pairs.lowerBound(preload.resume) : pairs.constBegin();
    preload.started = true;
    const qint64 target = qMin(preload.room, PartBytes);
    for (; it != pairs.constEnd(); ++it) {
        if (slice.elapsed() >= SliceMs) {
            preload.resume = it.key();
            return false;
        }
        if (!preload.wildcard->matches(it.key()))
            continue;
        const qint64 pair = pairSize(it.key(), it.value());
        if (preload.head + pair > preload.room) {
            preload.left.append(it.key().left(200));
            continue;
        }
        if (preload.partSize + pair > target && preload.partSize > preload.head) {
            preload.partEnds.append(preload.keys.size());
            preload.partSize = preload.head;
        }
        preload.keys.append(it.key());
        preload.partSize += pair;
    }
    preload.partEnds.append(preload.keys.size());
    preload.matched = true;
    if (!preload.left.isEmpty()) {
        logProblem(tr("The key-value pairs of %1 are too large to send (over %2 KB each); the preload of %3 "
                      "left them out.")
                       .arg(preload.left.join(QStringLiteral(", ")).left(1000))
                       .arg(preload.room / 1024)
                       .arg(preload.pattern.left(200)));
    }
    return true;
}

void KVService::sendPart(Preload& preload)
{
    const int from = preload.nextPart == 0 ? 0 : preload.partEnds.at(preload.nextPart - 1);
    const int to = preload.partEnds.at(preload.nextPart);
    const QMap<QString, QString>& pairs = m_store.pairs();
    QMap<QString, QString> part;
    qint64 size = preload.head;
    for (int i = from; i < to; ++i) {
        const QString& key = preload.keys.at(i);
        const auto it = pairs.constFind(key);
        if (it == pairs.constEnd())
            continue;
        // A value that grew since the pairs were counted and no longer fits was sent to the front
        // end as a change already.
        const qint64 pair = pairSize(key, it.value());
        if (size + pair > preload.room)
            continue;
        part.insert(key, it.value());
        size += pair;
    }
    ++preload.nextPart;
    answerArgs(preload.client, preload.requester, QStringLiteral("preload"), preload.pattern, part);
}

bool KVService::work(Preload& preload, const QElapsedTimer& slice)
{
    if (!preload.matched && !match(preload, slice))
        return false;
    if (preload.nextPart < 0) {
        preload.nextPart = 0;
        if (preload.partEnds.size() == 1 && preload.left.isEmpty()) {
            sendPart(preload);
            return true;
        }
        // Too large for one message: the pairs go in several, each a whole answer of its own so
        // that a front end that knows nothing of parts still takes them all. The number of parts
        // comes first, so that a front end that does knows when it has them all.
        answerArgs(preload.client, preload.requester, QStringLiteral("preloadParts"), preload.pattern,
            quint32(preload.partEnds.size()));
    }
    while (preload.nextPart < preload.partEnds.size() && !preload.cancelled) {
        if (slice.elapsed() >= SliceMs || hub().unsent(preload.client) > ReaderBacklog)
            return false;
        sendPart(preload);
    }
    return true;
}

void KVService::workOnWaiting()
{
    QElapsedTimer slice;
    slice.start();
    m_preloads.erase(std::remove_if(m_preloads.begin(), m_preloads.end(),
                         [](const std::unique_ptr<Preload>& preload) { return preload->cancelled; }),
        m_preloads.end());
    while (!m_preloads.empty() && slice.elapsed() < SliceMs) {
        // The first preload of each front end, the front end after the last one served first.
        QSet<ClientId> seen;
        Preload* chosen = nullptr;
        Preload* wrapped = nullptr;
        for (const auto& preload : m_preloads) {
            if (preload->cancelled || seen.contains(preload->client))
                continue;
            seen.insert(preload->client);
            if (preload->matched && preload->nextPart >= 0 && hub().unsent(preload->client) > ReaderBacklog)
                continue;
            if (preload->client > m_lastServed && (!chosen || preload->client < chosen->client))
                chosen = preload.get();
            if (!wrapped || preload->client < wrapped->client)
                wrapped = preload.get();
        }
        if (!chosen)
            chosen = wrapped;
        if (!chosen)
            break;
        m_lastServed = chosen->client;
        if (work(*chosen, slice)) {
            // Sending may have closed a front end, whose preloads are then only marked: the list
            // is the same as before the work.
            const ClientId client = chosen->client;
            m_preloads.erase(std::find_if(m_preloads.begin(), m_preloads.end(),
                [chosen](const std::unique_ptr<Preload>& preload) { return preload.get() == chosen; }));
            if (std::none_of(m_preloads.begin(), m_preloads.end(),
                    [client](const std::unique_ptr<Preload>& preload) { return preload->client == client; }))
                m_overflowReported.remove(client);
        }
    }
    if (m_preloads.empty())
        return;
    // Others are served before the next slice; a preload waiting only for its reader looks again
    // a little later.
    bool runnable = false;
    QSet<ClientId> seen;
    for (const auto& preload : m_preloads) {
        if (seen.contains(preload->client))
            continue;
        seen.insert(preload->client);
        runnable = runnable || !(preload->matched && preload->nextPart >= 0)
            || hub().unsent(preload->client) <= ReaderBacklog;
    }
    m_slices.start(runnable ? 0 : ReaderPollMs);
}

void KVService::clientDisconnected(ClientId client)
{
    // Marked, not removed: this may come while one of them is being sent.
    for (const auto& preload : m_preloads) {
        if (preload->client == client)
            preload->cancelled = true;
    }
    m_overflowReported.remove(client);
    if (!m_preloads.empty())
        m_slices.start(0);
}

void KVService::handleRequest(
    ClientId client, const QString& requester, const QString& operation, const QByteArray& bytes)
{
    if (operation == QLatin1String("preload")) {
        QString pattern;
        if (!unpackArgs(bytes, pattern)) {
            qCDebug(lcEngine, "KVService::handleRequest / malformed preload");
            return;
        }
        answerPreload(client, requester, pattern);
    } else if (operation == QLatin1String("setValue")) {
        QString key;
        QString value;
        if (!unpackArgs(bytes, key, value)) {
            qCDebug(lcEngine, "KVService::handleRequest / malformed setValue");
            return;
        }
        m_store.setValue(key, value);
    } else {
        qCDebug(lcEngine) << "KVService::handleRequest / unknown operation" << peerText(operation);
    }
}

} // namespace Nortavex
