#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

// One row of the log window: a log line, an event or a report about an executed node. Owned by
// the model it is added to (as a child object).
class LogObject : public QObject
{
public:
    enum RowKind { EventRow = 0, LogRow = 1, NodeRow = 2 };

    // Stamps the row with the current local date and time.
    LogObject(int level, const QString& source, const QString& message, const QString& fileId, quint64 nodeId,
        int rowKind);

    int level() const { return m_level; }
    QString source() const { return m_source; }
    QString message() const { return m_message; }
    QString fileId() const { return m_fileId; }
    quint64 nodeId() const { return m_nodeId; }
    QDateTime timeStamp() const { return m_timeStamp; }
    qint64 eventDevice() const { return m_eventDevice; }
    int keyMod() const { return m_keyMod; }
    QStringList payloads() const { return m_payloads; }
    int rowKind() const { return m_rowKind; }

    // Event rows only.
    void setEventDevice(int eventDevice) { m_eventDevice = eventDevice; }
    void setKeyMod(int keyMod) { m_keyMod = keyMod; }
    void setPayloads(const QStringList& payloads) { m_payloads = payloads; }
    // Tests move a row into the past to see how old rows are shown.
    void setTimeStamp(const QDateTime& timeStamp) { m_timeStamp = timeStamp; }

    // What "Copy" puts on the clipboard for this row (without the line feed).
    QString rowText() const;
    // True when the stamp lies on an earlier calendar day than today.
    bool isFromEarlierDay() const;

private:
    int m_level;
    QString m_source;
    QString m_message;
    QString m_fileId;
    quint64 m_nodeId;
    QDateTime m_timeStamp;
    qint64 m_eventDevice = 0;
    int m_keyMod = 0;
    QStringList m_payloads;
    int m_rowKind;
};
