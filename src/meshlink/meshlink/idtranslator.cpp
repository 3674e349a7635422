#include "meshlink/idtranslator.h"
#include "meshlink/logging.h"

#include "meshlink/contenthandler.h"

#include <QDebug>
#include <QFile>
#include <QXmlInputSource>
#include <QXmlSimpleReader>

namespace Meshlink
{

namespace
{

    QString pairName(quint8 first, quint8 second)
    {
        return QStringLiteral("%1:%2").arg(first).arg(second);
    }

} // namespace

IdTranslator::IdTranslator(QObject* parent)
    : QObject(parent)
{
}

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
bool IdTranslator::load(const QString& path)
{
    m_generic.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcMeshlink) << "Could not open file.";
        return false;
    }
    QXmlInputSource source(&file);
    ContentHandler handler(this);
    QXmlSimpleReader reader;
    reader.setContentHandler(&handler);
    if (!reader.parse(&source, false)) {
        qCDebug(lcMeshlink) << "Parse failed";
        return false;
    }
    return true;
}
QT_WARNING_POP

QString IdTranslator::basicName(quint8 basic) const
{
    const auto it = m_basic.constFind(basic);
    return it != m_basic.constEnd() ? *it : QString::number(basic);
}

QString IdTranslator::genericName(quint8 generic) const
{
    const auto it = m_generic.constFind(generic);
    return it != m_generic.constEnd() ? *it : QString::number(generic);
}

QString IdTranslator::specificName(quint8 generic, quint8 specific) const
{
    const auto outer = m_specific.constFind(generic);
    if (outer != m_specific.constEnd()) {
        const auto it = outer->constFind(specific);
        if (it != outer->constEnd())
            return *it;
    }
    return pairName(generic, specific);
}

QString IdTranslator::commandClassName(quint8 commandClass) const
{
    const auto it = m_commandClasses.constFind(commandClass);
    return it != m_commandClasses.constEnd() ? *it : QString::number(commandClass);
}

QString IdTranslator::commandName(quint8 commandClass, quint8 command) const
{
    const auto outer = m_commands.constFind(commandClass);
    if (outer != m_commands.constEnd()) {
        const auto it = outer->constFind(command);
        if (it != outer->constEnd())
            return *it;
    }
    return pairName(commandClass, command);
}

void IdTranslator::setBasicName(quint8 key, const QString& name)
{
    m_basic.insert(key, name);
}

void IdTranslator::setGenericName(quint8 key, const QString& name)
{
    m_generic.insert(key, name);
}

void IdTranslator::setSpecificName(quint8 generic, quint8 specific, const QString& name)
{
    m_specific[generic].insert(specific, name);
}

void IdTranslator::setCommandClassName(quint8 key, const QString& name)
{
    m_commandClasses.insert(key, name);
}

void IdTranslator::setCommandName(quint8 commandClass, quint8 command, const QString& name)
{
    m_commands[commandClass].insert(command, name);
}

} // namespace Meshlink
