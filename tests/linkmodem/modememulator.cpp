#include "modememulator.h"

#include "ptypeer.h"

#include <QTimer>

ModemEmulator::ModemEmulator(QObject* parent)
    : QObject(parent)
{
    m_clock.start();
    connect(&m_server, &QTcpServer::newConnection, this, &ModemEmulator::onNewConnection);
}

ModemEmulator::~ModemEmulator()
{
    if (m_client)
        m_client->abort();
}

void ModemEmulator::attach(PtyPeer* peer)
{
    m_pty = peer;
    connect(peer, &PtyPeer::bytesReceived, this, &ModemEmulator::onBytes);
}

bool ModemEmulator::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void ModemEmulator::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        if (m_client)
            m_client->abort();
        m_client = socket;
        socket->setParent(this);
        ++m_connections;
        m_buffer.clear();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onBytes(socket->readAll()); });
    }
}

void ModemEmulator::dropLine()
{
    if (m_client) {
        m_client->disconnectFromHost();
        m_client = nullptr;
    }
}

ModemEmulator::Device& ModemEmulator::addDevice(const QByteArray& address)
{
    Device device;
    device.address = address;
    m_devices.append(device);
    return m_devices.last();
}

ModemEmulator::Device* ModemEmulator::device(const QByteArray& address)
{
    for (Device& device : m_devices) {
        if (device.address == address)
            return &device;
    }
    return nullptr;
}

void ModemEmulator::putV1Records(Device& device, int start, const QList<QByteArray>& records)
{
    for (int i = 0; i < records.size(); ++i) {
        const int first = start - 8 * i - 7;
        for (int k = 0; k < 8; ++k)
            device.memory[first + k] = uchar(records.at(i).at(k));
    }
}

QByteArray ModemEmulator::record(
    uchar flags, uchar group, const QByteArray& address, uchar d1, uchar d2, uchar d3)
{
    QByteArray bytes;
    bytes.append(char(flags));
    bytes.append(char(group));
    bytes.append(address);
    bytes.append(char(d1));
    bytes.append(char(d2));
    bytes.append(char(d3));
    return bytes;
}

QByteArray ModemEmulator::takeHeld()
{
    QByteArray held;
    held.swap(m_held);
    return held;
}

void ModemEmulator::write(const QByteArray& bytes)
{
    if (m_pty)
        m_pty->write(bytes);
    else if (m_client)
        m_client->write(bytes);
}

void ModemEmulator::answer(const QByteArray& bytes)
{
    if (echoTwice && m_handlingCode >= 0 && bytes.size() >= 2 && bytes.at(0) == 0x02
        && uchar(bytes.at(1)) == m_handlingCode) {
        m_handlingCode = -1;
        answer(bytes);
        answer(bytes);
        return;
    }
    if (m_holding)
        m_held.append(bytes);
    else if (m_lineHeld)
        m_queued.append(bytes);
    else
        write(bytes);
}

void ModemEmulator::releaseLine()
{
    m_lineHeld = false;
    QByteArray queued;
    queued.swap(m_queued);
    if (!queued.isEmpty())
        write(queued);
}

void ModemEmulator::later(const QByteArray& bytes, int delayMs)
{
    QPointer<ModemEmulator> self(this);
    QTimer::singleShot(delayMs >= 0 ? delayMs : replyDelayMs, this, [self, bytes]() {
        if (self)
            self->answer(bytes);
    });
}

QByteArray ModemEmulator::standardMessage(
    const QByteArray& from, uchar flags, uchar cmd1, uchar cmd2, const QByteArray& to) const
{
    QByteArray bytes = QByteArray::fromHex("0250");
    bytes.append(from);
    bytes.append(to.isEmpty() ? modemAddress : to);
    bytes.append(char(flags));
    bytes.append(char(cmd1));
    bytes.append(char(cmd2));
    return bytes;
}

void ModemEmulator::sendStandard(
    const QByteArray& from, uchar flags, uchar cmd1, uchar cmd2, const QByteArray& to)
{
    write(standardMessage(from, flags, cmd1, cmd2, to));
}

