#pragma once

#include "interviewednode.h"

#include <functional>

// A script for the played node: answers the read `get` with `report` and takes every other
// command without an answer.
inline std::function<bool(const QByteArray&)> answering(
    InterviewedNode& f, const QByteArray& get, const QByteArray& report)
{
    return [&f, get, report](const QByteArray& c) {
        if (c == get)
            f.fixture.simNode->sendPlain(report);
        return true;
    };
}

inline std::function<bool(const QByteArray&)> answering(
    InterviewedNode& f, const char* getHex, const char* reportHex)
{
    return answering(f, QByteArray::fromHex(getHex), QByteArray::fromHex(reportHex));
}

// The supported modes as the mode handlers keep them in the node record.
inline QVariantMap modesSetting(const QVariantList& modes)
{
    return QVariantMap { { QStringLiteral("supportedModes"), modes } };
}

// A command of class `cls`, the rest given in hexadecimal.
inline QByteArray command(quint8 cls, const char* hex)
{
    return QByteArray(1, char(cls)) + QByteArray::fromHex(hex);
}

// Checks shared by the handlers that only read a state byte of class `cls` (4 low bits kept).
namespace StateHandlerChecks
{
inline void reportsSignalOnceData(quint8 cls)
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("emits");
    QTest::newRow("heating") << command(cls, "0301") << 1 << 1;
    QTest::newRow("four low bits") << command(cls, "0331") << 1 << 1;
    QTest::newRow("beyond the names") << command(cls, "030c") << 12 << 1;
    QTest::newRow("idle is the start value") << command(cls, "0300") << 0 << 0;
}

// The state read at start and the same report sent again signal once at most.
template <class H> void reportsSignalOnce(quint8 cls, const QString& name)
{
    QFETCH(QByteArray, report);
    QFETCH(int, state);
    QFETCH(int, emits);
    InterviewedNode f(3, { { cls, 1 } });
    f.script = answering(f, command(cls, "02"), report);
    QVERIFY(f.open(cls));
    const auto h = f.handler<H>();
    QVERIFY(h);
    QCOMPARE(h->name(), name);
    QTRY_COMPARE(f.fixture.node()->status(), Meshlink::Node::Responding);
    QCOMPARE(h->state(), quint8(state));
    f.fixture.simNode->sendPlain(report);
    f.fixture.simNode->sendPlain(command(cls, "03")); // too short
    f.fixture.simNode->sendPlain(command(cls, "0309"));
    QTRY_COMPARE(h->state(), quint8(9));
    QCOMPARE(f.spy("stateChanged")->count(), emits + 1);
    QCOMPARE(f.received(cls), QList<QByteArray> { command(cls, "02") });
}

template <class H> void pollReadsState(quint8 cls)
{
    InterviewedNode f(3, { { cls, 1 } });
    f.script = answering(f, command(cls, "02"), command(cls, "0302"));
    QVERIFY(f.open(cls));
    const auto h = f.handler<H>();
    QTRY_COMPARE(h->state(), quint8(2));
    h->setPollTimer(30);
    QTRY_VERIFY(f.received(cls).size() >= 4);
    QCOMPARE(f.spy("stateChanged")->count(), 1);
}
}
