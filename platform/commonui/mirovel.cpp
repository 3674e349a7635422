#include "commonui/mirovel.h"

namespace Nortavex
{

Mirovel::Mirovel(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    // A panel closed by the user or asked by the main window goes away; nothing else holds it.
    setAttribute(Qt::WA_DeleteOnClose);
}

Mirovel::~Mirovel() = default;

} // namespace Nortavex