void ModemEmulator::sendExtended(
    const QByteArray& from, uchar flags, uchar cmd1, uchar cmd2, const QByteArray& data)
{
    QByteArray bytes = QByteArray::fromHex("0251");
    bytes.append(from);
    bytes.append(modemAddress);
    bytes.append(char(flags));
    bytes.append(char(cmd1));
    bytes.append(char(cmd2));
    bytes.append(data.left(14).leftJustified(14, char(0)));
    write(bytes);
}

QList<QByteArray> ModemEmulator::takeFrames()
{
    QList<QByteArray> taken = frames;
    frames.clear();
    return taken;
}

QList<QByteArray> ModemEmulator::framesWithCode(uchar code) const
{
    QList<QByteArray> found;
    for (const QByteArray& frame : frames) {
        if (uchar(frame.at(1)) == code)
            found.append(frame);
    }
    return found;
}

int ModemEmulator::hostFrameLength(const QByteArray& buffer)
{
    switch (uchar(buffer.at(1))) {
    case 0x60:
    case 0x65:
    case 0x67:
    case 0x69:
    case 0x6A:
    case 0x6C:
    case 0x6D:
    case 0x6E:
    case 0x72:
    case 0x73:
        return 2;
    case 0x68:
    case 0x6B:
    case 0x70:
        return 3;
    case 0x63:
    case 0x64:
    case 0x71:
        return 4;
    case 0x61:
    case 0x66:
        return 5;
    case 0x6F:
        return 11;
    case 0x62:
        if (buffer.size() < 6)
            return 0;
        return (uchar(buffer.at(5)) & 0x10) ? 22 : 8;
    default:
        return -1;
    }
}

void ModemEmulator::onBytes(const QByteArray& bytes)
{
    m_buffer.append(bytes);
    while (m_buffer.size() >= 2) {
        if (m_buffer.at(0) != 0x02) {
            m_buffer.remove(0, 1);
            continue;
        }
        const int length = hostFrameLength(m_buffer);
        if (length < 0) {
            m_buffer.remove(0, 1);
            continue;
        }
        if (length == 0 || m_buffer.size() < length)
            return;
        const QByteArray frame = m_buffer.left(length);
        m_buffer.remove(0, length);
        frames.append(frame);
        emit frameReceived(frame);
        m_holding = m_holdNext;
        m_holdNext = false;
        m_handlingCode = uchar(frame.at(1));
        if (!hung)
            handle(frame);
        m_handlingCode = -1;
        if (m_holding)
            m_lineHeld = true;
        m_holding = false;
    }
}

