// A multifunction device's job template (".XST") as the iManage poller
// reads it: from a file in the device's job folder, and as text. Reading
// ends on every input (libFuzzer's -timeout catches a loop), a slot is
// either left as it was or set to upper-case text, and the file reader
// reads exactly what the text reader reads.

#include "FuzzSupport.h"

#include "cipher/Cp1252.h"
#include "imanage/JobTemplate.h"

#include <QDir>

using namespace mirl;
using namespace mirl::imanage;

namespace {

JobMetaData earlier() {
    JobMetaData m;
    for (int k = 0; k < 6; ++k) {
        m.MetaDataNames[k] = QStringLiteral("kept name %1").arg(k + 1);
        m.MetaDataValues[k] = QStringLiteral("kept value %1").arg(k + 1);
    }
    return m;
}

void checkSlots(const JobMetaData& before, const JobMetaData& after) {
    for (int k = 0; k < 6; ++k)
        for (const auto& [was, now] : {std::pair{before.MetaDataNames[k], after.MetaDataNames[k]},
                                       std::pair{before.MetaDataValues[k], after.MetaDataValues[k]}})
            fuzz::check(now == was || now == now.toUpper(), "a slot holds text that is not upper case");
}

bool same(const JobMetaData& a, const JobMetaData& b) {
    return a.MetaDataNames == b.MetaDataNames && a.MetaDataValues == b.MetaDataValues;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    const QByteArray raw = fuzz::bytes(data, size);

    // The text as a device writes it (Windows-1252) and as any Unicode.
    const JobMetaData before = earlier();
    JobMetaData fromText = before;
    parseJobTemplate(cipher::fromCp1252(raw), fromText);
    checkSlots(before, fromText);
    JobMetaData fromUtf8 = before;
    parseJobTemplate(QString::fromUtf8(raw), fromUtf8);
    checkSlots(before, fromUtf8);

    // The file: refused only for a NUL byte, else read as the text is.
    const QString path = QDir(fuzz::freshDir()).filePath(QStringLiteral("DOC0001.XST"));
    fuzz::writeFile(path, raw);
    JobMetaData fromFile = before;
    const bool read = fuzz::refusedCleanly([&] { readJobTemplateFile(path, fromFile); });
    fuzz::check(read != raw.contains('\0'), "a file refused without a NUL byte, or read with one");
    fuzz::check(read ? same(fromFile, fromText) : same(fromFile, before),
                "the file reader and the text reader disagree, or a refused file changed the slots");
    return 0;
}
