#include "mailsender/mimepart.h"

MimePart::MimePart(const QByteArray& mimeType, const QString& content)
    : m_mimeType(mimeType)
    , m_content(content)
{
}

MimePart::~MimePart() = default;

MimeText::MimeText(const QString& text)
    : MimePart("text/plain", text)
{
}

MimeHtml::MimeHtml(const QString& html)
    : MimePart("text/html", html)
{
}