void ModemEmulator::handle(const QByteArray& frame)
{
    if (m_silence > 0) {
        --m_silence;
        return;
    }
    if (m_nak > 0) {
        --m_nak;
        answer(QByteArray(1, char(0x15)));
        return;
    }
    // "INSTEON Modem Developer's Guide", IM Serial Communication Protocol: a modem that is not
    // ready echoes what it was sent followed by 0x15 (NAK), without the fields of the full
    // answer; for a query, which sends no parameters, that is 02, the code and NAK (02 60 15).
    if (m_refuse > 0) {
        --m_refuse;
        answer(frame + QByteArray(1, char(0x15)));
        return;
    }
    if (m_refuseShort > 0) {
        --m_refuseShort;
        answer(frame.left(2) + QByteArray(1, char(0x15)));
        return;
    }
    const uchar code = uchar(frame.at(1));
    const QByteArray ack(1, char(0x06));
    const QByteArray nak(1, char(0x15));
    if (m_busyEach.value(code).first > 0) {
        int& refused = m_busyRefused[code];
        if (refused < m_busyEach.value(code).first) {
            ++refused;
            switch (m_busyEach.value(code).second) {
            case Refusal::Short:
                answer(frame.left(2) + nak);
                break;
            case Refusal::Echo:
                answer(frame + nak);
                break;
            case Refusal::Bare:
                answer(nak);
                break;
            }
            return;
        }
        refused = 0;
    }
    switch (code) {
    case 0x60: {
        // The guide's Get IM Info chart: 9 bytes back, 02 60, the ID high, middle and low
        // bytes, device category, subcategory, firmware version, then ACK.
        QByteArray info = frame;
        info.append(modemAddress);
        info.append(char(cat));
        info.append(char(subCat));
        info.append(char(firmware));
        answer(info + ack);
        break;
    }
    case 0x73: // configuration flags and two spare bytes
        answer(frame + QByteArray(1, char(configuration)) + QByteArray(2, '\0') + ack);
        break;
    case 0x64:
        linking = true;
        linkingCode = uchar(frame.at(2));
        linkingGroup = uchar(frame.at(3));
        answer(frame + ack);
        break;
    case 0x65:
        linking = false;
        answer(frame + ack);
        break;
    case 0x67:
        linkTable.clear();
        answer(frame + ack);
        break;
    case 0x69:
    case 0x6A: {
        if (code == 0x69 && m_busyGetFirst > 0) {
            --m_busyGetFirst;
            answer(frame + nak);
            break;
        }
        if (code == 0x69)
            m_cursor = 0;
        if (code == 0x6A && m_busyGetNext == 0) {
            if (--m_busyGetNextTimes <= 0)
                m_busyGetNext = -1;
            answer(frame + nak);
            break;
        }
        if (code == 0x6A && m_busyGetNext > 0)
            --m_busyGetNext;
        if (m_cursor >= linkTable.size()) {
            answer(frame + nak);
            break;
        }
        answer(frame + ack);
        later(QByteArray::fromHex("0257") + linkTable.at(m_cursor++));
        break;
    }
    case 0x6F: {
        const uchar control = uchar(frame.at(2));
        const QByteArray address = frame.mid(5, 3);
        const uchar group = uchar(frame.at(4));
        // Manage ALL-Link Record (pp. 40-41): the search matches group and ID; only 0x40 and 0x41
        // also look at the role, every other code takes the first record found.
        const bool byRole = control == 0x40 || control == 0x41;
        int found = -1;
        for (int i = control == 0x01 ? m_findNext : 0; i < linkTable.size(); ++i) {
            const QByteArray& entry = linkTable.at(i);
            if (entry.mid(2, 3) != address || uchar(entry.at(1)) != group)
                continue;
            if (!byRole || ((uchar(entry.at(0)) & 0x40) != 0) == (control == 0x40)) {
                found = i;
                break;
            }
        }
        if (control == 0x00 || control == 0x01) {
            if (found < 0) {
                answer(frame + nak);
                break;
            }
            m_findNext = found + 1;
            answer(frame + ack);
            later(QByteArray::fromHex("0257") + linkTable.at(found));
            break;
        }
        if (control == 0x80) {
            if (found < 0) {
                answer(frame + nak);
                break;
            }
            linkTable.removeAt(found);
        } else {
            QByteArray entry = frame.mid(3, 1) + frame.mid(4, 1) + address + frame.mid(8, 3);
            if (found >= 0)
                linkTable[found] = entry;
            else
                linkTable.append(entry);
        }
        answer(frame + ack);
        break;
    }
    case 0x62: {
        // The modem sends one message at a time on the power line.
        const int now = int(m_clock.elapsed());
        if (powerLineBusy && now < m_lineBusyUntil) {
            ++refusedSends;
            ++refusedSendsTo[frame.mid(2, 3)];
            answer(frame + nak);
            break;
        }
        answer(frame + ack);
        if (powerLineBusy) {
            const Device* target = device(frame.mid(2, 3));
            m_lineBusyUntil = now + (target && !target->silent ? delayOf(*target) : replyDelayMs);
        }
        answerDevice(frame);
        break;
    }
    case 0x61:
        sendAllLinkCommand(frame);
        break;
    default:
        answer(frame + ack);
        break;
    }
}

