// A page file as it was read, and its pages told by their content.

#include "platform/imaging/TiffInternal.h"

#include "platform/imaging/PageMerge.h"

#include "platform/base/MirlError.h"

#include <QCryptographicHash>

#include <vector>

namespace mirl::imaging {

namespace detail {

// An empty input stays empty. Annotations that parse are serialized again, and an empty set
// becomes an empty array, so a missing tag equals an empty annotation list. Bytes that fail to
// parse are returned as they are, so they still compare equal to themselves.
QByteArray canonicalMarks(const QByteArray& raw) {
    if (raw.isEmpty()) return {};
    try {
        const PageAnnotations a = PageAnnotations::deserialize(raw);
        return a.isEmpty() ? QByteArray() : a.serialize();
    } catch (const MirlError&) {
        return raw;
    }
}

// SHA-256 over the eight layout ints, as raw bytes in host order, followed by every strip's bytes
// in order. Strip positions are not hashed, so the same data stored at other offsets gives the
// same print.
QByteArray dataPrint(const Source& src, int dir, const PageInfo& info) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    const int layout[] = {info.width,       info.height,       info.bitsPerSample, info.samplesPerPixel,
                          info.photometric, info.compression, info.stripCount,    int(info.tiled)};
    h.addData(QByteArrayView(reinterpret_cast<const char*>(layout), sizeof layout));
    std::vector<std::pair<uint64_t, uint64_t>> striles;
    {
        // The Dir lock is held only inside this block: offsets and counts are collected first, and
        // the slow reads below run without holding the source's mutex.
        const auto t = src.at(dir);
        for (int i = 0; i < info.stripCount; ++i)
            striles.emplace_back(TIFFGetStrileOffset(t, uint32_t(i)), TIFFGetStrileByteCount(t, uint32_t(i)));
    }
    const qint64 size = src.file ? src.file->size : src.bytes.size();
    std::vector<char> buf(1 << 16);
    for (auto [offset, length] : striles) {
        // Written as a subtraction so the check cannot overflow. With size 1000, offset 900 and
        // length 200, 200 > 100 fails.
        if (offset > uint64_t(size) || length > uint64_t(size) - offset)
            fail(err::BadImageFile, QStringLiteral("Damaged page data in ") + src.name);
        if (!src.file) {
            h.addData(QByteArrayView(src.bytes.constData() + offset, qsizetype(length)));
            continue;
        }
        // Reads in chunks of up to 64 KiB; n <= 0 means a read error or a file that ends before
        // the strip does.
        while (length > 0) {
            const qint64 n = preadFull(src.file->fd, buf.data(), qint64(std::min<uint64_t>(length, buf.size())),
                                       qint64(offset));
            if (n <= 0) fail(err::BadImageFile, QStringLiteral("Cannot read the data of ") + src.name);
            h.addData(QByteArrayView(buf.data(), n));
            offset += uint64_t(n);
            length -= uint64_t(n);
        }
    }
    return h.result();
}

// 64 bytes: the 32-byte data print, then a hash of the canonical marks. Pages with the same data
// but different annotations get different prints.
QByteArray pagePrint(const QByteArray& data, const QByteArray& marks) {
    return data + QCryptographicHash::hash(marks, QCryptographicHash::Sha256);
}

const QList<QByteArray>& Base::pagePrints() {
    std::lock_guard lock(mutex);
    // Computed once, under the mutex. If a dataPrint throws partway, the lists stay short and the
    // next call starts again from scratch.
    if (prints.size() != pageCount()) {
        data.clear();
        prints.clear();
        for (int i = 0; i < pageCount(); ++i) {
            data.append(dataPrint(*src, i, src->infos[i]));
            // at(i) takes the source's mutex again only while the tag is read; dataPrint has
            // already released its own lock, so the two never nest.
            prints.append(pagePrint(data.last(), canonicalMarks(readAnnotationTag(src->at(i)))));
        }
    }
    return prints;
}

std::shared_ptr<detail::Base> baseOf(std::shared_ptr<Source> src) {
    auto base = std::make_shared<detail::Base>();
    base->where = src->where;
    base->src = std::move(src);
    return base;
}

// The same prints as Base::pagePrints, computed on every call and not cached.
QList<QByteArray> printsOf(const Source& src) {
    QList<QByteArray> out;
    for (int i = 0; i < src.offsets.size(); ++i) {
        const QByteArray data = dataPrint(src, i, src.infos[i]);
        out.append(pagePrint(data, canonicalMarks(readAnnotationTag(src.at(i)))));
    }
    return out;
}

} // namespace detail

using namespace detail;

// ---- TiffSnapshot ----

TiffSnapshot::TiffSnapshot() = default;
TiffSnapshot::~TiffSnapshot() = default;
TiffSnapshot::TiffSnapshot(const TiffSnapshot&) = default;
TiffSnapshot& TiffSnapshot::operator=(const TiffSnapshot&) = default;

bool TiffSnapshot::isNull() const {
    return !d;
}

QString TiffSnapshot::path() const {
    return d ? d->where.path() : QString();
}

FileAt TiffSnapshot::at() const {
    return d ? d->where : FileAt();
}

int TiffSnapshot::pageCount() const {
    return d ? d->pageCount() : 0;
}

int TiffSnapshot::fd() const {
    // -1 also for a source held in memory, which has no file.
    return d && d->src && d->src->file ? d->src->file->fd : -1;
}

bool TiffSnapshot::isFile(const Descriptor& file) const {
    if (!d || !d->src || !d->src->file) return false;
    const FileStamp s = d->stamp();
    // Only device and inode are compared, so the file still counts as the same after a writer
    // changes it in place.
    return s.device == file.device() && s.inode == file.inode();
}

bool TiffSnapshot::changedOnDisk() const {
    // Any difference in existence, device, inode, size, or modified or changed time counts. A
    // removed file reads as not existing, which differs from the stamp taken at read.
    return d && FileStamp::of(d->where) != d->stamp();
}

int TiffSnapshot::pageIn(const TiffSnapshot& now, int page, bool* same) const {
    if (same) *same = false;
    if (!d || !now.d || page < 1 || page > pageCount()) return 0;
    if (now.d == d) {
        if (same) *same = true;
        return page;
    }
    // Pages are numbered from 1 here; the prints are indexed from 0, hence page - 1 and the + 1 on
    // the result.
    return detail::pageNowAt(d->pagePrints(), now.d->pagePrints(), page - 1, same) + 1;
}

void TiffSnapshot::copyTo(const QString& target) const {
    if (!d)
        throw MirlError(mirl::err::InvalidProcedureCall, kTiffInternalSource,
                        QStringLiteral("No page file was read"));
    OutputFile out(target);
    // Copies from the descriptor held since the read, so the bytes are the file as it was read
    // even after its name now points to another file.
    out.copyFrom(d->src->file->fd, 0, d->src->file->size);
    out.commit();
}

} // namespace mirl::imaging
