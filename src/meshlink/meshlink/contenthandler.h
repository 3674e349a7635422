#pragma once

#include <QXmlDefaultHandler>

namespace Meshlink
{
class IdTranslator;
}

// The SAX interface is deprecated in Qt 5.15 but is the reader the class document is parsed with.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

// Fills a translator from the device-class and command-class definition document, one SAX pass.
class ContentHandler : public QXmlContentHandler
{
public:
    explicit ContentHandler(Meshlink::IdTranslator* translator);

    void setDocumentLocator(QXmlLocator* locator) override;
    bool startDocument() override;
    bool endDocument() override;
    bool startPrefixMapping(const QString& prefix, const QString& uri) override;
    bool endPrefixMapping(const QString& prefix) override;
    bool startElement(const QString& namespaceURI, const QString& localName, const QString& qName,
        const QXmlAttributes& atts) override;
    bool endElement(const QString& namespaceURI, const QString& localName, const QString& qName) override;
    bool characters(const QString& ch) override;
    bool ignorableWhitespace(const QString& ch) override;
    bool processingInstruction(const QString& target, const QString& data) override;
    bool skippedEntity(const QString& name) override;
    QString errorString() const override;

private:
    Meshlink::IdTranslator* m_translator;
    quint8 m_genericClass = 0; // 0: no generic class open
    quint8 m_commandClass = 0; // 0: no command class open
};

QT_WARNING_POP
