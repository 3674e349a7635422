#pragma once

#include <QString>

class QIODevice;

// One row of the built-in US zip-code table, its texts as stored.
struct ZipCodeRecord {
    QString zip;
    QString city;
    QString state;
    QString latitude;
    QString longitude;
};

// The table shipped among the program's resources.
QString zipCodeTablePath();

// Reads the table from its current position until the row whose code equals `code` exactly
// (case-sensitive; callers trim). Lines that are not seven quoted fields are skipped.
bool findZipCode(QIODevice& table, const QString& code, ZipCodeRecord* record);
