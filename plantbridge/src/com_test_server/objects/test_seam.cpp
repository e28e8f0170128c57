#include "com_test_server/objects/test_seam.hpp"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace plantbridge::com_test_server {
namespace {

constexpr std::array kCalls = {
    call::kCreateServer,
    call::kGetStatus,
    call::kAddGroup,
    call::kRemoveGroup,
    call::kAddItems,
    call::kRemoveItems,
    call::kQuerySyncIO,
    call::kQueryContainer,
    call::kItemMgtRelease,
    call::kSyncIORelease,
    call::kContainerRelease,
    call::kFindConnectionPoint,
    call::kAdvise,
    call::kRead,
    call::kWrite,
};

struct Seam {
    std::mutex mutex;
    std::array<HRESULT, kCalls.size()> faults{};
    std::vector<std::string> journal;
};

Seam& seam() {
    static Seam instance;
    return instance;
}

std::atomic<long> live{0};

}  // namespace

HRESULT setFault(std::string_view name, HRESULT result) {
    for (std::size_t i = 0; i < kCalls.size(); ++i) {
        if (kCalls[i] == name) {
            std::lock_guard lock(seam().mutex);
            seam().faults[i] = result;
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

void clearFaults() {
    std::lock_guard lock(seam().mutex);
    seam().faults.fill(S_OK);
}

HRESULT faultOf(std::string_view name) {
    for (std::size_t i = 0; i < kCalls.size(); ++i) {
        if (kCalls[i] == name) {
            std::lock_guard lock(seam().mutex);
            return seam().faults[i];
        }
    }
    return S_OK;
}

void journal(std::string entry) {
    std::lock_guard lock(seam().mutex);
    seam().journal.push_back(std::move(entry));
}

std::string journalText() {
    std::lock_guard lock(seam().mutex);
    std::string text;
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
