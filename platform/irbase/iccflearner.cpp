#include "irbase/iccflearner.h"

namespace Nortavex
{

ICCFLearner::ICCFLearner(QWidget* parent)
    : QWidget(parent)
{
}

ICCFLearner::~ICCFLearner() = default;

} // namespace Nortavex
