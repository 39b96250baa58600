// Single-page files, laid out by libtiff as its own page split lays out a
// page: the page's tags copied, its strips written as stored.

#include "platform/imaging/TiffInternal.h"

#include "platform/base/FileModes.h"
#include "platform/base/MirlError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace mirl::imaging::detail {

namespace {

template <class T> void copyField(TIFF* in, TIFF* out, ttag_t tag) {
    T v{};
    if (TIFFGetField(in, tag, &v)) TIFFSetField(out, tag, v);
}

// The tags a page file keeps, set in the order libtiff's page split sets
// them (the order decides nothing in the file, the set does); then what a
// page needs beyond that list to read back the same: a YCbCr layout other
// than the default, ink set, colour profile and our annotations.
void copyPageTags(TIFF* in, TIFF* out, const QByteArray& annotations) {
    copyField<uint32_t>(in, out, TIFFTAG_SUBFILETYPE);
    copyField<uint32_t>(in, out, TIFFTAG_TILEWIDTH);
    copyField<uint32_t>(in, out, TIFFTAG_TILELENGTH);
    copyField<uint32_t>(in, out, TIFFTAG_IMAGEWIDTH);
    copyField<uint32_t>(in, out, TIFFTAG_IMAGELENGTH);
    copyField<uint16_t>(in, out, TIFFTAG_BITSPERSAMPLE);
    copyField<uint16_t>(in, out, TIFFTAG_SAMPLESPERPIXEL);
    uint16_t compression = COMPRESSION_NONE;
    if (TIFFGetField(in, TIFFTAG_COMPRESSION, &compression)) TIFFSetField(out, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_JPEG) {
        uint32_t count = 0;
        void* tables = nullptr;
        if (TIFFGetField(in, TIFFTAG_JPEGTABLES, &count, &tables) && count > 0 && tables)
            TIFFSetField(out, TIFFTAG_JPEGTABLES, count, tables);
    }
    for (ttag_t tag : {TIFFTAG_PHOTOMETRIC, TIFFTAG_PREDICTOR, TIFFTAG_THRESHHOLDING, TIFFTAG_FILLORDER,
                       TIFFTAG_ORIENTATION, TIFFTAG_MINSAMPLEVALUE, TIFFTAG_MAXSAMPLEVALUE})
        copyField<uint16_t>(in, out, tag);
    copyField<float>(in, out, TIFFTAG_XRESOLUTION);
    copyField<float>(in, out, TIFFTAG_YRESOLUTION);
    copyField<uint32_t>(in, out, TIFFTAG_GROUP3OPTIONS);
    copyField<uint32_t>(in, out, TIFFTAG_GROUP4OPTIONS);
    copyField<uint16_t>(in, out, TIFFTAG_RESOLUTIONUNIT);
    copyField<uint16_t>(in, out, TIFFTAG_PLANARCONFIG);
    copyField<uint32_t>(in, out, TIFFTAG_ROWSPERSTRIP);
    copyField<float>(in, out, TIFFTAG_XPOSITION);
    copyField<float>(in, out, TIFFTAG_YPOSITION);
    copyField<uint32_t>(in, out, TIFFTAG_IMAGEDEPTH);
    copyField<uint32_t>(in, out, TIFFTAG_TILEDEPTH);
    copyField<uint16_t>(in, out, TIFFTAG_SAMPLEFORMAT);
    {
        uint16_t count = 0;
        uint16_t* types = nullptr;
        if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &count, &types)) TIFFSetField(out, TIFFTAG_EXTRASAMPLES, count, types);
    }
    {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (TIFFGetField(in, TIFFTAG_COLORMAP, &r, &g, &b)) TIFFSetField(out, TIFFTAG_COLORMAP, r, g, b);
    }
    {
        uint16_t number = 0, total = 0;
        if (TIFFGetField(in, TIFFTAG_PAGENUMBER, &number, &total)) TIFFSetField(out, TIFFTAG_PAGENUMBER, number, total);
    }
    for (ttag_t tag : {TIFFTAG_ARTIST, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE, TIFFTAG_MODEL, TIFFTAG_SOFTWARE,
                       TIFFTAG_DATETIME, TIFFTAG_HOSTCOMPUTER, TIFFTAG_PAGENAME, TIFFTAG_DOCUMENTNAME})
        copyField<char*>(in, out, tag);
    copyField<uint32_t>(in, out, TIFFTAG_BADFAXLINES);
    copyField<uint16_t>(in, out, TIFFTAG_CLEANFAXDATA);
    copyField<uint32_t>(in, out, TIFFTAG_CONSECUTIVEBADFAXLINES);
    copyField<uint32_t>(in, out, TIFFTAG_FAXRECVPARAMS);
    copyField<uint32_t>(in, out, TIFFTAG_FAXRECVTIME);
    copyField<char*>(in, out, TIFFTAG_FAXSUBADDRESS);
    copyField<char*>(in, out, TIFFTAG_FAXDCS);

    // YCbCr layout, only where it is not the default (a reader assumes the
    // default when the tag is missing, so the page reads back the same).
    uint16_t photo = 0;
    if (TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &photo) && photo == PHOTOMETRIC_YCBCR) {
        uint16_t sub[2] = {2, 2};
        if (TIFFGetField(in, TIFFTAG_YCBCRSUBSAMPLING, &sub[0], &sub[1]) && (sub[0] != 2 || sub[1] != 2))
            TIFFSetField(out, TIFFTAG_YCBCRSUBSAMPLING, sub[0], sub[1]);
        uint16_t positioning = YCBCRPOSITION_CENTERED;
        if (TIFFGetField(in, TIFFTAG_YCBCRPOSITIONING, &positioning) && positioning != YCBCRPOSITION_CENTERED)
            TIFFSetField(out, TIFFTAG_YCBCRPOSITIONING, positioning);
        float* ref = nullptr;
        static const float kDefault[6] = {0, 255, 128, 255, 128, 255};
        if (TIFFGetField(in, TIFFTAG_REFERENCEBLACKWHITE, &ref) && ref && !std::equal(ref, ref + 6, kDefault))
            TIFFSetField(out, TIFFTAG_REFERENCEBLACKWHITE, ref);
    }
    copyField<uint16_t>(in, out, TIFFTAG_INKSET);
    {
        uint32_t count = 0;
        void* profile = nullptr;
        if (TIFFGetField(in, TIFFTAG_ICCPROFILE, &count, &profile) && count && profile)
            TIFFSetField(out, TIFFTAG_ICCPROFILE, count, profile);
    }
    if (!annotations.isEmpty())
        TIFFSetField(out, kAnnotationTag, uint32_t(annotations.size()), annotations.constData());
}

