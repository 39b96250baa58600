// The heads of an HTTP answer, line by line, as libcurl hands them to the
// WebDAV client: a head the reader lets through holds one length at most
// (every Content-Length of the answer's own head says the same), never a
// length beside a transfer coding, a three-digit status from its status
// line, and no more than the bound of all heads together. Whatever it
// refuses, it says why, and stays refused.

#include "FuzzSupport.h"

#include "platform/webdav/AnswerHead.h"

#include <QList>

using namespace mirl;
using namespace mirl::webdav;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    const QByteArray input = fuzz::bytes(data, size);
    AnswerHead head;
    qsizetype fed = 0;
    QList<QByteArray> current; // the lines of the head being read
    bool refused = false;
    for (const QByteArray& piece : input.split('\n')) {
        const QByteArray line = piece + '\n';
        fed += line.size();
        const AnswerHead::Step step = head.line(line);
        if (step == AnswerHead::Step::Refused) {
            fuzz::check(!head.refusal().isEmpty(), "a refusal without its reason");
            refused = true;
            break;
        }
        fuzz::check(fed <= AnswerHead::kMaxHead, "heads past the bound were let through");
        // As the reader takes it: without its line end, its blanks kept (a
        // line that starts with one continues the header before it).
        QByteArray kept = line;
        while (kept.endsWith('\n') || kept.endsWith('\r'))
            kept.chop(1);
        current << kept;
        if (step != AnswerHead::Step::Done) continue;
        fuzz::check(head.status() >= 100 && head.status() <= 999, "a status that is not three digits");
        fuzz::check(current.first().mid(current.first().indexOf(' ') + 1, 3).toInt() == head.status(),
                    "a status other than the status line's");
        // What the program framed the answer by: every length it was given.
        bool coded = false;
        for (const QByteArray& l : current) {
            const qsizetype colon = l.indexOf(':');
            if (colon <= 0 || l.startsWith(' ') || l.startsWith('\t')) continue;
            const QByteArray name = l.left(colon).trimmed().toLower();
            const QByteArray value = l.mid(colon + 1).trimmed();
            if (name == "transfer-encoding") coded = true;
            if (name != "content-length") continue;
            for (const QByteArray& v : value.split(','))
                fuzz::check(v.trimmed().toLongLong() == head.length(), "a length other than the one kept");
        }
        fuzz::check(!(coded && head.length() >= 0), "a length beside a transfer coding");
        current.clear();
    }
    if (refused) fuzz::check(head.line("HTTP/1.1 200 OK\r\n") == AnswerHead::Step::Refused, "a refusal forgotten");
    return 0;
}
