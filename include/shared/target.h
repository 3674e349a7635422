#pragma once

#include <QObject>
#include <QString>

class QDataStream;

namespace Nortavex
{

// A window target: which windows a window action or condition looks for, and in which user
// session's front end the work runs.
class Target : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString className READ className WRITE setClassName NOTIFY changed)
    Q_PROPERTY(QString childName READ childName WRITE setChildName NOTIFY changed)
    Q_PROPERTY(QString childClassName READ childClassName WRITE setChildClassName NOTIFY changed)
    Q_PROPERTY(QString executable READ executable WRITE setExecutable NOTIFY changed)
    Q_PROPERTY(QString session READ session WRITE setSession NOTIFY changed)
    Q_PROPERTY(int matchBy READ matchBy WRITE setMatchBy NOTIFY changed)
    Q_PROPERTY(int matchNum READ matchNum WRITE setMatchNum NOTIFY changed)
    Q_PROPERTY(bool matchHidden READ matchHidden WRITE setMatchHidden NOTIFY changed)
    Q_PROPERTY(bool oneMatch READ oneMatch WRITE setOneMatch NOTIFY changed)
    Q_PROPERTY(bool subMatch READ subMatch WRITE setSubMatch NOTIFY changed)
    Q_PROPERTY(bool topmost READ topmost WRITE setTopmost NOTIFY changed)
    Q_PROPERTY(bool useVar READ useVar WRITE setUseVar NOTIFY changed)
public:
    enum MatchFlag {
        MatchTitle = 0x1,
        MatchClass = 0x2,
        MatchExecutable = 0x4,
        MatchChildTitle = 0x40,
        MatchChildClass = 0x80,
        RunInSessionFrontEnd = 0x100
    };
    Q_ENUM(MatchFlag)

    explicit Target(QObject* parent = nullptr);

    QString name() const { return m_name; }
    QString className() const { return m_className; }
    QString childName() const { return m_childName; }
    QString childClassName() const { return m_childClassName; }
    QString executable() const { return m_executable; }
    QString session() const { return m_session; }
    int matchBy() const { return m_matchBy; }
    int matchNum() const { return m_matchNum; }
    bool matchHidden() const { return m_matchHidden; }
    bool oneMatch() const { return m_oneMatch; }
    bool subMatch() const { return m_subMatch; }
    bool topmost() const { return m_topmost; }
    bool useVar() const { return m_useVar; }

public slots:
    void setName(const QString& value) { set(m_name, value); }
    void setClassName(const QString& value) { set(m_className, value); }
    void setChildName(const QString& value) { set(m_childName, value); }
    void setChildClassName(const QString& value) { set(m_childClassName, value); }
    void setExecutable(const QString& value) { set(m_executable, value); }
    void setSession(const QString& value) { set(m_session, value); }
    void setMatchBy(int value) { set(m_matchBy, value); }
    void setMatchNum(int value) { set(m_matchNum, value); }
    void setMatchHidden(bool value) { set(m_matchHidden, value); }
    void setOneMatch(bool value) { set(m_oneMatch, value); }
    void setSubMatch(bool value) { set(m_subMatch, value); }
    void setTopmost(bool value) { set(m_topmost, value); }
    void setUseVar(bool value) { set(m_useVar, value); }

public:
    // Value assignment: copies every field (not the object's identity) and reports one change
    // when anything differed.
    void assign(const Target& other);
    Target& operator=(const Target& other)
    {
        assign(other);
        return *this;
    }
    bool operator==(const Target& other) const;

signals:
    void changed();

private:
    template <typename T> void set(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        emit changed();
    }

    QString m_name;
    QString m_className;
    QString m_childName;
    QString m_childClassName;
    QString m_executable;
    QString m_session;
    int m_matchBy = 0;
    int m_matchNum = 0;
    bool m_matchHidden = false;
    bool m_oneMatch = false;
    bool m_subMatch = false;
    bool m_topmost = false;
    bool m_useVar = false;
};

QDataStream& operator<<(QDataStream& stream, const Target& target);
// Leaves the target untouched and the stream's status set when the bytes are not a whole record.
QDataStream& operator>>(QDataStream& stream, Target& target);

} // namespace Nortavex
