#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Meshlink
{
namespace CommandClass
{

    // Node Naming (0x77): reports only; the text bytes go out unchanged.
    class NodeNaming
    {
    public:
        static QByteArray nameReport(quint8 charPresentation, QByteArray name);
        static QByteArray locationReport(quint8 charPresentation, QByteArray location);
    };

} // namespace CommandClass
} // namespace Meshlink
