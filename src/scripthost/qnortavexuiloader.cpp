#include "qnortavexuiloader.h"

#include "commonui/qscriptcombobox.h"
#include "commonui/qscriptdialog.h"
#include "commonui/qscriptlistwidget.h"
#include "commonui/qscriptstackedwidget.h"
#include "commonui/qscriptwidget.h"

QNortavexUiLoader::QNortavexUiLoader(QObject* parent)
    : QUiLoader(parent)
{
}

QWidget* QNortavexUiLoader::createWidget(const QString& className, QWidget* parent, const QString& name)
{
    QWidget* widget = nullptr;
    if (className == QLatin1String("QWidget"))
        widget = new QScriptWidget(parent);
    else if (className == QLatin1String("QListWidget"))
        widget = new QScriptListWidget(parent);
    else if (className == QLatin1String("QComboBox"))
        widget = new QScriptComboBox(parent);
    else if (className == QLatin1String("QDialog"))
        widget = new QScriptDialog(parent);
    else if (className == QLatin1String("QStackedWidget"))
        widget = new QScriptStackedWidget(parent);
    else
        return QUiLoader::createWidget(className, parent, name);
    widget->setObjectName(name);
    return widget;
}