// The page's strips or tiles, read and written raw, as they are stored. Each
// is read straight to the end of `page`, where the writer appends it.
bool copyStriles(TIFF* in, TIFF* out, PageBuffer& page, const PageInfo& info, const QString& name) {
    for (uint32_t i = 0; i < uint32_t(std::max(0, info.stripCount)); ++i) {
        const qsizetype size = strileSize(in, i, name);
        if (page.size + size_t(size) > page.data.size()) page.data.resize(page.size + size_t(size) + 4096);
        char* at = page.data.data() + page.size;
        const tmsize_t got = info.tiled ? TIFFReadRawTile(in, i, at, size) : TIFFReadRawStrip(in, i, at, size);
        if (got < 0) fail(err::BadImageFile, QStringLiteral("Damaged page data in ") + name);
        const tmsize_t put = info.tiled ? TIFFWriteRawTile(out, i, at, got) : TIFFWriteRawStrip(out, i, at, got);
        if (put < 0) return false;
    }
    return true;
}

// Writes `bytes` into the new file `target`, made exclusively; a file that
// cannot be written whole is removed again.
void writeNewFile(const FileAt& target, const char* data, qint64 size) {
    const QString path = target.path();
    const int fd = filemodes::createNew(target, O_WRONLY);
    if (fd < 0) {
        const int e = errno;
        if (e == EEXIST)
            throw MirlError(mirl::err::FileAlreadyExists, kTiffInternalSource,
                            QStringLiteral("File already exists: ") + path);
        failErrno(e, QStringLiteral("Cannot create ") + path);
    }
    qint64 done = 0;
    int e = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            e = n < 0 ? errno : EIO;
            break;
        }
        done += n;
    }
    if (::close(fd) != 0 && e == 0) e = errno;
    if (e != 0) {
        ::unlinkat(target.dirFd(), target.encodedName().constData(), 0);
        failErrno(e, QStringLiteral("Cannot write ") + path);
    }
}

} // namespace

qint64 writeSinglePage(const PageEntry& e, int page, const FileAt& at) {
    const QString target = at.path();
    thread_local PageBuffer buffer;
    buffer.size = buffer.pos = 0;
    std::unique_ptr<TIFF, void (*)(TIFF*)> out(nullptr, TIFFClose);
    {
        // The source's handle is held while the page is read; the directory
        // and the file are written after, so threads overlap there.
        const auto in = e.src->at(e.dir);
        const QByteArray annotations = e.annotationsSet
                                           ? (e.annotations.isEmpty() ? QByteArray() : e.annotations.serialize())
                                           : readAnnotationTag(in);
        const char* mode = TIFFIsBigTIFF(in) ? (TIFFIsBigEndian(in) ? "wb8" : "wl8")
                                             : (TIFFIsBigEndian(in) ? "wb" : "wl");
        out.reset(pageBufferOpen(&buffer, mode));
        if (!out) fail(err::WriteFailed, QStringLiteral("Cannot start ") + target);
        copyPageTags(in, out.get(), annotations);
        if (!copyStriles(in, out.get(), buffer, e.info, e.src->name))
            fail(err::WriteFailed, QStringLiteral("Cannot write page %1 to %2").arg(page).arg(target));
    }
    if (!TIFFFlush(out.get()))
        fail(err::WriteFailed, QStringLiteral("Cannot write page %1 to %2").arg(page).arg(target));
    const qint64 size = qint64(buffer.size);
    writeNewFile(at, buffer.data.data(), size);
    // A thread keeps a page's room for the next, not a huge page's.
    if (buffer.data.size() > kKeptPageBuffer) std::vector<char>().swap(buffer.data);
    return size;
}

} // namespace mirl::imaging::detail
