// The DS2490 USB 1-Wire adapter: every bus operation is a vendor command on endpoint 0, data goes
// out on endpoint 2 and comes back on endpoint 3, and completion is read from the status packets
// of endpoint 1.

#include "ds2490.h"
#include "networkstate.h"

#include "onewire/usblink.h"

#include <QByteArray>

#include <cstring>
#include <memory>

using namespace DS2490Protocol;

namespace DS2490
{
namespace
{
    constexpr int StatusWaitMs = 200;
    constexpr int StatusTries = 50;

    struct Slot : OneWire::NetworkState {
        std::unique_ptr<OneWire::UsbLink> link;
        // Where it was acquired, to open it again after it was pulled out; lost meanwhile.
        QString path;
        bool lost = false;
        int speed = OneWire::SpeedNormal;
        int level = OneWire::ModeNormal;
    };

    Slot slots[MaxSlots];
    const OneWire::BusCalls busCalls { &DS2490::owTouchReset, &DS2490::owWriteByte, &DS2490::owBlock,
        &DS2490::owSpeed };

    OneWire::NetworkState* network(int slot)
    {
        return slot >= 0 && slot < MaxSlots ? &slots[slot] : nullptr;
    }

    bool detect(OneWire::UsbLink* l);

    // The slot's adapter; one pulled out is told once and opened again (detected afresh) at the
    // first use after it is back.
    OneWire::UsbLink* link(int slot)
    {
        if (slot < 0 || slot >= MaxSlots || !slots[slot].link)
            return nullptr;
        Slot& s = slots[slot];
        if (!s.lost && !s.link->isGone())
            return s.link.get();
        if (!s.lost) {
            s.lost = true;
            OneWire::reportLine(s.path, OneWire::LineChange::Lost, QStringLiteral("the device went away"));
        }
        std::unique_ptr<OneWire::UsbLink> again = OneWire::usbBackend().open(s.path);
        if (!again || !detect(again.get()))
            return nullptr;
        const QString path = s.path;
        s = Slot();
        s.path = path;
        s.link = std::move(again);
        OneWire::reportLine(path, OneWire::LineChange::Back);
        return s.link.get();
    }

    // Waits until the adapter is idle with no command pending; the result bytes seen on the way.
    bool waitIdle(OneWire::UsbLink* l, QByteArray* results)
    {
        for (int i = 0; i < StatusTries; ++i) {
            const QByteArray status = l->status(StatusWaitMs);
            if (status.size() < StatusLength)
                return false;
            if (results)
                results->append(status.mid(StatusLength));
            if ((uchar(status.at(8)) & Idle) && status.at(11) == 0)
                return true;
        }
        return false;
    }

    // Waits until the adapter reports its strong pull-up active or not; an infinite pull-up keeps
    // the Pulse command in process, so the adapter is not idle while it lasts.
    bool waitStrongPullup(OneWire::UsbLink* l, bool active)
    {
        for (int i = 0; i < StatusTries; ++i) {
            const QByteArray status = l->status(StatusWaitMs);
            if (status.size() < StatusLength)
                return false;
            if (bool(uchar(status.at(8)) & StrongPullupActive) == active)
                return true;
        }
        return false;
    }

    bool comm(OneWire::UsbLink* l, int value, int index, QByteArray* results = nullptr)
    {
        return l->control(CommCmd, value, index) && waitIdle(l, results);
    }

    QByteArray readAll(OneWire::UsbLink* l, int length)
    {
        QByteArray data;
        for (int tries = 0; data.size() < length && tries < 10; ++tries)
            data.append(l->bulkIn(length - data.size(), StatusWaitMs));
        return data;
    }

