#include "commonui/qscriptstackedwidget.h"

QScriptStackedWidget::QScriptStackedWidget(QWidget* parent)
    : QStackedWidget(parent)
{
}

QScriptStackedWidget::~QScriptStackedWidget() = default;

bool QScriptStackedWidget::setCurrentPage(const QString& objectName)
{
    for (int index = 0; index < QStackedWidget::count(); ++index) {
        if (widget(index)->objectName() == objectName) {
            setCurrentIndex(index);
            return true;
        }
    }
    return false;
}
