#include "commonui/qscriptlistwidget.h"

QScriptListWidget::QScriptListWidget(QWidget* parent)
    : QListWidget(parent)
{
}

QScriptListWidget::~QScriptListWidget() = default;

bool QScriptListWidget::removeItem(int row)
{
    if (row < 0 || row >= QListWidget::count())
        return false;
    delete takeItem(row);
    return true;
}

QString QScriptListWidget::itemText(int row) const
{
    const QListWidgetItem* entry = item(row);
    return entry ? entry->text() : QString();
}

bool QScriptListWidget::setItemText(int row, const QString& text)
{
    QListWidgetItem* entry = item(row);
    if (!entry)
        return false;
    entry->setText(text);
    return true;
}

QStringList QScriptListWidget::items() const
{
    QStringList texts;
    for (int row = 0; row < QListWidget::count(); ++row)
        texts.append(item(row)->text());
    return texts;
}

QString QScriptListWidget::currentText() const
{
    const QListWidgetItem* entry = currentItem();
    return entry ? entry->text() : QString();
}
