#include "commonui/qscriptdialog.h"

#include <QVBoxLayout>

QScriptDialog::QScriptDialog(QWidget* parent)
    : QDialog(parent)
{
}

QScriptDialog::~QScriptDialog() = default;

QWidget* QScriptDialog::child(const QString& objectName) const
{
    return findChild<QWidget*>(objectName);
}

void QScriptDialog::showEvent(QShowEvent* event)
{
    if (!layout()) {
        QWidget* content = nullptr;
        for (QObject* child : children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (widget && !widget->isWindow()) {
                content = widget;
                break;
            }
        }
        if (content) {
            auto* box = new QVBoxLayout(this);
            box->setContentsMargins(0, 0, 0, 0);
            box->addWidget(content);
        }
    }
    QDialog::showEvent(event);
}
