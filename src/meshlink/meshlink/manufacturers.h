#pragma once

#include <QMap>
#include <QObject>
#include <QString>

class QIODevice;

namespace Meshlink
{

// Manufacturer id to company name, for display; read from the compiled-in table.
class Manufacturers : public QObject
{
    Q_OBJECT
public:
    explicit Manufacturers(QObject* parent = nullptr);

    QString name(quint16 manufacturerId) const;

    // Reads pairs of lines (name, then id in hexadecimal) from device; a pair whose id line does
    // not convert is dropped. The constructor runs it on the resource.
    void read(QIODevice& device);

private:
    QMap<quint16, QString> m_names;
};

} // namespace Meshlink
