#pragma once

#include <QObject>

namespace Nortavex
{

// Hands each message of the connection to the signal of its topic; the channel objects of a
// topic connect to that signal. Messages of an unknown topic are dropped with a debug line.
class MessageDispatch : public QObject
{
    Q_OBJECT
public:
    MessageDispatch();

public slots:
    void incoming(const QString& topic, const QByteArray& bytes, const QString& text1, const QString& text2);

signals:
    void coreMessage(
        const QString& topic, const QByteArray& bytes, const QString& text1, const QString& text2);
    void luaMessage(
        const QString& topic, const QByteArray& bytes, const QString& text1, const QString& text2);
    void zdlMessage(
        const QString& topic, const QByteArray& bytes, const QString& text1, const QString& text2);
    void pluginMessage(
        const QString& topic, const QByteArray& bytes, const QString& text1, const QString& text2);
    void dmMessage(const QString& topic, const QByteArray& bytes, const QString& text1, const QString& text2);
    void kvMessage(const QString& topic, const QByteArray& bytes, const QString& text1, const QString& text2);
};

} // namespace Nortavex
