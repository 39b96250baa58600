// A 500 MB message (the largest the IMAP client takes is 512 MB) in each
// shape a large one takes (an attachment, plain text, HTML, quoted-printable
// Latin-1 text, millions of small text parts or of small attachments), read
// from a server of our own on 127.0.0.1 that makes it as it sends it, in a
// process of its own (imap_peak_probe) as the mail windows read it: the time
// from the request to the decoded message (or to its refusal, for parts that
// would take more than its size allows), and the peak growth of its memory,
// which must stay within twice the message's size and a fixed amount.
//
// Then the saves the mail windows offer, each in a process of its own
// (mail_save_probe), which makes the message, reads it, saves it and checks
// what it wrote: an HTML-only message through the older e-mail window's
// chain of formats (rich text made from the HTML), a long text as an
// Outlook message file, and a message of near as many small attachments as
// such a file is made with.
//
// Then a message whose bulk is one header (a long Subject, a long header of
// another name, a To and a Cc of many addresses), Thai text in TIS-620
// (each letter three bytes in UTF-8), or one header of a message forwarded
// in it where only a lax reading sees a body (a part typed
// "Content-Type : message/rfc822" holding a long Subject or a To of many
// addresses, a digest part of a type that cannot be read holding a long
// Subject), through every step a mail window takes (imap_peak_probe
// --steps): listed from a Maildir and from the server, opened from both,
// saved as rich text, plain text, HTML and an Outlook message file. Each
// step's peak over the message's size is a counter; the highest is
// peak_per_size.
//
//   bench_mail_peak [--benchmark_filter=...]
//
// Then HTML whose bulk is one part its reader would hold whole (a comment
// never closed, an image inlined in an attribute, one long paragraph,
// elements nested ever deeper) through the older window's chain
// (mail_save_probe): MIRL_HTML_MB its size (50 MB).
//
// MIRL_PEAK_MB changes the message's size, MIRL_STEP_MB the size of those
// of the steps (64 MB; the Thai one is half, its rich text some ten times
// it; 100 MB shows the forwarded shapes as they were measured). The test
// run reads 64 MB ones
// (HostileImapServer.ALargeMessagePeaksWithinTwiceItsSizeInEveryShape),
// small ones of many parts, saves 16 MB ones (MailSavePeak), and takes
// 16 MB ones through the steps (10 MB forwarded ones, over the test
// Dovecot: MailPeak).

#include "bench/support/BenchMain.h"
#include "tests/support/FakeImap.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace mirl;