    bool searchPass(int slot, bool alarmOnly, uchar rom[8], int forcedUpTo, int* lastZero)
    {
        OneWire::UsbLink* l = link(slot);
        Slot& s = slots[slot];
        uchar directions[8] = {};
        for (int i = 0; i < 64; ++i) {
            int bit = 0;
            if (i < forcedUpTo)
                bit = (s.rom[i / 8] >> (i % 8)) & 1;
            else if (i == forcedUpTo)
                bit = 1;
            if (bit)
                directions[i / 8] |= uchar(1 << (i % 8));
        }
        if (!l->bulkOut(QByteArray(reinterpret_cast<const char*>(directions), 8)))
            return false;
        QByteArray results;
        const int command = alarmOnly ? 0xEC : 0xF0;
        if (!comm(
                l, SearchAccess | Immediate | ReturnDiscrepancy | ClearOnError, (command << 8) | 1, &results))
            return false;
        if (results.contains(char(NoPresence)))
            return false;
        const QByteArray answer = readAll(l, 16);
        if (answer.size() != 16)
            return false;
        memcpy(rom, answer.constData(), 8);
        *lastZero = -1;
        for (int i = 0; i < 64; ++i) {
            const bool discrepancy = (uchar(answer.at(8 + i / 8)) >> (i % 8)) & 1;
            const bool chosen = (rom[i / 8] >> (i % 8)) & 1;
            if (discrepancy && !chosen)
                *lastZero = i;
        }
        return rom[0] != 0 && OneWire::crc8(rom, 8) == 0;
    }
} // namespace

namespace
{
    // Reset the adapter, set its timings, see it idle.
    bool detect(OneWire::UsbLink* l)
    {
        return l->control(ControlCmd, ResetDevice, 0) && l->control(ModeCmd, SpeedChangeEnable, 1)
            && l->control(ModeCmd, PulldownSlewRate, 4) && l->control(ModeCmd, Write1LowTime, 4)
            && l->control(ModeCmd, SampleOffset, 0) && waitIdle(l, nullptr);
    }

