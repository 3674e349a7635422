#pragma once

#include <QByteArray>
#include <QString>

// The .IRP exchange format of remote buttons: a header line with the device's name, then one
// line per button "name even odd repeats", fields percent-encoded, lines ended by CR LF.
namespace IrpFile
{

struct Button {
    QString name;
    QString even;
    QString odd;
    int repeats = 0;
};

// UTF-8 bytes; A-Z a-z 0-9 - . _ ~ stay, every other byte becomes %XX (upper case).
QByteArray encodeField(const QString& text);
// "+" reads as a space, then %XX as its byte; the bytes as UTF-8.
QString decodeField(const QByteArray& field);

QByteArray headerLine(const QString& deviceName);
QByteArray buttonLine(const Button& button);
// False for a line of fewer than four fields; fields after the fourth are ignored, a repeat
// count that is not a number reads 0.
bool parseButtonLine(const QByteArray& line, Button* button);

} // namespace IrpFile
