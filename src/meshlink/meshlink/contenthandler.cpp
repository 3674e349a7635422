#include "meshlink/contenthandler.h"

#include "meshlink/idtranslator.h"

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

namespace
{

// "0x" and hexadecimal digits; anything that does not convert counts as 0.
quint8 keyOf(const QXmlAttributes& atts)
{
    QString text = atts.value(QStringLiteral("key")).trimmed();
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    bool ok = false;
    const qulonglong key = text.toULongLong(&ok, 16);
    return ok ? static_cast<quint8>(key) : 0;
}

} // namespace

ContentHandler::ContentHandler(Meshlink::IdTranslator* translator)
    : m_translator(translator)
{
}

void ContentHandler::setDocumentLocator(QXmlLocator*) { }

bool ContentHandler::startDocument()
{
    return true;
}

bool ContentHandler::endDocument()
{
    return true;
}

bool ContentHandler::startPrefixMapping(const QString&, const QString&)
{
    return true;
}

bool ContentHandler::endPrefixMapping(const QString&)
{
    return true;
}

bool ContentHandler::startElement(
    const QString&, const QString& localName, const QString&, const QXmlAttributes& atts)
{
    const QString name = atts.value(QStringLiteral("name"));
    if (localName == QLatin1String("bas_dev")) {
        m_translator->setBasicName(keyOf(atts), name);
    } else if (localName == QLatin1String("gen_dev")) {
        m_genericClass = keyOf(atts);
        m_translator->setGenericName(m_genericClass, name);
    } else if (localName == QLatin1String("spec_dev")) {
        if (m_genericClass != 0)
            m_translator->setSpecificName(m_genericClass, keyOf(atts), name);
    } else if (localName == QLatin1String("cmd_class")) {
        m_commandClass = keyOf(atts);
        m_translator->setCommandClassName(m_commandClass, name);
    } else if (localName == QLatin1String("cmd")) {
        if (m_commandClass != 0)
            m_translator->setCommandName(m_commandClass, keyOf(atts), name);
    }
    return true;
}

bool ContentHandler::endElement(const QString&, const QString& localName, const QString&)
{
    if (localName == QLatin1String("gen_dev"))
        m_genericClass = 0;
    else if (localName == QLatin1String("cmd_class"))
        m_commandClass = 0;
    return true;
}

bool ContentHandler::characters(const QString&)
{
    return true;
}

bool ContentHandler::ignorableWhitespace(const QString&)
{
    return true;
}

bool ContentHandler::processingInstruction(const QString&, const QString&)
{
    return true;
}

bool ContentHandler::skippedEntity(const QString&)
{
    return true;
}

QString ContentHandler::errorString() const
{
    return QString();
}

QT_WARNING_POP
