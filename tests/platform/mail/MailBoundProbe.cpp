// Takes one message through every step a mail window takes with it, over a
// Maildir and over an IMAP server, in a process of its own so that its
// memory is the message's: listed from the server and from the Maildir,
// opened from both, and (the message from the server held) saved as rich
// text, plain text, HTML and an Outlook message file. Each step either ends well
// or is refused in words (the reader ran out of memory, or the cutter found
// its make-up out of proportion to its size); anything
// else ends the probe (exit 1). It prints each step's growth above the
// probe's start, its outcome and time, and the highest resident memory of any
// reader it ran, with that of a reader of a tiny message first:
//
//   mail_bound_probe <dir> <message file> <host:port> <user> <password> <entry ID>
//   -> "steps listed=<bytes>:ok:<ms>ms maildir_listed=<bytes>:refused:<ms>ms ... reader=<bytes>
//       list_reader=<bytes> tiny_reader=<bytes>"

#include "platform/base/MirlError.h"
#include "platform/mail/ImapStore.h"
#include "platform/mail/MaildirStore.h"
#include "tests/support/ProcStatus.h"
#include "tests/support/SaveSteps.h"
#include "workflow/MessageSave.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>

#include <malloc.h>
#include <sys/resource.h>

using namespace mirl;

namespace {

// The reader's refusal, or the cutter's in front of it: both are the
// message refused in words before the program grows.
bool refused(const QString& why) {
    return why.contains(QLatin1String("needs more memory than its size allows to read")) ||
           why.contains(QLatin1String("for its size: the"));
}

void resetPeak() {
    ::malloc_trim(0);
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1) throw std::runtime_error("cannot reset the peak");
}

qint64 readersPeak() {
    rusage r{};
    ::getrusage(RUSAGE_CHILDREN, &r);
    return qint64(r.ru_maxrss) * 1024;
}

// "ok", or "refused" for the reader's refusal; anything else throws.
using Step = std::function<QString()>;
QString outcome(const Step& run) {
    try {
        return run();
    } catch (const MirlError& e) {
        if (!refused(e.description())) throw std::runtime_error(e.description().toStdString());
        return QStringLiteral("refused");
    }
}

QString listed(const mail::MessageSummary& s) {
    if (s.unreadable.isEmpty()) return QStringLiteral("ok");
    if (!refused(s.unreadable)) throw std::runtime_error(s.unreadable.toStdString());
    return QStringLiteral("refused");
}

int steps(const QStringList& a) {
    const QString dir = a[0];
    mail::MaildirStore maildir(dir + QStringLiteral("/maildir"), QStringLiteral("Personal Folders"));
    const QString unique = QStringLiteral("1700000000.M1P1.probe");
    if (!QFile::copy(a[1], dir + QStringLiteral("/maildir/new/") + unique))
        throw std::runtime_error("cannot put the message in the Maildir");
    const QString maildirId = mail::inboxId(maildir) + mail::kIdSeparator + unique;
    mail::ImapAccount account;
    account.host = a[2].section(QLatin1Char(':'), 0, 0);
    account.port = quint16(a[2].section(QLatin1Char(':'), 1).toUInt());
    account.user = a[3];
    account.password = a[4];
    account.security = mail::ImapAccount::Security::None;
    mail::ImapStore store(account);
    const QString imapId = a[5];

    // Everything but the message loaded first: the network, a reader, the writers.
    store.itemIds(imapId.left(imapId.lastIndexOf(mail::kIdSeparator)));
    const QString tiny = maildir.append(mail::inboxId(maildir), "Subject: warm\r\n\r\n<p>up</p>\r\n", false);
    const mail::MimeMessage warm = maildir.open(tiny);
    for (const test::SaveStep& f : test::kSaveSteps)
        workflow::saveMessageAs(warm, dir + QStringLiteral("/warm"), f.format);
    const qint64 tinyReader = readersPeak();
    const qint64 before = test::statusBytes("VmRSS");

    QStringList said;
    const auto step = [&](const char* name, const Step& run) {
        resetPeak();
        QElapsedTimer clock;
        clock.start();
        const QString how = outcome(run);
        said << QStringLiteral("%1=%2:%3:%4ms")
                    .arg(QLatin1String(name))
                    .arg(test::statusBytes("VmHWM") - before)
                    .arg(how)
                    .arg(clock.elapsed());
    };
    step("listed", [&] { return listed(store.summaries({imapId}).value(0)); });
    step("maildir_listed", [&] { return listed(maildir.summaries({maildirId}).value(0)); });
    // No reader ran since the tiny one's but the listing's: its peak.
    const qint64 listReader = readersPeak();
    step("maildir_opened", [&] {
        maildir.open(maildirId);
        return QStringLiteral("ok");
    });
    std::optional<mail::MimeMessage> opened;
    step("opened", [&] {
        opened = store.open(imapId);
        return QStringLiteral("ok");
    });
    // The saves hold the message from the server; one that was refused is not saved.
    for (const test::SaveStep& f : test::kSaveSteps) {
        step(f.name, [&] {
            if (!opened) return QStringLiteral("refused");
            const QString path = dir + QStringLiteral("/saved.") + QLatin1String(f.name);
            workflow::saveMessageAs(*opened, path, f.format);
            if (QFile(path).size() <= 0) throw std::runtime_error("nothing was saved");
            return QStringLiteral("ok");
        });
    }
    std::printf("steps %s reader=%lld list_reader=%lld tiny_reader=%lld\n",
                qPrintable(said.join(QLatin1Char(' '))), qlonglong(readersPeak()), qlonglong(listReader),
                qlonglong(tinyReader));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: mail_bound_probe <dir> <message file> <host:port> <user> <password> <entry ID>\n");
        return 2;
    }
    try {
        return steps(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
