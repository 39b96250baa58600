// libtiff's set-up (our private tag, our error handlers) and the errors this
// layer throws.

#include "platform/imaging/TiffInternal.h"

#include "platform/base/MirlError.h"
#include "platform/base/SystemError.h"

#include <QLoggingCategory>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

Q_LOGGING_CATEGORY(lcImaging, "mirl.imaging")

namespace mirl::imaging::detail {

// Each thread has its own copy, so a libtiff error on one thread is never attached to a failure on
// another.
thread_local QString lastTiffError;
void fresh() {
    lastTiffError.clear();
}

namespace {

// Formats into a fixed 1024-byte buffer, cutting longer messages short. It keeps the text,
// prefixed by the module when one is given, so the next fail() on this thread can append it, and
// also logs it as a warning.
void tiffErrorHandler(const char* module, const char* fmt, va_list ap) {
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    lastTiffError =
        module ? QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(module), QString::fromLocal8Bit(buf))
               : QString::fromLocal8Bit(buf);
    qCWarning(lcImaging).noquote() << lastTiffError;
}

// Warnings are only logged at debug level and never stored, so they never appear in a thrown
// error.
void tiffWarningHandler(const char* module, const char* fmt, va_list ap) {
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    qCDebug(lcImaging).noquote() << (module ? module : "") << buf;
}

// The extender that was installed before ours; tagExtender calls it so it keeps running.
TIFFExtendProc parentExtender = nullptr;

// Runs for each handle libtiff opens. It registers the annotation tag as a variable-length run of
// undefined bytes, so the tag can be read and written as a custom field.
void tagExtender(TIFF* tif) {
    static const TIFFFieldInfo info[] = {{kAnnotationTag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_UNDEFINED,
                                          FIELD_CUSTOM, 1, 1, const_cast<char*>("MirlAnnotations")}};
    TIFFMergeFieldInfo(tif, info, 1);
    if (parentExtender) parentExtender(tif);
}

} // namespace

void initLibTiff() {
    static std::once_flag once;
    // call_once lets concurrent first callers wait for a single setup; the handlers and extender
    // apply to the whole process.
    std::call_once(once, [] {
        parentExtender = TIFFSetTagExtender(tagExtender);
        TIFFSetErrorHandler(tiffErrorHandler);
        TIFFSetWarningHandler(tiffWarningHandler);
    });
}

[[noreturn]] void fail(long number, const QString& what) {
    QString text = what;
    if (!lastTiffError.isEmpty()) text += QStringLiteral(" (") + lastTiffError + QLatin1Char(')');
    // Cleared once used, so a later failure on this thread does not repeat it.
    lastTiffError.clear();
    throw MirlError(number, kTiffInternalSource, text);
}

[[noreturn]] void failErrno(int e, const QString& what) {
    throwSystemError(e, kTiffInternalSource, what);
}

} // namespace mirl::imaging::detail
