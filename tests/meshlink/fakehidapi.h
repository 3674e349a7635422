#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <chrono>

// Control of the stand-in HID library that tst_controlthink links instead of the real one.
namespace FakeHid
{

void reset();
void attach(const QString& serial);
// The next poll of feature report 5 returns these 64 bytes; with nothing queued it reports no data.
void queueRead(const QByteArray& report);
void failNextWrite();
void failReads(bool fail);
QList<QByteArray> sentReports();
QList<std::chrono::steady_clock::time_point> polls();
int openDevices();

} // namespace FakeHid
