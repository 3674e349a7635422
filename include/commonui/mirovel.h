#pragma once

#include <QWidget>

namespace Nortavex
{

// A panel window. The main window finds panels among its descendants when it closes and asks
// each to close through the close() slot.
class Mirovel : public QWidget
{
    Q_OBJECT

public:
    explicit Mirovel(QWidget* parent = nullptr);
    ~Mirovel() override;
};

} // namespace Nortavex
