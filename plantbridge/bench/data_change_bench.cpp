// Time the data-change sink spends on the server's thread: OnDataChange appending 1,000 items to
// the event queue. "time_per_item" is the figure to read (seconds; 1e-9 is 1 ns).
#include <benchmark/benchmark.h>

#include <vector>

#include "node_module/core/data_callback.hpp"

namespace {

// The count sizes the arrays in Change and is passed to OnDataChange as dwCount, so the two must
// stay equal.
constexpr DWORD kItems = 1000;

// Parallel arrays in the shape OnDataChange takes them: index i in each one describes the same
// item.
struct Change {
    std::vector<OPCHANDLE> handles;
    std::vector<VARIANT> values;
    std::vector<WORD> qualities;
    std::vector<FILETIME> timestamps;
    std::vector<HRESULT> errors;

    explicit Change(VARTYPE vt)
        : handles(kItems),
          values(kItems),
          qualities(kItems),
          timestamps(kItems),
          errors(kItems, S_OK) {
        static const OLECHAR kText[] = {'r', 'u', 'n', 'n', 'i', 'n', 'g', 0};
        for (DWORD i = 0; i < kItems; ++i) {
            handles[i] = i + 1;
            qualities[i] = OPC_QUALITY_GOOD;
            // Each item is stamped one FILETIME unit (100 ns) after the previous one; adding at
            // most 999 does not carry out of the low half.
            timestamps[i] = FILETIME{0xD53E8000u + i, 0x019DB1DEu};
            VariantInit(&values[i]);
            values[i].vt = vt;
            if (vt == VT_BSTR) {
                values[i].bstrVal = SysAllocString(kText);
            } else {
                // Any type but VT_BSTR lands here, so only VT_R8 matches the member written; item
                // 3 holds 1.5.
                values[i].dblVal = 0.5 * i;
            }
        }
    }
    // VariantClear frees the strings allocated in the constructor.
    ~Change() {
        for (auto& value : values) VariantClear(&value);
    }
};

void appendItems(benchmark::State& state, VARTYPE vt) {
    plantbridge::EventQueue queue;
    auto* sink = new plantbridge::DataCallback(queue.link());
    Change change(vt);
    for (auto _ : state) {
        sink->OnDataChange(0, 1, S_OK, S_OK, kItems, change.handles.data(), change.values.data(),
                           change.qualities.data(), change.timestamps.data(), change.errors.data());
        // Emptying the queue is kept out of the measured time, and stops it filling up, which
        // would end OnDataChange's loop early.
        state.PauseTiming();
        queue.lock().clear();
        state.ResumeTiming();
    }
    // Rate and invert together give seconds divided by items: 10 iterations in 1 ms are 10,000
    // items, so 1e-7.
    state.counters["time_per_item"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kItems,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    sink->Release();
}

void OnDataChangeScalarItems(benchmark::State& state) {
    appendItems(state, VT_R8);
}
void OnDataChangeStringItems(benchmark::State& state) {
    appendItems(state, VT_BSTR);
}

}  // namespace

BENCHMARK(OnDataChangeScalarItems);
BENCHMARK(OnDataChangeStringItems);
