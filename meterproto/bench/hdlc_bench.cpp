// Throughput of the HDLC frame codec next to that of its check sequence alone, the floor of
// what decoding a frame can cost: every byte of a frame goes through fcs16 once.
#include <benchmark/benchmark.h>

#include "hdlc/lib.hpp"

namespace {

using meterproto::ByteBuffer;
using meterproto::Bytes;
using namespace meterproto::hdlc;

// An I-frame whose length field (the bytes between the flags) is `length`, from client 16 to
// server 1.
HdlcFrame information_frame(size_t length) {
    Bytes info(length - 9);
    for (size_t i = 0; i < info.size(); ++i) info[i] = static_cast<uint8_t>(i * 31 + 7);
    return *build_information_frame(HdlcAddress::one_byte(1), HdlcAddress::one_byte(16), info, 2,
                                    5);
}

Bytes encoded(const HdlcFrame& frame) {
    ByteBuffer output;
    return *encode_hdlc_frame(frame, output);
}

// Throughput counts every byte of the frame on the wire, flags included.
void set_frame_bytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (state.range(0) + 2));
}

void BM_Encode(benchmark::State& state) {
    const HdlcFrame frame = information_frame(static_cast<size_t>(state.range(0)));
    ByteBuffer output;
    for (auto _ : state) {
        meterproto::Result<Bytes> bytes = encode_hdlc_frame(frame, output);
        benchmark::DoNotOptimize(bytes);
    }
    set_frame_bytes(state);
}

// Appends one frame to the receive buffer and takes it out again, closing flag included.
void BM_Decode(benchmark::State& state) {
    const Bytes wire = encoded(information_frame(static_cast<size_t>(state.range(0))));
    ByteBuffer receive;
    for (auto _ : state) {
        receive.append(wire);
        meterproto::Result<std::optional<HdlcFrame>> frame = decode_hdlc_frame(receive);
        benchmark::DoNotOptimize(frame);
        receive.advance(1);
    }
    set_frame_bytes(state);
}

// The check sequence sixteen bytes a step (what the decoder uses) and one byte a step over the
// standard table, on the same frame.
template <uint16_t (*Fcs)(std::span<const uint8_t>)>
void BM_Fcs16(benchmark::State& state) {
    const Bytes wire = encoded(information_frame(static_cast<size_t>(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Fcs(wire));
    }
    set_frame_bytes(state);
}

}  // namespace

BENCHMARK(BM_Fcs16<fcs16_byte_at_a_time>)->Name("BM_Fcs16ByteAtATime")->Arg(128)->Arg(2047);
BENCHMARK(BM_Fcs16<fcs16>)->Name("BM_Fcs16")->Arg(128)->Arg(2047);
BENCHMARK(BM_Decode)->Arg(128)->Arg(2047);
BENCHMARK(BM_Encode)->Arg(128)->Arg(2047);