// Send ALL-Link Command (guide pp. 29-32): refused with NAK when the modem controls no group of
// that number; else the echo with ACK, the group broadcast on the power line (not passed to the
// host), then one clean-up per member in the order of the table: the member's ACK as a 0x50
// message, or a 0x56 failure report for a member that does not answer; last the 0x58 status.
void ModemEmulator::sendAllLinkCommand(const QByteArray& frame)
{
    const uchar group = uchar(frame.at(2));
    const uchar cmd1 = uchar(frame.at(3));
    QList<QByteArray> members;
    for (const QByteArray& entry : qAsConst(linkTable)) {
        if ((uchar(entry.at(0)) & 0x40) && uchar(entry.at(1)) == group && !members.contains(entry.mid(2, 3)))
            members.append(entry.mid(2, 3));
    }
    if (members.isEmpty()) {
        answer(frame + QByteArray(1, char(0x15)));
        return;
    }
    answer(frame + QByteArray(1, char(0x06)));
    QByteArray reports;
    for (const QByteArray& member : qAsConst(members)) {
        Device* dev = device(member);
        if (!dev || dev->silent) {
            reports.append(QByteArray::fromHex("025601") + char(group) + member);
            continue;
        }
        if (cmd1 == 0x11 || cmd1 == 0x12)
            dev->level = cmd1 == 0x11 ? dev->onLevel : 0xFF;
        else if (cmd1 == 0x13 || cmd1 == 0x14)
            dev->level = 0;
        reports.append(standardMessage(member, 0x6B, cmd1, group));
    }
    reports.append(QByteArray::fromHex("025806"));
    later(reports);
}

void ModemEmulator::deviceAck(const Device& device, uchar cmd1, uchar cmd2, uchar flags)
{
    if (m_dropAnswers == 0) {
        m_dropAnswers = -1;
        return;
    }
    if (m_dropAnswers > 0)
        --m_dropAnswers;
    QByteArray bytes = QByteArray::fromHex("0250");
    bytes.append(device.address);
    bytes.append(modemAddress);
    bytes.append(char(flags));
    bytes.append(char(cmd1));
    bytes.append(char(cmd2));
    later(bytes, delayOf(device));
}

