#pragma once
// Lists written as comma-separated text: a header line, then one line per
// entry, every value between double quotes with any double quote inside it
// doubled (so commas, quotes and line breaks in values survive), lines
// ended by CR LF, UTF-8. The file appears whole at commit(), or not at all.

#include <QSaveFile>
#include <QString>
#include <QStringList>

namespace mirl::admin {

// One value as it stands in the file.
QString csvField(const QString& value);

class CsvFile {
public:
    // Throws MirlError when the file cannot be made.
    explicit CsvFile(const QString& path);
    void writeRow(const QStringList& values);
    // Throws MirlError when the file cannot be written.
    void commit();
    // Leaves the target as it was.
    void cancel();

private:
    QSaveFile file_;
};

} // namespace mirl::admin
