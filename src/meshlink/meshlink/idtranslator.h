#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace Meshlink
{

// Device-class and command-class numbers to their symbolic names, learnt from the class
// definition document. A number with no name comes back in decimal.
class IdTranslator : public QObject
{
    Q_OBJECT
public:
    explicit IdTranslator(QObject* parent = nullptr);

    bool load(const QString& path);

    QString basicName(quint8 basic) const;
    QString genericName(quint8 generic) const;
    QString specificName(quint8 generic, quint8 specific) const;
    QString commandClassName(quint8 commandClass) const;
    QString commandName(quint8 commandClass, quint8 command) const;

    void setBasicName(quint8 key, const QString& name);
    void setGenericName(quint8 key, const QString& name);
    void setSpecificName(quint8 generic, quint8 specific, const QString& name);
    void setCommandClassName(quint8 key, const QString& name);
    void setCommandName(quint8 commandClass, quint8 command, const QString& name);

private:
    QHash<quint8, QString> m_basic;
    QHash<quint8, QString> m_generic;
    QHash<quint8, QHash<quint8, QString>> m_specific;
    QHash<quint8, QString> m_commandClasses;
    QHash<quint8, QHash<quint8, QString>> m_commands;
};

} // namespace Meshlink
