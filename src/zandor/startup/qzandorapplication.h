#pragma once

#include <QApplication>

// The front end's application object.
class QZandorApplication : public QApplication
{
    Q_OBJECT
public:
    QZandorApplication(int& argc, char** argv);
};