void ModemEmulator::answerDevice(const QByteArray& frame)
{
    const QByteArray to = frame.mid(2, 3);
    const uchar flags = uchar(frame.at(5));
    const uchar cmd1 = uchar(frame.at(6));
    const uchar cmd2 = uchar(frame.at(7));
    if ((flags & 0xE0) == 0xC0 || (flags & 0xE0) == 0x80)
        return; // group or plain broadcast: nobody answers directly
    Device* target = device(to);
    if (!target || target->silent)
        return;
    Device& dev = *target;
    if (dev.naksAll) {
        // The device's NAK (bits 7 and 5 of the flags), for the command it refuses.
        deviceAck(dev, cmd1, 0xFF, 0xAB);
        return;
    }
    if (flags & 0x40) { // group clean-up
        deviceAck(dev, cmd1, cmd2, 0x6B);
        return;
    }
    switch (cmd1) {
    case 0x0F:
        deviceAck(dev, cmd1, 0x00);
        break;
    case 0x0D:
        deviceAck(dev, cmd1, uchar(dev.engine));
        break;
    case 0x10: {
        deviceAck(dev, cmd1, 0x00);
        QByteArray bytes = QByteArray::fromHex("0250");
        bytes.append(dev.address);
        bytes.append(char(dev.cat));
        bytes.append(char(dev.subCat));
        bytes.append(char(dev.firmware));
        bytes.append(char(0x8B));
        bytes.append(char(0x01));
        bytes.append(char(0x00));
        later(bytes);
        break;
    }
    case 0x11: // on to the level asked for
        dev.level = cmd2;
        deviceAck(dev, cmd1, cmd2);
        break;
    case 0x12: // fast on: full level
        dev.level = 0xFF;
        deviceAck(dev, cmd1, cmd2);
        break;
    case 0x13:
    case 0x14:
        dev.level = 0;
        deviceAck(dev, cmd1, cmd2);
        break;
    case 0x19: // status: cmd1 of the answer is the link database delta, cmd2 the level
        // (for cmd2 1, a keypad's button LEDs)
        deviceAck(dev, 0x00, cmd2 == 0x01 ? dev.ledMask : dev.level);
        break;
    case 0x20: // keypad options: backlight 0x08/0x09, key beep 0x0A/0x0B
        if (cmd2 == 0x08 || cmd2 == 0x09)
            dev.backlight = cmd2 == 0x09;
        else if (cmd2 == 0x0A || cmd2 == 0x0B)
            dev.keyBeep = cmd2 == 0x0A;
        deviceAck(dev, cmd1, cmd2);
        break;
    case 0x2E:
        answerKeypad(dev, frame.mid(8, 14));
        break;
    case 0x80: // meter: reset the energy counter
        dev.energy = 0;
        deviceAck(dev, cmd1, cmd2);
        break;
    case 0x82: { // meter: status, answered by an extended message with power and energy
        deviceAck(dev, cmd1, cmd2);
        QByteArray data(14, char(0));
        data[6] = char((dev.power >> 8) & 0xFF);
        data[7] = char(dev.power & 0xFF);
        data[8] = char((dev.energy >> 24) & 0xFF);
        data[9] = char((dev.energy >> 16) & 0xFF);
        data[10] = char((dev.energy >> 8) & 0xFF);
        data[11] = char(dev.energy & 0xFF);
        deviceExtended(dev, 0x82, 0x00, data);
        break;
    }
    case 0x28:
        dev.msb = cmd2;
        deviceAck(dev, cmd1, cmd2);
        break;
    case 0x2B:
        dev.lsb = cmd2;
        deviceAck(dev, cmd1, dev.memory.value((dev.msb << 8) | dev.lsb, 0));
        break;
    case 0x29:
        dev.memory[(dev.msb << 8) | dev.lsb] = cmd2;
        deviceAck(dev, cmd1, cmd2);
        break;
    case 0x2F: {
        const QByteArray data = frame.mid(8, 14);
        if (data.size() < 14)
            break;
        if (uchar(data.at(1)) == 0x00) { // read the whole database
            deviceAck(dev, cmd1, 0x00);
            for (int i = 0; i <= dev.aldb.size(); ++i) {
                const int location = 0x0FFF - 8 * i;
                QByteArray recordData;
                recordData.append(char(0x00));
                recordData.append(char(0x01));
                recordData.append(char(location >> 8));
                recordData.append(char(location & 0xFF));
                recordData.append(char(0x00));
                recordData.append(i < dev.aldb.size() ? dev.aldb.at(i) : QByteArray(8, char(0)));
                recordData.append(char(0x00));
                QByteArray bytes = QByteArray::fromHex("0251");
                bytes.append(dev.address);
                bytes.append(modemAddress);
                bytes.append(char(0x1B));
                bytes.append(char(0x2F));
                bytes.append(char(0x00));
                bytes.append(recordData);
                later(bytes);
            }
        } else if (uchar(data.at(1)) == 0x02) { // write one record
            const int location = (uchar(data.at(2)) << 8) | uchar(data.at(3));
            const int index = (0x0FFF - location) / 8;
            while (dev.aldb.size() <= index)
                dev.aldb.append(QByteArray(8, char(0)));
            dev.aldb[index] = data.mid(5, 8);
            deviceAck(dev, cmd1, 0x00);
        }
        break;
    }
    default:
        deviceAck(dev, cmd1, cmd2);
        break;
    }
}

void ModemEmulator::deviceExtended(const Device& device, uchar cmd1, uchar cmd2, const QByteArray& data)
{
    QByteArray bytes = QByteArray::fromHex("0251");
    bytes.append(device.address);
    bytes.append(modemAddress);
    bytes.append(char(0x1B));
    bytes.append(char(cmd1));
    bytes.append(char(cmd2));
    bytes.append(data.left(14).leftJustified(14, char(0)));
    later(bytes);
}

QByteArray ModemEmulator::keypadSettings(uchar button, uchar follow, uchar off, uchar rampRate, uchar onLevel,
    uchar brightness, uchar nonToggle, uchar led, uchar onOff, uchar sendAllLink)
{
    QByteArray data(14, char(0));
    data[0] = char(button);
    data[1] = char(0x01);
    data[2] = char(follow);
    data[3] = char(off);
    data[6] = char(rampRate);
    data[7] = char(onLevel);
    data[8] = char(brightness);
    data[9] = char(nonToggle);
    data[10] = char(led);
    data[12] = char(onOff);
    data[13] = char(sendAllLink);
    return data;
}

