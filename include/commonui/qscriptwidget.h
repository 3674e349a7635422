#pragma once

#include <QWidget>

// The plain widget of forms built for scripts: what scripts commonly do with a widget is
// reachable through the meta-object.
class QScriptWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QScriptWidget(QWidget* parent = nullptr);
    ~QScriptWidget() override;

public slots:
    bool isEnabled() const { return QWidget::isEnabled(); }
    bool isVisible() const { return QWidget::isVisible(); }
    QString windowTitle() const { return QWidget::windowTitle(); }
    // A child widget of the form by its object name; null when there is none.
    QWidget* child(const QString& objectName) const;
};
