#pragma once
// The scanning source the user chose and the settings made for it, kept per
// user for every scan control of both editions (the scanning layer's own
// settings, as a scanner driver keeps its default source).

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace mirl::scanner {

class Scanner;

struct ScanSetup {
    QString source;                          // "" = the first source found
    QList<QPair<QString, QVariant>> options; // in the order they are applied

    static ScanSetup load();
    // False when the settings file cannot be written.
    bool save() const;
    // Puts source and option values onto a scanner.
    void applyTo(Scanner& s) const;
};

} // namespace mirl::scanner
