#pragma once

#include <QObject>
#include <QString>

class QDataStream;

namespace Nortavex
{

// The settings record of a command or conditional node: generic text fields that every action
// interprets in its own way, and up to three node references (file id, node id).
class Action : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString sValue1 READ sValue1 WRITE setsValue1 NOTIFY changed)
    Q_PROPERTY(QString sValue2 READ sValue2 WRITE setsValue2 NOTIFY changed)
    Q_PROPERTY(QString sValue3 READ sValue3 WRITE setsValue3 NOTIFY changed)
    Q_PROPERTY(QString iValue1 READ iValue1 WRITE setiValue1 NOTIFY changed)
    Q_PROPERTY(QString iValue2 READ iValue2 WRITE setiValue2 NOTIFY changed)
    Q_PROPERTY(QString iValue3 READ iValue3 WRITE setiValue3 NOTIFY changed)
    Q_PROPERTY(QString bValue1 READ bValue1 WRITE setbValue1 NOTIFY changed)
    Q_PROPERTY(QString bValue2 READ bValue2 WRITE setbValue2 NOTIFY changed)
    Q_PROPERTY(QString bValue3 READ bValue3 WRITE setbValue3 NOTIFY changed)
    Q_PROPERTY(quint64 lValue1 READ lValue1 WRITE setlValue1 NOTIFY changed)
    Q_PROPERTY(quint64 lValue2 READ lValue2 WRITE setlValue2 NOTIFY changed)
    Q_PROPERTY(quint64 lValue3 READ lValue3 WRITE setlValue3 NOTIFY changed)
    Q_PROPERTY(QString fileGUID1 READ fileGUID1 WRITE setFileGUID1 NOTIFY changed)
    Q_PROPERTY(QString fileGUID2 READ fileGUID2 WRITE setFileGUID2 NOTIFY changed)
    Q_PROPERTY(QString fileGUID3 READ fileGUID3 WRITE setFileGUID3 NOTIFY changed)
public:
    explicit Action(QObject* parent = nullptr);

    QString sValue1() const { return m_s[0]; }
    QString sValue2() const { return m_s[1]; }
    QString sValue3() const { return m_s[2]; }
    QString iValue1() const { return m_i[0]; }
    QString iValue2() const { return m_i[1]; }
    QString iValue3() const { return m_i[2]; }
    QString bValue1() const { return m_b[0]; }
    QString bValue2() const { return m_b[1]; }
    QString bValue3() const { return m_b[2]; }
    quint64 lValue1() const { return m_l[0]; }
    quint64 lValue2() const { return m_l[1]; }
    quint64 lValue3() const { return m_l[2]; }
    QString fileGUID1() const { return m_guid[0]; }
    QString fileGUID2() const { return m_guid[1]; }
    QString fileGUID3() const { return m_guid[2]; }

public slots:
    void setsValue1(const QString& value) { setText(m_s[0], value); }
    void setsValue2(const QString& value) { setText(m_s[1], value); }
    void setsValue3(const QString& value) { setText(m_s[2], value); }
    void setiValue1(const QString& value) { setText(m_i[0], value); }
    void setiValue2(const QString& value) { setText(m_i[1], value); }
    void setiValue3(const QString& value) { setText(m_i[2], value); }
    void setbValue1(const QString& value) { setText(m_b[0], value); }
    void setbValue2(const QString& value) { setText(m_b[1], value); }
    void setbValue3(const QString& value) { setText(m_b[2], value); }
    void setlValue1(quint64 value) { setNumber(m_l[0], value); }
    void setlValue2(quint64 value) { setNumber(m_l[1], value); }
    void setlValue3(quint64 value) { setNumber(m_l[2], value); }
    void setFileGUID1(const QString& value) { setText(m_guid[0], value); }
    void setFileGUID2(const QString& value) { setText(m_guid[1], value); }
    void setFileGUID3(const QString& value) { setText(m_guid[2], value); }

public:
    // Copies every field and reports one change when anything differed.
    void assign(const Action& other);
    Action& operator=(const Action& other)
    {
        assign(other);
        return *this;
    }
    bool operator==(const Action& other) const;

signals:
    void changed();

private:
    void setText(QString& field, const QString& value);
    void setNumber(quint64& field, quint64 value);

    QString m_s[3];
    QString m_i[3];
    QString m_b[3];
    quint64 m_l[3] = { 0, 0, 0 };
    QString m_guid[3];

    friend QDataStream& operator<<(QDataStream&, const Action&);
    friend QDataStream& operator>>(QDataStream&, Action&);
};

QDataStream& operator<<(QDataStream& stream, const Action& action);
// Leaves the action untouched and the stream's status set when the bytes are not a whole record.
QDataStream& operator>>(QDataStream& stream, Action& action);

} // namespace Nortavex
