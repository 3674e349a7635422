#include "meshlink/manufacturers.h"

#include <QFile>

namespace Meshlink
{

Manufacturers::Manufacturers(QObject* parent)
    : QObject(parent)
{
    QFile file(QStringLiteral(":/meshlink/manufacturers.txt"));
    if (file.open(QIODevice::ReadOnly))
        read(file);
}

QString Manufacturers::name(quint16 manufacturerId) const
{
    return m_names.value(manufacturerId);
}

void Manufacturers::read(QIODevice& device)
{
    bool nameExpected = true;
    QString pendingName;
    while (!device.atEnd()) {
        const QByteArray line = device.readLine();
        if (line.isEmpty())
            continue;
        if (nameExpected) {
            pendingName = QString::fromUtf8(line);
            nameExpected = false;
            continue;
        }
        QString text = QString::fromUtf8(line).trimmed();
        if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            text = text.mid(2);
        bool ok = false;
        const qulonglong id = text.toULongLong(&ok, 16);
        if (ok)
            m_names.insert(static_cast<quint16>(id), pendingName.trimmed());
        nameExpected = true;
    }
}

} // namespace Meshlink
