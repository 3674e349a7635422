#include "irpfile.h"

#include <QList>
#include <QUrl>

namespace IrpFile
{

QByteArray encodeField(const QString& text)
{
    // QByteArray::toPercentEncoding keeps exactly the unreserved characters and writes upper case.
    return text.toUtf8().toPercentEncoding();
}

QString decodeField(const QByteArray& field)
{
    QByteArray spaced = field;
    spaced.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(spaced));
}

QByteArray headerLine(const QString& deviceName)
{
    return encodeField(deviceName) + " UNKNOWN Generic NA 0  \r\n";
}

QByteArray buttonLine(const Button& button)
{
    return encodeField(button.name) + ' ' + encodeField(button.even) + ' ' + encodeField(button.odd) + ' '
        + QByteArray::number(button.repeats) + "\r\n";
}

bool parseButtonLine(const QByteArray& line, Button* button)
{
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() < 4)
        return false;
    button->name = decodeField(parts.at(0));
    button->even = decodeField(parts.at(1));
    button->odd = decodeField(parts.at(2));
    bool ok = false;
    const int repeats = parts.at(3).trimmed().toInt(&ok);
    button->repeats = ok ? repeats : 0;
    return true;
}

} // namespace IrpFile
