#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <memory>

namespace Nortavex {

// Every stream the engine, its channels or a plug-in writes uses one fixed version and byte
// order, so that both halves and every stored record read the same bytes.
constexpr int StreamVersion = QDataStream::Qt_5_3;

std::unique_ptr<QDataStream> makeStream(QByteArray& bytes, QIODevice::OpenMode mode);
void prepareStream(QDataStream& stream);

} // namespace Nortavex
