#pragma once

#include <QStackedWidget>

// The page stack of forms built for scripts: pages are switched by number or object name
// through the meta-object.
class QScriptStackedWidget : public QStackedWidget
{
    Q_OBJECT

public:
    explicit QScriptStackedWidget(QWidget* parent = nullptr);
    ~QScriptStackedWidget() override;

public slots:
    int count() const { return QStackedWidget::count(); }
    int currentIndex() const { return QStackedWidget::currentIndex(); }
    QWidget* page(int index) const { return widget(index); }
    // False when no page has that object name.
    bool setCurrentPage(const QString& objectName);
};
