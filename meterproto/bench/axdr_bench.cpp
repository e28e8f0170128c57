// A-XDR decoding of a load-profile buffer, the largest data a meter read usually returns: an
// array of rows, each a structure of a 12-byte date-time octet string, two UInt32 and a UInt16.
// Figures are per row.
#include <benchmark/benchmark.h>

#include "dlms/dlms_data.hpp"

namespace {

using meterproto::ByteBuffer;
using meterproto::Bytes;
using namespace meterproto::dlms;

// The rows' array count goes out in the two-byte length form, beyond what the encoder writes.
Bytes load_profile(uint16_t rows) {
    ByteBuffer out;
    out.push_back(0x01);
    out.push_back(0x82);
    out.append_u16_be(rows);
    for (uint16_t row = 0; row < rows; ++row) {
        const uint8_t hour = static_cast<uint8_t>(row % 24);
        const uint8_t clock[12] = {0x07, 0xE2, 0x02, 0x0C, 0x05, hour,
                                   0x00, 0x00, 0x00, 0x80, 0x00, 0x00};
        out.push_back(0x02);
        out.push_back(0x04);
        out.push_back(0x09);
        out.push_back(sizeof clock);
        out.append(clock);
        out.push_back(0x06);
        out.append_u32_be(100000u + row);
        out.push_back(0x06);
        out.append_u32_be(row * 7u);
        out.push_back(0x12);
        out.append_u16_be(static_cast<uint16_t>(row & 0x00FF));
    }
    return out.take();
}

void set_per_row(benchmark::State& state) {
    state.counters["per_row"] = benchmark::Counter(
        static_cast<double>(state.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DecodeLoadProfile(benchmark::State& state) {
    const Bytes wire = load_profile(static_cast<uint16_t>(state.range(0)));
    for (auto _ : state) {
        ByteBuffer input(wire);
        meterproto::Result<DlmsData> value = decode_dlms_data(input);
        benchmark::DoNotOptimize(value);
    }
    set_per_row(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}

// The encoder writes at most 255 elements per array, so its figure is for 255 rows.
void BM_EncodeLoadProfile(benchmark::State& state) {
    ByteBuffer wire(load_profile(static_cast<uint16_t>(state.range(0))));
    const DlmsData value = *decode_dlms_data(wire);
    for (auto _ : state) {
        ByteBuffer output;
        meterproto::Result<void> written = encode_dlms_data(value, output);
        benchmark::DoNotOptimize(written);
        benchmark::DoNotOptimize(output);
    }
    set_per_row(state);
}

}  // namespace

BENCHMARK(BM_DecodeLoadProfile)->Arg(1000);
BENCHMARK(BM_EncodeLoadProfile)->Arg(255);
