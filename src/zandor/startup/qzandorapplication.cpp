#include "qzandorapplication.h"

QZandorApplication::QZandorApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}
