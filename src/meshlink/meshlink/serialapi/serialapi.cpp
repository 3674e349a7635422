#include "meshlink/serialapi/serialapi.h"
#include "meshlink/logging.h"

#include "meshlink/serialapi/senddatatransaction.h"
#include "meshlink/stacktimings.h"

#include <QDebug>

namespace Meshlink
{

namespace
{

    quint16 word(const QByteArray& p, int i)
    {
        return quint16((quint8(p.at(i)) << 8) | quint8(p.at(i + 1)));
    }

    QList<quint8> bitList(const QByteArray& mask)
    {
        QList<quint8> ids;
        for (int k = 0; k < mask.size(); ++k)
            for (int i = 0; i < 8; ++i)
                if (quint8(mask.at(k)) & (1 << i))
                    ids << quint8(8 * k + i + 1);
        return ids;
    }

} // namespace

SerialAPI::SerialAPI(QObject* parent)
    : IMeshlinkAPI(parent)
{
}

quint8 SerialAPI::nextCallbackId()
{
    ++m_callbackId;
    if (m_callbackId == 0) // 0 tells the chip that no callback is wanted
        m_callbackId = 1;
    return m_callbackId;
}

void SerialAPI::queueMisc(quint8 functionId, const QByteArray& parameters, bool acknowledgeOnly,
    BoolCallback ackCallback, Parser parser)
{
    const StackTimings& t = StackTimings::current();
    QSharedPointer<MiscTransaction> tx(new MiscTransaction(functionId, parameters, t.miscTimeout, 3));
    ++m_nextHandlerId;
    while (m_handlers.contains(m_nextHandlerId) || m_nextHandlerId == 0)
        ++m_nextHandlerId;
    const quint64 id = m_nextHandlerId;
    QSharedPointer<MiscTransaction::Handler> handler(new MiscTransaction::Handler);
    if (acknowledgeOnly) {
        handler->function = [this, id, ackCallback](bool& handled, bool ok, bool ack, const QByteArray&) {
            m_handlers.remove(id);
            if (ok && ack) {
                if (ackCallback)
                    ackCallback(true);
                return true;
            }
            if (ackCallback)
                ackCallback(false);
            Q_UNUSED(handled);
            return false;
        };
    } else {
        handler->function
            = [this, id, functionId, parser](bool& handled, bool ok, bool ack, const QByteArray& payload) {
                  if (!ok) {
                      QSharedPointer<MiscTransaction::Handler> keep = m_handlers.take(id);
                      parser(false, QByteArray());
                      return true;
                  }
                  if (ack)
                      return false;
                  if (payload.size() >= 2 && quint8(payload.at(1)) == functionId) {
                      // The parser may end this handler, so hold it while it runs.
                      QSharedPointer<MiscTransaction::Handler> keep = m_handlers.value(id);
                      const bool finished = parser(true, payload);
                      if (finished)
                          m_handlers.remove(id);
                      return finished;
                  }
                  handled = false;
                  return false;
              };
    }
    m_handlers.insert(id, handler);
    tx->setHandler(handler);
    emit queueTransaction(tx);
}

void SerialAPI::sendData(CommandPtr command)
{
    if (!command)
        return;
    emit queueTransaction(ITransactionPtr(new SendDataTransaction(command, nextCallbackId())));
}

void SerialAPI::requestNodeInfo(quint8 nodeId, RequestNodeInfoTransaction::Callback callback)
{
    emit queueTransaction(ITransactionPtr(new RequestNodeInfoTransaction(nodeId, std::move(callback))));
}

void SerialAPI::getSerialInitData(
    std::function<void(bool, quint8, quint8, QList<quint8>, quint8, quint8)> callback)
{
    queueMisc(0x02, QByteArray(), false, nullptr, [callback](bool ok, const QByteArray& p) {
        if (ok && p.size() >= 6) {
            const int n = quint8(p.at(4));
            if (p.size() < n + 7) {
                callback(false, 0, 0, QList<quint8>(), 0, 0);
                return true;
            }
            callback(true, quint8(p.at(2)), quint8(p.at(3)), bitList(p.mid(5, n)), quint8(p.at(5 + n)),
                quint8(p.at(6 + n)));
            return true;
        }
        callback(false, 0, 0, QList<quint8>(), 0, 0);
        return true;
    });
}

void SerialAPI::setLocalNodeInformation(QList<quint16> commandClasses, BoolCallback callback)
{
    QByteArray parameters;
    parameters.append(char(0x01));
    parameters.append(char(0x02));
    parameters.append(char(0x01));
    parameters.append(char(commandClasses.size()));
    for (quint16 c : commandClasses) {
        if (c >= 0xF100) {
            parameters.append(char(c >> 8));
            parameters.append(char(c & 0xFF));
        } else
            parameters.append(char(c));
    }
    queueMisc(0x03, parameters, true, callback, nullptr);
}

void SerialAPI::getControllerCapabilities(std::function<void(bool, quint8)> callback)
{
    queueMisc(0x05, QByteArray(), false, nullptr, [callback](bool ok, const QByteArray& p) {
        if (ok && p.size() >= 3)
            callback(true, quint8(p.at(2)));
        else
            callback(false, 0);
        return true;
    });
}

void SerialAPI::getSerialCapabilities(
    std::function<void(bool, quint8, quint8, quint16, quint16, quint16, QList<quint8>)> callback)
{
    queueMisc(0x07, QByteArray(), false, nullptr, [callback](bool ok, const QByteArray& p) {
        if (ok && p.size() >= 10)
            callback(true, quint8(p.at(2)), quint8(p.at(3)), word(p, 4), word(p, 6), word(p, 8),
                bitList(p.mid(10)));
        else
            callback(false, 0, 0, 0, 0, 0, QList<quint8>());
        return true;
    });
}

void SerialAPI::softReset(BoolCallback callback)
{
    queueMisc(0x08, QByteArray(1, char(0x01)), true, callback, nullptr);
}

void SerialAPI::getVersion(std::function<void(bool, quint8)> callback)
{
    // The answer is the library's version text, a zero byte, then the library type.
    queueMisc(0x15, QByteArray(), false, nullptr, [callback](bool ok, const QByteArray& p) {
        const int end = ok ? p.indexOf('\0', 2) : -1;
        if (end >= 2 && end + 1 < p.size())
            callback(true, quint8(p.at(end + 1)));
        else
            callback(false, 0);
        return true;
    });
}

void SerialAPI::getMemoryId(std::function<void(bool, quint32, quint8)> callback)
{
    queueMisc(0x20, QByteArray(), false, nullptr, [callback](bool ok, const QByteArray& p) {
        if (ok && p.size() >= 7) {
            const quint32 homeId = (quint32(quint8(p.at(2))) << 24) | (quint32(quint8(p.at(3))) << 16)
                | (quint32(quint8(p.at(4))) << 8) | quint32(quint8(p.at(5)));
            callback(true, homeId, quint8(p.at(6)));
        } else
            callback(false, 0, 0);
        return true;
    });
}

void SerialAPI::getNodeProtocolInfo(
    quint8 nodeId, std::function<void(bool, quint8, quint8, quint8, quint8, quint8, quint8)> callback)
{
    queueMisc(0x41, QByteArray(1, char(nodeId)), false, nullptr, [callback](bool ok, const QByteArray& p) {
        if (ok && p.size() >= 8)
            callback(true, quint8(p.at(2)), quint8(p.at(3)), quint8(p.at(4)), quint8(p.at(5)),
                quint8(p.at(6)), quint8(p.at(7)));
        else
            callback(false, 0, 0, 0, 0, 0, 0);
        return true;
    });
}

void SerialAPI::reset(BoolCallback callback)
{
    const quint8 id = nextCallbackId();
    queueMisc(0x42, QByteArray(1, char(id)), false, nullptr, [callback, id](bool ok, const QByteArray& p) {
        if (!ok) {
            // A reset the chip never confirmed is reported, so the caller is not left waiting.
            if (callback)
                callback(false);
            return true;
        }
        if (p.size() < 3)
            return false;
        if (quint8(p.at(2)) != id) {
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("SerialAPI::reset / received incorrect sequenceId");
            return false;
        }
        if (callback)
            callback(true);
        return true;
    });
}

void SerialAPI::replicationComplete(BoolCallback callback)
{
    qCDebug(lcMeshlink).noquote() << QStringLiteral("SerialAPI::replicationComplete");
    queueMisc(0x44, QByteArray(), true, callback, nullptr);
}

void SerialAPI::assignReturnRoute(quint8 nodeId, quint8 destinationNodeId, std::function<void(bool)> callback)
{
    QByteArray parameters;
    parameters.append(char(nodeId));
    parameters.append(char(destinationNodeId));
    queueMisc(0x46, parameters, false, nullptr, [callback](bool ok, const QByteArray& p) {
        callback(ok && p.size() >= 3 && p.at(2) != 0);
        return true;
    });
}

void SerialAPI::deleteReturnRoute(quint8 nodeId, std::function<void(bool)> callback)
{
    queueMisc(0x47, QByteArray(1, char(nodeId)), false, nullptr, [callback](bool ok, const QByteArray& p) {
        callback(ok && p.size() >= 3 && p.at(2) != 0);
        return true;
    });
}

void SerialAPI::enableSuc(bool enable, quint8 capabilities, BoolCallback callback)
{
    QByteArray parameters;
    parameters.append(char(enable ? 1 : 0));
    parameters.append(char(capabilities));
    queueMisc(0x52, parameters, false, nullptr, [callback](bool ok, const QByteArray& p) {
        callback(ok && p.size() >= 3 && p.at(2) != 0);
        return true;
    });
}

void SerialAPI::requestNetworkUpdate(std::function<void(bool, RequestNetworkUpdateStatus)> callback)
{
    const quint8 id = nextCallbackId();
    queueMisc(0x53, QByteArray(1, char(id)), false, nullptr, [callback, id](bool ok, const QByteArray& p) {
        if (!ok || p.size() < 3) {
            callback(false, RequestNetworkUpdateStatus::Abort);
            return true;
        }
        if (p.size() == 3) {
            if (p.at(2) != 0)
                return false;
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("SerialAPI::requestNetworkUpdate / retVal = false");
            callback(false, RequestNetworkUpdateStatus::Abort);
            return true;
        }
        if (p.size() == 4) {
            if (quint8(p.at(2)) != id)
                return false;
            callback(true, RequestNetworkUpdateStatus(quint8(p.at(3))));
            return true;
        }
        return false;
    });
}

void SerialAPI::setSucNodeId(
    quint8 nodeId, bool sucState, bool lowPower, bool capabilities, BoolCallback callback)
{
    const quint8 id = nextCallbackId();
    QByteArray parameters;
    parameters.append(char(nodeId));
    parameters.append(char(sucState ? 1 : 0));
    parameters.append(char(lowPower ? 1 : 0));
    parameters.append(char(capabilities ? 1 : 0));
    parameters.append(char(id));
    queueMisc(0x54, parameters, false, nullptr, [callback, id](bool ok, const QByteArray& p) {
        if (!ok || p.size() < 3) {
            callback(false);
            return true;
        }
        if (p.size() == 3) {
            if (p.at(2) == 1)
                return false;
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("SerialAPI::setSucNodeId / retVal = ") << quint8(p.at(2));
            callback(false);
            return true;
        }
        if (p.size() == 4) {
            if (quint8(p.at(2)) != id)
                return false;
            callback(quint8(p.at(3)) == 5);
            return true;
        }
        return false;
    });
}

void SerialAPI::getSucNodeId(std::function<void(bool, quint8)> callback)
{
    queueMisc(0x56, QByteArray(), false, nullptr, [callback](bool ok, const QByteArray& p) {
        if (ok && p.size() >= 3)
            callback(true, quint8(p.at(2)));
        else
            callback(false, 0);
        return true;
    });
}

void SerialAPI::removeFailedNode(quint8 nodeId, std::function<void(bool, FailedNodeStatus)> callback)
{
    const quint8 id = nextCallbackId();
    QByteArray parameters;
    parameters.append(char(nodeId));
    parameters.append(char(id));
    queueMisc(0x61, parameters, false, nullptr, [callback, id](bool ok, const QByteArray& p) {
        if (!ok || p.size() < 3) {
            callback(false, FailedNodeStatus::FailedNodeNotRemoved);
            return true;
        }
        if (p.size() == 3) {
            if (p.at(2) == 0)
                return false;
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("SerialAPI::removeFailedNode / retVal = ") << quint8(p.at(2));
            callback(false, FailedNodeStatus::FailedNodeNotRemoved);
            return true;
        }
        if (p.size() == 4) {
            if (quint8(p.at(2)) != id)
                return false;
            callback(true, FailedNodeStatus(quint8(p.at(3))));
            return true;
        }
        return false;
    });
}

} // namespace Meshlink
