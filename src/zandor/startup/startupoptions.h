#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class ClientStartup;

// The command line of zandor6 as an option table, and what it makes of the back-end choice.
class StartupOptions
{
public:
    typedef QMap<QString, QString> Table;

    // Case-sensitive prefix matches; a later occurrence of an option replaces an earlier one.
    static Table parse(const QStringList& arguments);
    // Fills the chooser's values from the table; true when the table names one back end (by
    // "--inproc" or "--host=", not both) so that the chooser is not shown. No "--password=", or an
    // empty one, gives the default (shipped) password.
    static bool apply(const Table& options, ClientStartup& chooser, const QString& defaultPassword);
};
