// ModbusCrc, the table-driven CRC every frame goes through, against the plain bit-at-a-time
// CRC-16/MODBUS as the reference. Lengths: a request (8 bytes), a ten-register reply (25) and the
// longest delivery the panel looks at (255).
//
// After the usual table it prints "kv9 crc_ratio_LEN R" lines, R being how many times faster the
// table is, from the median of the repetitions.

#include "Crc.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> Bytes(std::size_t n)
{
    std::vector<std::uint8_t> data(n);
    std::iota(data.begin(), data.end(), std::uint8_t{0x31});
    return data;
}

template <std::uint16_t (*Crc)(const std::uint8_t *, std::size_t)>
void BM_Crc(benchmark::State &state)
{
    const std::vector<std::uint8_t> data = Bytes(std::size_t(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(data.data());
        benchmark::DoNotOptimize(Crc(data.data(), data.size()));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

void BM_ModbusCrc(benchmark::State &state) { BM_Crc<kv9::ModbusCrc>(state); }
void BM_ModbusCrcBitwise(benchmark::State &state) { BM_Crc<kv9::ModbusCrcBitwise>(state); }

BENCHMARK(BM_ModbusCrc)->Arg(8)->Arg(25)->Arg(255);
BENCHMARK(BM_ModbusCrcBitwise)->Arg(8)->Arg(25)->Arg(255);

// Keeps the per-length medians while the console reporter prints as usual.
class MedianKeeper : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (median || single)
                m_ns[run.run_name.function_name][run.run_name.args] = run.GetAdjustedCPUTime();
        }
    }

    void PrintRatios() const
    {
        const auto table = m_ns.find("BM_ModbusCrc");
        const auto bitwise = m_ns.find("BM_ModbusCrcBitwise");
        if (table == m_ns.end() || bitwise == m_ns.end())
            return;
        for (const auto &[length, ns] : table->second) {
            const auto reference = bitwise->second.find(length);
            if (reference == bitwise->second.end() || ns <= 0)
                continue;
            // Through the reporter's own stream, so these lines follow its table.
            // The reporter may leave a colour reset at the start of the next line.
            std::ostream &out = GetOutputStream();
            out << '\n';
            out << "kv9 crc_ns_" << length << ' ' << ns << '\n';
            out << "kv9 crc_bitwise_ns_" << length << ' ' << reference->second << '\n';
            out << "kv9 crc_ratio_" << length << ' ' << reference->second / ns << '\n';
            out.flush();
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> m_ns;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    MedianKeeper reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
