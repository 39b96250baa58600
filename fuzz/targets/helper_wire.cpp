// What the helpers write (the scanner's device helper, the mail reader's
// answers and a listing's requests) read back through the one wire, as the
// program reads it: anything but whole frames of the wire is a WireError,
// and what is read, written again by the helper's writer, reads back the
// same. A page's rows are its size; numbers are in their ranges. A whole
// message's answer holds no more memory than the program counted for it,
// within a budget small enough to be reached.

#include "FuzzSupport.h"

#include "platform/base/HelperWire.h"
#include "platform/mail/HeaderCuts.h"
#include "platform/mail/ListText.h"
#include "platform/mail/MessageWire.h"
#include "platform/scanner/DeviceWire.h"

#include <sanitizer/allocator_interface.h>

using namespace mirl;
using helperwire::Frame;
using helperwire::WireError;

namespace {

// Every frame of `bytes` on `wire` to `take`; false when the answer
// cannot be read (which must be a WireError, nothing else).
bool read(const helperwire::Wire& wire, const QByteArray& bytes, const std::function<void(Frame&)>& take) {
    try {
        helperwire::readAll(wire, bytes, take);
        return true;
    } catch (const WireError& e) {
        fuzz::check(e.text().contains(QLatin1String(wire.helper)), "a failure that names no helper");
        return false;
    }
}

// One frame of `bytes`, read by `take`.
template <typename T> T only(const helperwire::Wire& wire, const QByteArray& bytes, T (*take)(Frame&)) {
    std::optional<T> got;
    fuzz::check(read(wire, bytes,
                     [&](Frame& f) {
                         fuzz::check(!got, "two frames written as one");
                         got = take(f);
                     }),
                "what was read, written again, cannot be read");
    return *got;
}

bool sameOption(const scanner::ScanOption& a, const scanner::ScanOption& b) {
    return a.name == b.name && a.title == b.title && a.description == b.description && a.kind == b.kind &&
           a.unit == b.unit && a.active == b.active && a.settable == b.settable && a.advanced == b.advanced &&
           a.count == b.count && a.value == b.value && a.stringChoices == b.stringChoices &&
           a.numberChoices == b.numberChoices && a.hasRange == b.hasRange && a.min == b.min &&
           a.max == b.max && a.step == b.step;
}

void device(const QByteArray& input) {
    namespace dw = scanner::devicewire;
    const QString name = QStringLiteral("net:host:test:0");
    read(dw::kWire, input, [&](Frame& f) {
        switch (f.tag()) {
        case dw::tag::Opened:
            dw::readOpened(f);
            break;
        case dw::tag::LeftOut: {
            const dw::LeftOut l = dw::readLeftOut(f);
            fuzz::check(!l.option.isEmpty() && !l.why.trimmed().isEmpty(),
                        "a setting left out without words");
            const dw::LeftOut again = only(dw::kWire, dw::leftOutFrame(l.option, l.why), &dw::readLeftOut);
            fuzz::check(again.option == l.option && again.why == l.why,
                        "a setting left out read another way");
            break;
        }
        case dw::tag::Options: {
            const QList<scanner::ScanOption> options = dw::readOptions(f);
            const QList<scanner::ScanOption> again =
                only(dw::kWire, dw::optionsFrame(options), &dw::readOptions);
            fuzz::check(again.size() == options.size() &&
                            std::equal(options.cbegin(), options.cend(), again.cbegin(), &sameOption),
                        "options read another way");
            break;
        }
        case dw::tag::Progress: {
            const dw::Progress p = dw::readProgress(f);
            fuzz::check(p.page >= 1 && p.percent >= 0 && p.percent <= 100, "progress out of its range");
            const dw::Progress again =
                only(dw::kWire, dw::progressFrame(p.page, p.percent), &dw::readProgress);
            fuzz::check(again.page == p.page && again.percent == p.percent, "progress read another way");
            break;
        }
        case dw::tag::Page: {
            const dw::RawPage p = dw::readPage(f);
            fuzz::check(p.width > 0 && p.height > 0 && p.rows.size() == p.rowBytes() * p.height,
                        "a page whose rows are not its size");
            const dw::RawPage again = only(dw::kWire, dw::pageFrame(p), &dw::readPage);
            fuzz::check(p.declaredHeight == 0 || p.declaredHeight > p.height,
                        "a page cut short past its height");
            fuzz::check(again.kind == p.kind && again.rows == p.rows && again.xres == p.xres &&
                            again.declaredHeight == p.declaredHeight,
                        "a page read another way");
            break;
        }
        default: {
            const char tag = f.tag();
            const MirlError e = dw::readEnd(f, name);
            fuzz::check(e.number() == 0 || !e.description().trimmed().isEmpty(), "a failure without words");
            std::optional<MirlError> again;
            read(dw::kWire, dw::endFrame(tag, e.number(), e.description()),
                 [&](Frame& g) { again = dw::readEnd(g, name); });
            fuzz::check(again && again->number() == e.number() && again->description() == e.description(),
                        "an end read another way");
            break;
        }
        }
    });
}

bool sameMessage(const mail::MimeMessage& a, const mail::MimeMessage& b) {
    if (a.to.size() != b.to.size() || a.attachments.size() != b.attachments.size()) return false;
    for (qsizetype i = 0; i < a.to.size(); ++i)
        if (a.to[i].name != b.to[i].name || a.to[i].address != b.to[i].address) return false;
    for (qsizetype i = 0; i < a.attachments.size(); ++i)
        if (a.attachments[i].fileName != b.attachments[i].fileName ||
            a.attachments[i].size() != b.attachments[i].size())
            return false;
    return a.messageClass == b.messageClass && a.subject == b.subject && a.senderName == b.senderName &&
           a.importance == b.importance && a.toLeftOut == b.toLeftOut && a.headers == b.headers &&
           a.timeSent == b.timeSent && a.attachmentCount == b.attachmentCount;
}

// The size of the message each answer is taken for: any the wire lets through.
constexpr qint64 kMessageBytes = qint64(1) << 40;

// The messages of a listing's reader (no texts, no attachment files).
QList<mail::wire::Read> messages(const QByteArray& bytes, bool& readable) {
    QList<mail::wire::Read> out;
    std::optional<mail::wire::MessageFrames> frames;
    readable = read(mail::wire::kAnswers, bytes, [&](Frame& f) {
        if (!frames) frames.emplace(QString(), kMessageBytes);
        if (frames->take(f)) {
            out << frames->result();
            frames.reset();
        }
    });
    return out;
}

void mailAnswers(const QByteArray& input) {
    bool readable = false;
    for (const mail::wire::Read& r : messages(input, readable)) {
        if (!r.message) {
            fuzz::check(r.refusal.number() != 0, "a refusal without its number");
            continue;
        }
        const mail::MimeMessage& m = *r.message;
        // A listing's answer is a row: one address, no attachments, no headers.
        fuzz::check(m.to.size() <= 1 && m.attachments.isEmpty() && m.headers.isEmpty() && m.importance >= 0 &&
                        m.importance <= 2,
                    "a message out of its bounds");
        for (const mail::MimeAttachment& a : m.attachments)
            fuzz::check(a.fileName.size() <= mail::kListText && a.file.isEmpty(),
                        "an attachment past its bounds");
        QByteArray again;
        fuzz::check(mail::wire::putSummary(m,
                                           [&](const QByteArray& f) {
                                               again += f;
                                               return true;
                                           }),
                    "a message cannot be written again");
        bool rereadable = false;
        const QList<mail::wire::Read> reread = messages(again, rereadable);
        fuzz::check(rereadable && reread.size() == 1 && reread[0].message &&
                        sameMessage(*reread[0].message, m),
                    "a message read another way");
    }
}

// A whole message's answer, for a message of this size, within this
// budget; its folder holds no files, so only attachments without one and
// no texts are taken.
constexpr qint64 kWholeBytes = 64 << 10;
constexpr qint64 kWholeBudget = 16 << 10;
const QString kNoFolder = QStringLiteral("/nonexistent/mirl-fuzz");

// The messages of a whole message's reader; each one's memory as measured
// while its frames were taken must be within what was counted for it.
QList<mail::wire::Read> wholeMessages(const QByteArray& bytes) {
    QList<mail::wire::Read> out;
    std::optional<mail::wire::MessageFrames> frames;
    size_t held = 0;
    fuzz::refusedCleanly([&] {
        read(mail::wire::kAnswers, bytes, [&](Frame& f) {
            if (!frames) {
                frames.emplace(kNoFolder, kWholeBytes, kWholeBudget);
                held = 0;
            }
            const size_t before = __sanitizer_get_current_allocated_bytes();
            const bool whole = frames->take(f);
            held += __sanitizer_get_current_allocated_bytes() - before;
            if (!whole) return;
            fuzz::check(frames->kept() <= kWholeBudget, "an answer kept past its budget");
            fuzz::check(held <= size_t(frames->kept()), "an answer holds more memory than was counted");
            out << frames->result();
            frames.reset();
        });
    });
    return out;
}

void wholeAnswers(const QByteArray& input) {
    for (const mail::wire::Read& r : wholeMessages(input)) {
        if (!r.message) continue;
        const mail::MimeMessage& m = *r.message;
        fuzz::check(m.to.size() <= mail::kMaxAddresses && m.importance >= 0 && m.importance <= 2,
                    "a message out of its bounds");
        for (const mail::MimeAttachment& a : m.attachments)
            fuzz::check(a.fileName.size() <= mail::kListText && a.mimeType.size() <= mail::kListText &&
                            a.file.isEmpty() && a.size() == 0,
                        "an attachment past its bounds");
        QByteArray again;
        fuzz::check(mail::wire::putMessage(m,
                                           [&](const QByteArray& f) {
                                               again += f;
                                               return true;
                                           }),
                    "a message cannot be written again");
        const QList<mail::wire::Read> reread = wholeMessages(again);
        fuzz::check(reread.size() == 1 && reread[0].message && sameMessage(*reread[0].message, m),
                    "a message read another way");
    }
}

void mailRequests(const QByteArray& input) {
    read(mail::wire::kRequests, input, [&](Frame& f) {
        const mail::wire::Request r = mail::wire::readRequest(f);
        const mail::wire::Request again =
            only(mail::wire::kRequests, mail::wire::requestFrame(r), &mail::wire::readRequest);
        fuzz::check(again.path == r.path && again.memoryBytes == r.memoryBytes && again.timeMs == r.timeMs,
                    "a request read another way");
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    const QByteArray input = fuzz::bytes(data, size);
    device(input);
    mailAnswers(input);
    wholeAnswers(input);
    mailRequests(input);
    return 0;
}
