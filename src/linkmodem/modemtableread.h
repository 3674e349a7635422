#pragma once

#include "alllinkrecord.h"
#include "insteonaddress.h"

#include <QList>
#include <QObject>
#include <functional>

class IMCommandSession;

// Reads the modem's link table as a whole. A busy modem can end a walk early with the bytes of
// "no more records", so the table is walked again until two walks in a row agree (`whole`);
// without agreement within the bound, the longest walk is given.
class ModemTableRead
{
public:
    typedef std::function<void(bool ok, bool whole, QList<AllLinkRecordPtr> records)> Callback;

    // Runs the walks on `session`, as children of `owner`; `known` are the devices whose absence
    // from a walk is confirmed for longer (GetIMAllLinks). Nothing is called once `owner` is gone.
    static void read(
        IMCommandSession* session, QObject* owner, const QList<InsteonAddress>& known, Callback callback);

private:
    static void walk(IMCommandSession* session, QObject* owner, const QList<InsteonAddress>& known,
        Callback callback, int reads, const QList<AllLinkRecordPtr>& previous,
        const QList<AllLinkRecordPtr>& longest);
};
