#include "commonui/qscriptwidget.h"

QScriptWidget::QScriptWidget(QWidget* parent)
    : QWidget(parent)
{
}

QScriptWidget::~QScriptWidget() = default;

QWidget* QScriptWidget::child(const QString& objectName) const
{
    return findChild<QWidget*>(objectName);
}
