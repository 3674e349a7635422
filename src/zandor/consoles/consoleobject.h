#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

// One output line of the Lua console, with the local time it arrived.
class ConsoleObject : public QObject
{
public:
    ConsoleObject(const QString& text, const QDateTime& time, QObject* parent = nullptr);

    QString text() const { return m_text; }
    QDateTime time() const { return m_time; }
    // Tests move a line into the past to see how old lines are shown.
    void setTime(const QDateTime& time) { m_time = time; }

private:
    QString m_text;
    QDateTime m_time;
};
