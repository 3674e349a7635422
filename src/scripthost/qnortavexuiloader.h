#pragma once

#include <QUiLoader>

// Loads Qt Designer forms for front-end scripts, building commonui's script-friendly widgets in
// place of the plain Qt classes they extend.
class QNortavexUiLoader : public QUiLoader
{
public:
    explicit QNortavexUiLoader(QObject* parent = nullptr);

    QWidget* createWidget(
        const QString& className, QWidget* parent = nullptr, const QString& name = QString()) override;
};
