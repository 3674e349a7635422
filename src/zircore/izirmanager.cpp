#include "izirmanager.h"

namespace Nortavex
{

IZIRManager::IZIRManager(bool first, bool second, QObject* parent)
    : QObject(parent)
    , m_first(first)
    , m_second(second)
{
}

IZIRManager::~IZIRManager() = default;

} // namespace Nortavex
