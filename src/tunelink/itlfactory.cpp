#include "itlfactory.h"

ITLFactory::ITLFactory(QObject* parent)
    : QObject(parent)
{
}

ITLFactory::~ITLFactory() = default;