// Reads (D2 0x00) and writes (D2 = setting code, D3 = value) of one button's settings.
void ModemEmulator::answerKeypad(Device& device, const QByteArray& data)
{
    if (data.size() < 3)
        return;
    const int button = uchar(data.at(0));
    const uchar code = uchar(data.at(1));
    QByteArray& settings = device.buttons[button];
    if (settings.isEmpty())
        settings = keypadSettings(uchar(button), 0, 0, 0x1C, 0xFF, 0x3F, 0, 0, 0, 0);
    deviceAck(device, 0x2E, 0x00);
    if (code == 0x00) {
        deviceExtended(device, 0x2E, 0x00, settings);
        return;
    }
    // Where each setting sits in the settings answer.
    static const QMap<int, int> positions { { 0x02, 2 }, { 0x03, 3 }, { 0x05, 6 }, { 0x06, 7 }, { 0x07, 8 },
        { 0x08, 9 }, { 0x09, 10 }, { 0x0B, 12 }, { 0x0C, 13 } };
    if (positions.contains(code))
        settings[positions.value(code)] = data.at(2);
}

bool ModemEmulator::pressButton(const QByteArray& address, uchar group, uchar cmd1)
{
    Device* dev = device(address);
    if (!dev)
        return false;
    const bool on = cmd1 == 0x11 || cmd1 == 0x12;
    if (group == 1)
        dev->level = (cmd1 == 0x11) ? dev->onLevel : (on ? 0xFF : 0);
    if (group >= 1 && group <= 8) {
        const uchar bit = uchar(1u << (group - 1));
        dev->ledMask = on ? uchar(dev->ledMask | bit) : uchar(dev->ledMask & ~bit);
    }
    later(
        standardMessage(address, 0xCF, cmd1, 0x00, QByteArray::fromHex("0000") + QByteArray(1, char(group))));
    later(standardMessage(address, 0x4F, cmd1, group));
    return true;
}

bool ModemEmulator::holdButton(const QByteArray& address, bool up, uchar finalLevel)
{
    Device* dev = device(address);
    if (!dev)
        return false;
    const QByteArray toGroup1 = QByteArray::fromHex("000001");
    later(standardMessage(address, 0xCF, 0x17, up ? 0x01 : 0x00, toGroup1));
    dev->level = finalLevel;
    later(standardMessage(address, 0xCF, 0x18, 0x00, toGroup1));
    return true;
}

bool ModemEmulator::pressSetButton(const QByteArray& address)
{
    Device* dev = device(address);
    if (!dev || !linking)
        return false;
    const uchar group = uchar(linkingGroup);
    const QByteArray identity = QByteArray(1, char(dev->cat)) + char(dev->subCat) + char(dev->firmware);
    auto sameLink = [&](const QByteArray& entry, const QByteArray& other) {
        return entry.mid(2, 3) == other && uchar(entry.at(1)) == group;
    };
    if (linkingCode == 0xFF) {
        for (int i = linkTable.size() - 1; i >= 0; --i) {
            if (sameLink(linkTable.at(i), address))
                linkTable.removeAt(i);
        }
        for (QByteArray& entry : dev->aldb) {
            if (sameLink(entry, modemAddress))
                entry[0] = char(uchar(entry.at(0)) & 0x7F);
        }
    } else {
        // Code 1 (or 3): the modem controls the device; code 0: the device controls the modem.
        const bool modemControls = linkingCode != 0x00;
        const uchar modemFlags = modemControls ? 0xE2 : 0xA2;
        const uchar deviceFlags = modemControls ? 0xA2 : 0xE2;
        linkTable.append(QByteArray(1, char(modemFlags)) + char(group) + address + identity);
        dev->aldb.append(
            QByteArray(1, char(deviceFlags)) + char(group) + modemAddress + QByteArray::fromHex("FF1C01"));
    }
    linking = false;
    // The completion names the role taken (p. 35): 0x00, 0x01 or 0xFF, never the "either" code
    // 0x03 of Start ALL-Linking (p. 33), which makes the modem the controller when it began.
    const uchar reported = linkingCode == 0x03 ? 0x01 : uchar(linkingCode);
    later(QByteArray::fromHex("0253") + char(reported) + char(group) + address + identity);
    return true;
}
