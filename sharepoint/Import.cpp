#include "sharepoint/Import.h"

#include "core/records/DocumentWriter.h"
#include "core/store/StoreFiles.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/FileModes.h"
#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Recordset.h"
#include "platform/imaging/TiffFile.h"
#include "platform/ui/Busy.h"
#include "platform/ui/Prompt.h"
#include "sharepoint/SPModule.h"

#include <QDir>
#include <QTemporaryDir>

namespace mirl::sharepoint {

namespace {

const QString kSource = QStringLiteral("SP_DLL");

// The portal name's extension as a stored file name may carry it: letters
// and digits only, since the name comes from outside.
QString safeExtension(const QString& fileName) {
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return {};
    QString ext;
    for (const QChar c : fileName.mid(dot + 1))
        if (c.isDigit() || (c.toLatin1() >= 'a' && c.toLatin1() <= 'z') || (c.toLatin1() >= 'A' && c.toLatin1() <= 'Z'))
            ext += c;
    return ext.left(16);
}

QString prefixOf(const QString& extension) {
    const QString e = extension.toUpper();
    return (e == QLatin1String("TIF") || e == QLatin1String("TIFF")) ? QStringLiteral("i") : QStringLiteral("f");
}

// The first user text field gets the portal file name, the second its
// title; the rest stay empty. Texts are cut to the field's size.
QList<core::DocumentField> fieldsFor(db::Connection& conn, const QString& fileName, const QString& title) {
    db::Recordset defs = conn.query(
        QStringLiteral("select fieldname, fieldtype, fieldsize from tblDocDefinitions order by DocDefinitionsID"));
    QList<core::DocumentField> fields;
    const QStringList values{fileName, title};
    for (int row = 0; row < defs.recordCount() && fields.size() < values.size(); ++row) {
        if (defs.valueAt(row, 1).toString().trimmed().compare(QLatin1String("Text"), Qt::CaseInsensitive) != 0)
            continue;
        const QString value = values.at(fields.size());
        const int size = defs.valueAt(row, 2).toInt();
        fields << core::DocumentField{defs.valueAt(row, 0).toString(),
                                      value.isEmpty() ? QVariant() : QVariant(size > 0 ? value.left(size) : value)};
    }
    return fields;
}

// One portal document into folder `mainID`: content downloaded, then placed
// and registered with its version rows in one transaction.
void importOne(const PortalItem& item, qint32 mainID) {
    SPModule& m = module();
    if (!m.SPPortal)
        throw MirlError(err::ObjectNotSet, kSource,
                        QStringLiteral("Object variable or With block variable not set"));
    if (!m.SPConn || !m.SPConn->isOpen())
        throw MirlError(db::err::ObjectClosed, kSource,
                        QStringLiteral("Operation is not allowed when the object is closed."));
    const QString name = item.fileName.isEmpty() ? addressName(item.address) : item.fileName; // SPImportName
    QTemporaryDir temp(folders::workFolderTemplate());
    if (!temp.isValid()) throw MirlError(err::PathFileAccess, kSource, QStringLiteral("No temporary folder."));
    const QString downloaded = temp.filePath(QStringLiteral("content"));
    m.SPPortal->download(item.address, downloaded);

    core::NewDocument doc;
    doc.mainID = mainID;
    doc.fields = fieldsFor(*m.SPConn, name, item.title);
    doc.file = downloaded;
    doc.uniqueExtension = safeExtension(name);
    doc.uniquePrefix = prefixOf(doc.uniqueExtension);
    doc.placement = core::Placement::Move;
    core::writeDocument(*m.SPConn, m.SPImageRoot, doc);
}

qint32 numberAfterFirst(const QString& key) {
    bool ok = false;
    const qint32 n = key.mid(1).toInt(&ok);
    if (!ok) throw MirlError(err::TypeMismatch, kSource, QStringLiteral("Type mismatch"));
    return n;
}

} // namespace

QString progressText(int value, int total) {
    if (total <= 0) return {};
    return QString::number(qRound(double(value) / total * 100)) + QLatin1Char('%');
}

QString GetTempFile(const QString& FileName, qint32 MainID, QString& NewImagePath) {
    try {
        const QString extension = safeExtension(FileName);
        const QString folderName = core::storeFolderName(MainID);
        const QString folder = core::storeFilePath(module().SPImageRoot, folderName);
        if (module().SPImageRoot.isEmpty() || !filemodes::makePath(folder))
            throw MirlError(err::PathNotFound, kSource, QStringLiteral("Path not found: ") + folder);
        const QString name = imaging::TiffFile::reserveUniqueName(folder, prefixOf(extension), extension);
        NewImagePath = folderName + QLatin1Char('/') + name;
        return folder + QLatin1Char('/') + name;
    } catch (const MirlError& e) {
        ui::setBusy(false);
        ui::MsgBox(QStringLiteral("GetTempFile: ") + sourceNumberDescription(e));
        return {};
    }
}

ImportOutcome SPTV_OLEDragDrop(const ImportDrop& drop) {
    ImportOutcome out;
    if (drop.targetKey.isEmpty()) return out;
    try {
        qint32 mainID = 0;
        if (drop.targetKey.startsWith(QLatin1Char('F')))
            mainID = numberAfterFirst(drop.targetKey);
        else if (drop.targetKey.startsWith(QLatin1Char('D')))
            mainID = numberAfterFirst(drop.targetParentKey);
        else
            return out;
        ui::BusyScope busy;
        const int total = int(drop.entries.size());
        if (drop.progress) drop.progress(0, total);
        for (int i = 0; i < total; ++i) {
            if (drop.entries[i].selected) {
                importOne(drop.entries[i].item, mainID);
                ++out.imported;
            }
            if (drop.progress) drop.progress(i + 1, total);
        }
        out.rebuildLocalTree = true;
    } catch (...) {
        const MirlError e = currentError(kSource, QStringLiteral("Unexpected error"));
        ui::setBusy(false);
        ui::MsgBox(sourceNumberDescription(e));
    }
    return out;
}

} // namespace mirl::sharepoint
