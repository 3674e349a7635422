#pragma once

#include <QMap>
#include <QPair>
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

    // What an in-process back end starts with: the password and port the command line gives (with
    // fromCommandLine) or the chooser's, an empty password and port 0 where it keeps what its
    // settings hold, which the user may have chosen there. A password left out or empty on the
    // command line is no choice, nor are the shipped password and port the chooser offers until
    // others are typed.
    static QPair<QString, quint16> backEndConnection(const Table& options, bool fromCommandLine,
        const QString& chooserPassword, int chooserPort, const QString& defaultPassword);
};