namespace {

// What the parser may build of a message of many parts before it stops, and
// a save's buffers.
constexpr double kFixed = 40 << 20;
constexpr double kBuffers = 8 << 20;

qint64 peakMb() {
    return qEnvironmentVariableIntValue("MIRL_PEAK_MB") > 0 ? qEnvironmentVariableIntValue("MIRL_PEAK_MB") : 500;
}

void MessagePeak(benchmark::State& state) {
    const qint64 mb = peakMb();
    const auto shape = test::BodyShape(state.range(0));
    state.SetLabel(test::shapeName(shape).toStdString());
    const test::BigMessage m = test::bigMessage(mb << 20, shape);
    double growth = 0;
    for (auto _ : state) {
        test::FakeServer server(test::bigMessageServer(m));
        const test::Peak peak = test::measurePeak(QStringLiteral(MIRL_PEAK_PROBE), server.port(), m);
        if (!peak.error.isEmpty()) {
            state.SkipWithError(peak.error.toStdString().c_str());
            return;
        }
        // So many parts are more than a message may hold.
        if (test::manyParts(shape) && !peak.refused) {
            state.SkipWithError("a message of millions of parts was not refused");
            return;
        }
        growth = double(peak.growth);
    }
    state.counters["message_MB"] = double(m.message) / (1 << 20);
    state.counters["peak_MB"] = growth / (1 << 20);
    state.counters["peak_per_size"] = growth / double(m.message);
    // The reader's buffers of a few MB; the parts built before a refusal.
    if (growth > 2.0 * double(m.message) + (test::manyParts(shape) ? kFixed : kBuffers))
        state.SkipWithError("the peak passed twice the message's size");
}
BENCHMARK(MessagePeak)->DenseRange(int(test::BodyShape::Attachment), int(test::BodyShape::ManyAttachments))->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void StepPeaks(benchmark::State& state) {
    const qint64 mb = qEnvironmentVariableIntValue("MIRL_STEP_MB") > 0 ? qEnvironmentVariableIntValue("MIRL_STEP_MB") : 64;
    const auto shape = test::BodyShape(state.range(0));
    state.SetLabel(test::shapeName(shape).toStdString());
    const test::BigMessage m = test::bigMessage((shape == test::BodyShape::Thai ? mb / 2 : mb) << 20, shape);
    test::Peak peak;
    for (auto _ : state) {
        test::FakeServer server(test::bigMessageServer(m));
        QTemporaryDir dir;
        peak = test::measurePeaks(QStringLiteral(MIRL_PEAK_PROBE), server.port(), m, dir.path());
        if (!peak.error.isEmpty()) {
            state.SkipWithError(peak.error.toStdString().c_str());
            return;
        }
    }
    state.counters["message_MB"] = double(m.message) / (1 << 20);
    for (const auto& [step, bytes] : peak.steps)
        state.counters[QString(step).replace(QLatin1Char(' '), QLatin1Char('_')).toStdString() + "_per_size"] =
            double(bytes) / double(m.message);
    state.counters["peak_per_size"] = double(peak.growth) / double(m.message);
    if (double(peak.growth) > 2.0 * double(m.message) + kFixed)
        state.SkipWithError("a step's peak passed twice the message's size and the fixed amount");
}
BENCHMARK(StepPeaks)->DenseRange(int(test::BodyShape::LongSubject), int(test::BodyShape::DigestLongSubject))->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

const char* const kSaveShapes[] = {"html", "msg-text", "msg-attachments"};

// A message of `bytes` in `shape` read and saved by mail_save_probe: its
// peak, within twice its size and the fixed amount.
void measureSave(benchmark::State& state, const char* shape, qint64 bytes) {
    state.SetLabel(shape);
    test::Peak peak;
    for (auto _ : state) {
        QTemporaryDir dir;
        peak = test::measureSavePeak(QStringLiteral(MIRL_SAVE_PROBE), dir.path(), QString::fromLatin1(shape), bytes);
        if (!peak.error.isEmpty()) {
            state.SkipWithError(peak.error.toStdString().c_str());
            return;
        }
    }
    state.counters["message_MB"] = double(peak.message) / (1 << 20);
    state.counters["peak_MB"] = double(peak.growth) / (1 << 20);
    state.counters["peak_per_size"] = double(peak.growth) / double(peak.message);
    if (double(peak.growth) > 2.0 * double(peak.message) + kFixed)
        state.SkipWithError("the peak passed twice the message's size and the fixed amount");
}

void SavePeak(benchmark::State& state) {
    // The attachments: near as many as an Outlook message file is made
    // with (some 105 bytes each).
    measureSave(state, kSaveShapes[state.range(0)], state.range(0) == 2 ? qint64(100) << 10 : peakMb() << 20);
}
// One run each: laying out 500 MB of HTML takes minutes.
BENCHMARK(SavePeak)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

const char* const kHtmlShapes[] = {"html-comment", "html-attribute", "html-text", "html-deep"};

void HtmlSavePeak(benchmark::State& state) {
    const qint64 mb =
        qEnvironmentVariableIntValue("MIRL_HTML_MB") > 0 ? qEnvironmentVariableIntValue("MIRL_HTML_MB") : 50;
    measureSave(state, kHtmlShapes[state.range(0)], mb << 20);
}
BENCHMARK(HtmlSavePeak)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

} // namespace

int main(int argc, char** argv) {
    bench::initialize(&argc, argv);
    QCoreApplication app(argc, argv);
    return bench::run();
}
