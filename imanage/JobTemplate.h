#pragma once
// The job template (".XST") a multifunction device leaves beside each scan
// job: its metadata section names up to six fields with the values the
// device user typed. The upload routine resolves "[MetaDataN:" placeholders
// from these slots and the value picker offers them.

#include <QByteArray>
#include <QString>

#include <array>

namespace mirl::imanage {

// Six slots, slot k (1..6) at index k - 1. Names and values are upper case
// as read; a slot the template lacks keeps what an earlier template left.
struct JobMetaData {
    std::array<QString, 6> MetaDataNames;
    std::array<QString, 6> MetaDataValues;
};

// Reads the metadata sections of a template's text into `meta`. Lines the
// section does not expect are passed over, and a section without its "end"
// closes at the end of the text, so no template makes reading loop.
void parseJobTemplate(const QString& text, JobMetaData& meta);

// Largest template read; devices write a few kilobytes.
inline constexpr qint64 kMaxJobTemplateBytes = 1 << 20;

// Reads the template file at `path` (Windows-1252 text) into `meta`.
// Throws MirlError (source "ReadJobTemplate") and leaves the slots as they
// were when the file is missing (53), cannot be read (75), is larger than
// kMaxJobTemplateBytes or holds NUL bytes, as no text file does (75).
void readJobTemplateFile(const QString& path, JobMetaData& meta);

} // namespace mirl::imanage
