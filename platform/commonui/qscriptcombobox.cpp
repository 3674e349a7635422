#include "commonui/qscriptcombobox.h"

QScriptComboBox::QScriptComboBox(QWidget* parent)
    : QComboBox(parent)
{
}

QScriptComboBox::~QScriptComboBox() = default;

QStringList QScriptComboBox::items() const
{
    QStringList texts;
    for (int index = 0; index < QComboBox::count(); ++index)
        texts.append(QComboBox::itemText(index));
    return texts;
}
