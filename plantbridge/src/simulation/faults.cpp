/*
 * Holds the process-wide state of the simulation: a table of imposed results indexed by SimCall, a
 * journal of call texts bounded in size, and a count of live objects. Tests fill the table by
 * enumerator, by name or from a list; both text forms go through setFaultByName, which passes the
 * names of COM runtime calls on to the platform's own faults. Simulated calls read the table with
 * simFault. The table and the count are atomics, while a mutex guards the journal. The extern "C"
 * functions wrap these for callers without C++.
 */
#include "simulation/faults.hpp"

#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/platform_faults.hpp"

namespace plantbridge::platform {
namespace {

using opc_server::kServerCallCount;

constexpr std::array<std::pair<std::string_view, PlatformCall>, 6> kPlatformCallNames = {{
    {"CoInitializeEx", PlatformCall::CoInitializeEx},
    {"CoInitializeSecurity", PlatformCall::CoInitializeSecurity},
    {"CLSIDFromString", PlatformCall::CLSIDFromString},
    {"CLSIDFromProgID", PlatformCall::CLSIDFromProgID},
    {"StringFromCLSID", PlatformCall::StringFromCLSID},
    {"CoCreateInstanceEx", PlatformCall::CoCreateInstanceEx},
}};

// Read on every simulated call from any thread: atomics keep that free of a lock.
std::array<std::atomic<HRESULT>, kServerCallCount>& faults() {
    // A local static is built on first use, so initialisers that run at load can already reach it.
    // Its zeros are S_OK, meaning no fault.
    static std::array<std::atomic<HRESULT>, kServerCallCount> table{};
    return table;
}

// The mutex guards both other fields, and bytes must equal the summed sizes of the entries
// whenever it is released.
struct Journal {
    std::mutex mutex;
    std::deque<std::string> entries;
    std::size_t bytes = 0;  // the text of the entries kept
};

Journal& journal() {
    static Journal instance;
    return instance;
}

std::atomic<long> liveObjects{0};

[[maybe_unused]] const bool environmentFaultsApplied = [] {
    if (!simulationControlEnabled()) return true;
    // The result is dropped: after a bad entry the load goes on, with the faults listed before it
    // in force.
    if (const char* list = std::getenv("PLANTBRIDGE_SIM_FAULTS")) (void)applyFaultList(list);
    return true;
}();

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// "0x80004005", "-2147467259" or "2147500037": the 32 bits of the code.
bool parseCode(std::string_view text, HRESULT& code) {
    text = trim(text);
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    int base = 10;
    // A bare "0x" stays decimal, stops at the 'x' and is refused below.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // 64 bits let the range check see a value too large for 32 bits instead of a wrapped one.
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return false;
    if (value > (negative ? 0x80000000ull : 0xFFFFFFFFull)) return false;
    // For "-2147467259", value is 0x7FFFBFFB, and the low 32 bits of its negation are 0x80004005.
    const auto bits = static_cast<std::uint32_t>(negative ? (~value + 1) : value);
    code = static_cast<HRESULT>(bits);
    return true;
}

}  // namespace

std::string_view simCallName(SimCall call) {
    return opc_server::serverCallName(call);
}

void setSimFault(SimCall call, HRESULT result) {
    faults()[static_cast<std::size_t>(call)].store(result);
}

void clearSimFault(SimCall call) {
    setSimFault(call, S_OK);
}

void clearSimFaults() {
    // Each slot is cleared on its own, so a call running meanwhile may still meet a fault not yet
    // reached.
    for (auto& fault : faults()) fault.store(S_OK);
    clearPlatformFaults();
}

HRESULT simFault(SimCall call) {
    return faults()[static_cast<std::size_t>(call)].load();
}

HRESULT setFaultByName(std::string_view name, HRESULT result) {
    name = trim(name);
    // Server names are tried first. Storing S_OK in their table already clears a fault, whereas
    // the platform's faults have a separate clearing function.
    if (const auto call = opc_server::serverCallNamed(name)) {
        setSimFault(*call, result);
        return S_OK;
    }
    for (const auto& [platformName, call] : kPlatformCallNames) {
        if (platformName == name) {
            if (result == S_OK) {
                clearPlatformFault(call);
            } else {
                setPlatformFault(call, result);
            }
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

// Entries take effect as they are read, so those before a bad one stay applied. In
// "CoInitializeEx=0x80004005; ;" the blank entry is skipped and the result is S_OK.
HRESULT applyFaultList(std::string_view list) {
    while (!trim(list).empty()) {
        const std::size_t end = list.find(';');
        const std::string_view entry = list.substr(0, end);
        list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
        if (trim(entry).empty()) continue;
        const std::size_t equals = entry.rfind('=');
        HRESULT code = S_OK;
        if (equals == std::string_view::npos || !parseCode(entry.substr(equals + 1), code)) {
            return E_INVALIDARG;
        }
        if (FAILED(setFaultByName(entry.substr(0, equals), code))) return E_INVALIDARG;
    }
    return S_OK;
}

bool simulationControlEnabled() {
    const char* enabled = std::getenv("PLANTBRIDGE_SIMULATION_CONTROL");
    // Only the exact text "1" enables control; "true" or "01" does not.
    return enabled != nullptr && std::string_view(enabled) == "1";
}

void journalSimCall(std::string entry) {
    Journal& log = journal();
    std::lock_guard lock(log.mutex);
    // The size must be read before the entry is moved from. With 1,048,000 bytes kept, a new entry
    // of 1,000 makes 1,049,000, over the limit of 1,048,576, so the oldest entries go until the
    // total fits.
    log.bytes += entry.size();
    log.entries.push_back(std::move(entry));
    // The newest entry always stays, however long it is.
    while (log.bytes > kSimJournalByteLimit && log.entries.size() > 1) {
        log.bytes -= log.entries.front().size();
        log.entries.pop_front();
    }
}

std::vector<std::string> simJournal() {
    Journal& log = journal();
    std::lock_guard lock(log.mutex);
    // Returns a copy made under the lock, which the caller can read while other threads go on
    // journalling.
    return {log.entries.begin(), log.entries.end()};
}

void clearSimJournal() {
    Journal& log = journal();
    std::lock_guard lock(log.mutex);
    log.entries.clear();
    log.bytes = 0;
}

long simLiveObjects() {
    return liveObjects.load();
}

void countSimObject(int delta) {
    liveObjects.fetch_add(delta);
}

}  // namespace plantbridge::platform

extern "C" int plantbridge_sim_set_fault(const char* call, int result) {
    // A null pointer must be stopped here, since a string_view cannot be built from one.
    if (call == nullptr) return -1;
    return SUCCEEDED(plantbridge::platform::setFaultByName(call, static_cast<HRESULT>(result)))
               ? 0
               : -1;
}

extern "C" int plantbridge_sim_apply_faults(const char* list) {
    if (list == nullptr) return -1;
    return SUCCEEDED(plantbridge::platform::applyFaultList(list)) ? 0 : -1;
}

extern "C" void plantbridge_sim_clear_faults(void) {
    plantbridge::platform::clearSimFaults();
}

extern "C" long plantbridge_sim_live_objects(void) {
    return plantbridge::platform::simLiveObjects();
}
