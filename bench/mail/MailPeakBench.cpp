// A 500 MB message (the largest the IMAP client takes is 512 MB) in each
// shape a large one takes (an attachment, plain text, HTML, quoted-printable
// Latin-1 text), read from a server of our own on 127.0.0.1 that makes it
// as it sends it, in a process of its own (imap_peak_probe) as the mail
// windows read it: the time from the request to the decoded message, and
// the peak growth of the reader's memory, which must stay within twice the
// message's size.
//
//   bench_mail_peak [--benchmark_filter=...]
//
// MIRL_PEAK_MB changes the message's size. The test run reads 64 MB ones
// (HostileImapServer.ALargeMessagePeaksWithinTwiceItsSizeInEveryShape).

#include "bench/support/BenchMain.h"
#include "tests/support/FakeImap.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace mirl;

namespace {

void MessagePeak(benchmark::State& state) {
    const qint64 mb = qEnvironmentVariableIntValue("MIRL_PEAK_MB") > 0 ? qEnvironmentVariableIntValue("MIRL_PEAK_MB") : 500;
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
        growth = double(peak.growth);
    }
    state.counters["message_MB"] = double(m.message) / (1 << 20);
    state.counters["peak_MB"] = growth / (1 << 20);
    state.counters["peak_per_size"] = growth / double(m.message);
    if (growth > 2.0 * double(m.message)) state.SkipWithError("the peak passed twice the message's size");
}
BENCHMARK(MessagePeak)->DenseRange(int(test::BodyShape::Attachment), int(test::BodyShape::Latin1))->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char** argv) {
    bench::initialize(&argc, argv);
    QCoreApplication app(argc, argv);
    return bench::run();
}
