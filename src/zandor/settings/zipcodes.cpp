#include "zipcodes.h"

#include <QIODevice>
#include <QStringList>

// The table sits in the front end's static library: its resource must be registered by hand
// (outside any namespace, as the registration function is global).
static void registerZipCodeTable()
{
    Q_INIT_RESOURCE(misc);
}

QString zipCodeTablePath()
{
    static const bool registered = (registerZipCodeTable(), true);
    Q_UNUSED(registered);
    return QStringLiteral(":/misc/zipcode.csv");
}

bool findZipCode(QIODevice& table, const QString& code, ZipCodeRecord* record)
{
    static const QString separator = QStringLiteral("\",\"");
    while (!table.atEnd()) {
        const QString line = QString::fromUtf8(table.readLine());
        QStringList parts = line.split(separator, Qt::KeepEmptyParts);
        if (parts.size() != 7)
            continue;
        if (parts[0].startsWith(QLatin1Char('"')))
            parts[0].remove(0, 1);
        if (parts[0] != code)
            continue;
        if (record)
            *record = ZipCodeRecord { parts[0], parts[1], parts[2], parts[3], parts[4] };
        return true;
    }
    return false;
}
