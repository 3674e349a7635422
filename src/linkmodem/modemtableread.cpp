#include "modemtableread.h"

#include "IMCommandTransactions/getimalllinks.h"
#include "imcommandsession.h"
#include "linkmodemlogging.h"
#include "linkmodemtimings.h"
#include "shared/streamhelpers.h"

#include <QDebug>
#include <QPointer>

namespace
{
QByteArray bytesOf(const QList<AllLinkRecordPtr>& records)
{
    QByteArray data;
    auto stream = Nortavex::makeStream(data, QIODevice::WriteOnly);
    for (const AllLinkRecordPtr& record : records)
        *stream << record;
    return data;
}
} // namespace

void ModemTableRead::read(
    IMCommandSession* session, QObject* owner, const QList<InsteonAddress>& known, Callback callback)
{
    walk(session, owner, known, callback, 0, {}, {});
}

void ModemTableRead::walk(IMCommandSession* session, QObject* owner, const QList<InsteonAddress>& known,
    Callback callback, int reads, const QList<AllLinkRecordPtr>& previous,
    const QList<AllLinkRecordPtr>& longest)
{
    QPointer<QObject> guard(owner);
    QPointer<IMCommandSession> target(session);
    auto* transaction = new GetIMAllLinks(
        [guard, target, known, callback, reads, previous, longest](bool ok, QList<AllLinkRecordPtr> records) {
            if (!guard)
                return;
            if (!ok) {
                callback(false, false, records);
                return;
            }
            const int read = reads + 1;
            if (read > 1 && bytesOf(records) == bytesOf(previous)) {
                callback(true, true, records);
                return;
            }
            const QList<AllLinkRecordPtr> best = records.size() >= longest.size() ? records : longest;
            if (read >= LinkmodemTimings::current().tableReadsMax || !target) {
                qCDebug(lcLinkmodem) << "ModemTableRead::walk / no two reads of the link table agreed in"
                                     << read << "reads";
                callback(true, false, best);
                return;
            }
            walk(target, guard, known, callback, read, records, best);
        },
        owner);
    transaction->setKnownAddresses(known);
    session->send(IMCommandTransaction::makePtr(transaction));
}
