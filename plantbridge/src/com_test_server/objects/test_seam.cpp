/*
 * Keeps the faults, journal and object count that tests steer and read. Faults and journal share
 * one mutex, because server calls and test control calls may arrive on different threads; the
 * count is a separate atomic. An imposed fault stays in force for every later faultOf until it is
 * overwritten or cleared.
 */
#include "com_test_server/objects/test_seam.hpp"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace plantbridge::com_test_server {
namespace {

using opc_server::kServerCallCount;
using opc_server::ServerCall;

// OPCEnum is not served here: its calls cannot be made to fail.
bool served(ServerCall call) {
    return call != ServerCall::CreateServerList && call != ServerCall::ServerListCLSIDFromProgID;
}

struct Seam {
    std::mutex mutex;
    // Indexed by the ServerCall value; zero-initialised, which is S_OK, so no call fails at the
    // start.
    std::array<HRESULT, kServerCallCount> faults{};
    std::vector<std::string> journal;
};

Seam& seam() {
    static Seam instance;
    return instance;
}

std::atomic<long> live{0};

}  // namespace

HRESULT setFault(std::string_view name, HRESULT result) {
    const auto call = opc_server::serverCallNamed(name);
    // Unknown names and unserved calls are refused before the lock is taken, leaving the faults
    // unchanged.
    if (!call || !served(*call)) return E_INVALIDARG;
    std::lock_guard lock(seam().mutex);
    seam().faults[static_cast<std::size_t>(*call)] = result;
    return S_OK;
}

void clearFaults() {
    std::lock_guard lock(seam().mutex);
    seam().faults.fill(S_OK);
}

HRESULT faultOf(ServerCall call) {
    std::lock_guard lock(seam().mutex);
    return seam().faults[static_cast<std::size_t>(call)];
}

void journal(std::string entry) {
    std::lock_guard lock(seam().mutex);
    seam().journal.push_back(std::move(entry));
}

std::string journalText() {
    std::lock_guard lock(seam().mutex);
    std::string text;
    // Entries "a" and "b" give "a\nb\n"; an empty journal gives an empty string.
    for (const auto& entry : seam().journal) text.append(entry).push_back('\n');
    return text;
}

void clearJournal() {
    std::lock_guard lock(seam().mutex);
    seam().journal.clear();
}

long liveObjects() {
    return live.load();
}

void countObject(int delta) {
    live.fetch_add(delta);
}

}  // namespace plantbridge::com_test_server