    void release(Slot& s)
    {
        if (s.link && s.lost)
            OneWire::reportLine(s.path, OneWire::LineChange::Released);
        s = Slot();
    }
} // namespace

void releaseAll()
{
    for (Slot& s : slots)
        release(s);
}

int owAcquireEx(const char* path)
{
    int slot = 0;
    while (slot < MaxSlots && slots[slot].link)
        ++slot;
    if (slot == MaxSlots) {
        OneWire::owRaiseError(OneWire::PortOutOfRange);
        return -1;
    }
    std::unique_ptr<OneWire::UsbLink> l = OneWire::usbBackend().open(QString::fromLocal8Bit(path));
    if (!l) {
        OneWire::owRaiseError(OneWire::SystemResource);
        return -1;
    }
    // Detect, then reset the bus.
    if (!detect(l.get()))
        return -1;
    slots[slot] = Slot();
    slots[slot].link = std::move(l);
    slots[slot].path = QString::fromLocal8Bit(path);
    owTouchReset(slot);
    return slot;
}

void owRelease(int slot)
{
    if (slot >= 0 && slot < MaxSlots)
        release(slots[slot]);
}

bool owTouchReset(int slot)
{
    OneWire::UsbLink* l = link(slot);
    QByteArray results;
    if (!l || !comm(l, OneWireReset | Immediate | ClearOnError, slots[slot].speed, &results))
        return false;
    return !results.contains(char(NoPresence));
}

int owTouchBit(int slot, int bit)
{
    OneWire::UsbLink* l = link(slot);
    if (!l || !comm(l, BitIo | Immediate | (bit ? DataBit : 0), 0))
        return 0;
    const QByteArray in = readAll(l, 1);
    return in.size() == 1 ? (in.at(0) & 1) : 0;
}

int owTouchByte(int slot, int byte)
{
    OneWire::UsbLink* l = link(slot);
    if (!l || !comm(l, ByteIo | Immediate, byte & 0xFF))
        return 0;
    const QByteArray in = readAll(l, 1);
    return in.size() == 1 ? uchar(in.at(0)) : 0;
}

bool owWriteByte(int slot, int byte)
{
    return link(slot) && owTouchByte(slot, byte) == (byte & 0xFF);
}

int owReadByte(int slot)
{
    return owTouchByte(slot, 0xFF);
}

bool owBlock(int slot, bool doReset, uchar* buffer, int length)
{
    OneWire::UsbLink* l = link(slot);
    if (!l || length < 0 || (length > 0 && !buffer))
        return false;
    if (doReset && !owTouchReset(slot))
        return false;
    // The adapter's buffers hold 64 bytes per exchange.
    for (int done = 0; done < length;) {
        const int chunk = qMin(64, length - done);
        if (!l->bulkOut(QByteArray(reinterpret_cast<const char*>(buffer + done), chunk))
            || !comm(l, BlockIo | Immediate | ClearOnError, chunk))
            return false;
        const QByteArray in = readAll(l, chunk);
        if (in.size() != chunk)
            return false;
        memcpy(buffer + done, in.constData(), size_t(chunk));
        done += chunk;
    }
    return true;
}

int owSpeed(int slot, int newSpeed)
{
    OneWire::UsbLink* l = link(slot);
    if (!l)
        return 0;
    if ((newSpeed == OneWire::SpeedNormal || newSpeed == OneWire::SpeedOverdrive
            || newSpeed == OneWire::SpeedFlex)
        && l->control(ModeCmd, OneWireSpeed,
            newSpeed == OneWire::SpeedOverdrive ? 2
                : newSpeed == 2                 ? 1
                                                : 0))
        slots[slot].speed = newSpeed;
    return slots[slot].speed;
}

int owLevel(int slot, int newLevel)
{
    OneWire::UsbLink* l = link(slot);
    if (!l)
        return 0;
    Slot& s = slots[slot];
    if (newLevel == s.level)
        return s.level;
    if (newLevel == OneWire::ModeNormal) {
        // A halt ends the infinite pull-up; the resumed adapter is idle once it has.
        if (l->control(ControlCmd, HaltExeIdle, 0) && l->control(ControlCmd, ResumeExe, 0)
            && waitIdle(l, nullptr) && waitStrongPullup(l, false))
            s.level = OneWire::ModeNormal;
    } else if (newLevel == OneWire::ModeStrong5) {
        if (l->control(ModeCmd, PulseEnable, EnableStrongPullup)
            && l->control(ModeCmd, StrongPullupDuration, 0) && l->control(CommCmd, Pulse | Immediate, 0)
            && waitStrongPullup(l, true))
            s.level = OneWire::ModeStrong5;
    }
    return s.level;
}

bool owProgramPulse(int slot)
{
    // Only from an external 12 V supply, which the adapter reports in its status.
    OneWire::UsbLink* l = link(slot);
    if (!l || !DS2490::owHasProgramPulse(slot))
        return false;
    return l->control(ModeCmd, PulseEnable, EnableProgramPulse)
        && l->control(ModeCmd, ProgramPulseDuration, ProgramPulse480us)
        && comm(l, Pulse | DataBit | Immediate, 0);
}

bool owWriteBytePower(int slot, int byte)
{
    return link(slot) && owTouchByte(slot, byte) == (byte & 0xFF)
        && DS2490::owLevel(slot, OneWire::ModeStrong5) == OneWire::ModeStrong5;
}

bool owReadBitPower(int slot, int applyPowerResponse)
{
    return link(slot) && owTouchBit(slot, 1) == (applyPowerResponse ? 1 : 0)
        && DS2490::owLevel(slot, OneWire::ModeStrong5) == OneWire::ModeStrong5;
}

int owReadBytePower(int slot)
{
    const int byte = owTouchByte(slot, 0xFF);
    DS2490::owLevel(slot, OneWire::ModeStrong5);
    return byte;
}

bool owHasPowerDelivery(int slot)
{
    return link(slot) != nullptr;
}

bool owHasOverDrive(int slot)
{
    return link(slot) != nullptr;
}

bool owHasProgramPulse(int slot)
{
    OneWire::UsbLink* l = link(slot);
    if (!l)
        return false;
    const QByteArray status = l->status(StatusWaitMs);
    return status.size() >= StatusLength && (uchar(status.at(8)) & Supply12V);
}

bool owFirst(int slot, bool doReset, bool alarmOnly)
{
    if (!link(slot))
        return false;
    Slot& s = slots[slot];
    s.restart();
    return owNext(slot, doReset, alarmOnly);
}

bool owNext(int slot, bool doReset, bool alarmOnly)
{
    Q_UNUSED(doReset) // the adapter's search starts with a reset of its own
    if (!link(slot))
        return false;
    Slot& s = slots[slot];
    uchar rom[8];
    int lastZero = -1;
    if (s.lastDevice || !searchPass(slot, alarmOnly, rom, s.lastDiscrepancy, &lastZero)) {
        s.restart();
        return false;
    }
    s.found(rom, lastZero);
    return true;
}

void owSerialNum(int slot, uchar* serial, bool doRead)
{
    if (auto* n = network(slot); n && serial)
        n->serialNum(serial, doRead);
}

void owFamilySearchSetup(int slot, int family)
{
    if (auto* n = network(slot))
        n->familySearchSetup(family);
}

void owSkipFamily(int slot)
{
    if (auto* n = network(slot))
        n->skipFamily();
}

bool owAccess(int slot)
{
    auto* n = network(slot);
    return n && n->access(busCalls, slot);
}

bool owVerify(int slot, bool alarmOnly)
{
    if (!link(slot))
        return false;
    uchar rom[8];
    int lastZero = -1;
    return searchPass(slot, alarmOnly, rom, 64, &lastZero) && memcmp(rom, slots[slot].rom, 8) == 0;
}

bool owOverdriveAccess(int slot)
{
    auto* n = network(slot);
    return n && n->overdriveAccess(busCalls, slot);
}
} // namespace DS2490
