#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSharedPointer>

namespace Meshlink
{

// An 8-byte S0 nonce handed out by this controller: valid once, for a limited time
// (StackTimings::nonceLifetime), identified by its first byte.
class SecurityNonce
{
public:
    SecurityNonce();

    QByteArray value() const { return m_value; }
    quint8 id() const { return m_value.isEmpty() ? 0 : quint8(m_value.at(0)); }
    QDateTime created() const { return m_created; }
    bool isValid() const;
    bool isUsed() const { return m_used; }
    void markUsed() { m_used = true; }
    void regenerate();

private:
    QByteArray m_value;
    QDateTime m_created;
    bool m_used = false;
};

typedef QSharedPointer<SecurityNonce> SecurityNoncePtr;

} // namespace Meshlink
