#pragma once

#include "zandoractionslogging.h"
#include <QAbstractButton>
#include <QDebug>
#include <QString>
#include <utility>

#include "commonui/devicemanagerpickerwidget.h"

// What the device-manager editors share.
namespace DmEditor
{

// The target text to store for a control: its id, or (by path) its path, falling back to the id
// with the diagnostic when the picker knows no path.
inline QString target(const DeviceManagerPickerWidget& picker, quint64 id, bool byPath, const char* noPath)
{
    QString path;
    if (byPath) {
        if (picker.getControlPath(id, path))
            return path;
        qCDebug(lcZandorActions) << noPath;
    }
    return QString::number(id);
}

// Sets exclusive choices so that none, as well as one, may end up checked.
inline void setChecked(std::initializer_list<std::pair<QAbstractButton*, bool>> choices)
{
    for (const auto& choice : choices)
        choice.first->setAutoExclusive(false);
    for (const auto& choice : choices)
        choice.first->setChecked(choice.second);
    for (const auto& choice : choices)
        choice.first->setAutoExclusive(true);
}

} // namespace DmEditor
