#pragma once

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <functional>

// The bookkeeping both sessions share: transactions waiting in order, the current one, and the
// listeners that watch traffic without ever being current. The sessions add their own wiring
// and what they do with what they send and receive.
template <class T> class TransactionQueue
{
public:
    typedef QSharedPointer<T> Ptr;

    Ptr current() const { return m_current; }
    int waiting() const { return m_waiting.size(); }
    int listening() const { return m_listeners.size(); }
    QList<Ptr> listeners() const { return m_listeners; }

    void append(const Ptr& transaction) { m_waiting.append(transaction); }
    void listen(const Ptr& transaction) { m_listeners.append(transaction); }

    // Makes the first waiting transaction current; null while one is current or none waits.
    Ptr takeNext()
    {
        if (m_current || m_waiting.isEmpty())
            return Ptr();
        m_current = m_waiting.takeFirst();
        return m_current;
    }

    bool isCurrent(const T* transaction) const { return m_current && m_current.data() == transaction; }
    void releaseCurrent() { m_current.reset(); }

    // Drops the first listener entry of this transaction; false when it is not listening.
    bool removeListener(const T* transaction)
    {
        for (int i = 0; i < m_listeners.size(); ++i) {
            if (m_listeners.at(i).data() == transaction) {
                m_listeners.removeAt(i);
                return true;
            }
        }
        return false;
    }

    // Cancels every listener, every waiting transaction and the current one, in that order,
    // each cut off from `session` first where the session is connected to it; nothing emits
    // done(). `beforeCurrent` runs after the current one is dropped and before it is cancelled,
    // so that whatever its cancellation queues anew is left alone.
    void clear(QObject* session, const std::function<void()>& beforeCurrent = {})
    {
        const QList<Ptr> listeners = m_listeners;
        m_listeners.clear();
        for (const Ptr& listener : listeners) {
            QObject::disconnect(listener.data(), nullptr, session, nullptr);
            listener->cancel();
        }
        const QList<Ptr> waiting = m_waiting;
        m_waiting.clear();
        for (const Ptr& transaction : waiting)
            transaction->cancel();
        const Ptr current = m_current;
        m_current.reset();
        if (beforeCurrent)
            beforeCurrent();
        if (current) {
            QObject::disconnect(current.data(), nullptr, session, nullptr);
            current->cancel();
        }
    }

    // Cuts the current transaction and the listeners off from a session that goes away.
    void detach(QObject* session) const
    {
        if (m_current)
            QObject::disconnect(m_current.data(), nullptr, session, nullptr);
        for (const Ptr& listener : m_listeners)
            QObject::disconnect(listener.data(), nullptr, session, nullptr);
    }

private:
    QList<Ptr> m_waiting;
    QList<Ptr> m_listeners;
    Ptr m_current;
};
