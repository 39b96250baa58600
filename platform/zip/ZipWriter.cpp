/*
 * Writes the listed files into a zip archive at zipPath, each entry named by the file's name alone
 * and compressed with deflate. All sources are checked first, the archive is built under zipPath
 * plus ".part", and only a finished archive is renamed over zipPath. Any failure after the archive
 * is opened discards it, removes the ".part" file and throws MirlError.
 */
#include "platform/zip/ZipWriter.h"

#include "platform/base/MirlError.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <zip.h>

#include <cstdio>

namespace mirl::zip {
namespace {

const QString kZipWriterSource = QStringLiteral("ZipWriter");

QString zipErrorText(zip_error_t* e) {
    return QString::fromLocal8Bit(zip_error_strerror(e));
}

} // namespace

void writeZip(const QStringList& files, const QString& zipPath) {
    // Check every source before anything is written, so a bad list leaves no
    // half-made archive behind.
    QSet<QString> names;
    for (const QString& f : files) {
        const QFileInfo fi(f);
        if (!fi.isFile())
            throw MirlError(err::FileNotFound, kZipWriterSource, QStringLiteral("File not found: %1").arg(f));
        // Entries are named by file name only, so "a/x.txt" and "b/x.txt" would both become
        // "x.txt"; the list is refused instead.
        if (names.contains(fi.fileName()))
            throw MirlError(
                err::FileAlreadyExists, kZipWriterSource,
                QStringLiteral("Two files are named %1; an archive entry would be lost.").arg(fi.fileName()));
        names.insert(fi.fileName());
    }

    const QString tmpPath = zipPath + QStringLiteral(".part");
    // A ".part" left from an earlier run is removed first, since ZIP_EXCL makes zip_open fail when
    // the file exists.
    QFile::remove(tmpPath);
    int errorCode = 0;
    zip_t* archive = zip_open(QFile::encodeName(tmpPath).constData(), ZIP_CREATE | ZIP_EXCL, &errorCode);
    if (!archive) {
        zip_error_t e;
        zip_error_init_with_code(&e, errorCode);
        const QString text = zipErrorText(&e);
        zip_error_fini(&e);
        throw MirlError(err::PathFileAccess, kZipWriterSource,
                        QStringLiteral("Cannot create %1: %2").arg(zipPath, text));
    }
    // Never returns: it discards the open archive, removes the ".part" file and throws, so the
    // loop below needs no cleanup of its own.
    auto fail = [&](const QString& what) {
        const QString text = what + QStringLiteral(": ") + zipErrorText(zip_get_error(archive));
        zip_discard(archive);
        QFile::remove(tmpPath);
        throw MirlError(err::PathFileAccess, kZipWriterSource, text);
    };
    for (const QString& f : files) {
        // Offset 0 and length -1 take the whole file; libzip reads it only when the archive is
        // closed.
        zip_source_t* src = zip_source_file(archive, QFile::encodeName(f).constData(), 0, -1);
        if (!src) fail(QStringLiteral("Cannot read %1").arg(f));
        const QByteArray name = QFileInfo(f).fileName().toUtf8();
        const zip_int64_t index = zip_file_add(archive, name.constData(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // libzip takes the source only when zip_file_add succeeds, so on failure it is freed
            // here.
            zip_source_free(src);
            fail(QStringLiteral("Cannot add %1").arg(f));
        }
        // Level 0 asks libzip for its default deflate level.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    }
    // An archive with no entries is not written by libzip; callers still rely
    // on the file existing.
    if (files.isEmpty()) {
        zip_discard(archive);
        QFile empty(tmpPath);
        // The 22 bytes are the four given ones followed by zeros, written in place of an archive
        // with no entries.
        static const char eocd[22] = {'P', 'K', 5, 6};
        if (!empty.open(QIODevice::WriteOnly) || empty.write(eocd, sizeof eocd) != sizeof eocd) {
            QFile::remove(tmpPath);
            throw MirlError(err::PathFileAccess, kZipWriterSource,
                            QStringLiteral("Cannot write %1").arg(zipPath));
        }
        empty.close();
    } else if (zip_close(archive) != 0) {
        fail(QStringLiteral("Cannot write %1").arg(zipPath));
    }
    // rename(2) replaces an old archive in one step.
    if (::rename(QFile::encodeName(tmpPath).constData(), QFile::encodeName(zipPath).constData()) != 0) {
        QFile::remove(tmpPath);
        throw MirlError(err::PathFileAccess, kZipWriterSource,
                        QStringLiteral("Cannot write %1").arg(zipPath));
    }
}

} // namespace mirl::zip
