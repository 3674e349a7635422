#pragma once

#include <QByteArray>
#include <QString>

// One body part of a mail: its MIME type and its text.
class MimePart
{
public:
    virtual ~MimePart();

    // "text/plain" or "text/html"; the text is sent as UTF-8.
    QByteArray mimeType() const { return m_mimeType; }
    QString content() const { return m_content; }

protected:
    MimePart(const QByteArray& mimeType, const QString& content);
    void setContent(const QString& content) { m_content = content; }

private:
    QByteArray m_mimeType;
    QString m_content;
};

// A plain-text body.
class MimeText : public MimePart
{
public:
    explicit MimeText(const QString& text = QString());
    void setText(const QString& text) { setContent(text); }
    QString text() const { return content(); }
};

// An HTML body.
class MimeHtml : public MimePart
{
public:
    explicit MimeHtml(const QString& html = QString());
    void setHtml(const QString& html) { setContent(html); }
    QString html() const { return content(); }
};
