#include "node_module/core/opc_client.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "node_module/core/data_callback.hpp"
#include "node_module/core/variant_conversion.hpp"

namespace plantbridge {
namespace {

// LOCALE_SYSTEM_DEFAULT: the locale the client asks its groups to use.
constexpr DWORD kSystemDefaultLocale = 0x800;

// COM security is set once per process; a second CoInitializeSecurity would only fail. The
// mutex also keeps a concurrent connect from creating objects while the first one is still
// setting security, which would make that call fail as too late.
std::mutex processSecurityMutex;
bool processSecurityStepTaken = false;

using WideText = std::vector<WCHAR>;

// UTF-8 bytes from JavaScript, up to the first zero byte, as UTF-16; nullopt when the conversion
// fails. The bytes are always UTF-8: decoded through the thread's ANSI code page instead, every
// character outside ASCII would reach the server garbled on a Windows host whose code page is
// not UTF-8.
std::optional<WideText> toWide(const std::string& bytes) {
    const int units = MultiByteToWideChar(CP_UTF8, 0, bytes.c_str(), -1, nullptr, 0);
    if (units <= 0) return std::nullopt;
    WideText wide(static_cast<std::size_t>(units));
    if (MultiByteToWideChar(CP_UTF8, 0, bytes.c_str(), -1, wide.data(), units) != units) {
        return std::nullopt;
    }
    return wide;
}

LPWSTR textOrNull(std::optional<WideText>& wide) {
    return wide ? wide->data() : nullptr;
}

std::string toBytes(LPCWSTR text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string out(static_cast<std::size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr) != bytes) {
        return {};
    }
    out.resize(static_cast<std::size_t>(bytes) - 1);
    return out;
}

// "message (0x<code>)": the code as an unsigned 32-bit number, lower-case hex, no leading zeros.
void writeError(std::string& error, std::string_view message, HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "%x", static_cast<unsigned>(static_cast<std::uint32_t>(hr)));
    error.append(message).append(" (0x").append(code).append(")");
}

// A count or handle in decimal, for the progress lines.
std::string decimal(std::uint32_t value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(value));
    return digits;
}

// Progress on standard output: an announcement stays on its line until its outcome ends it,
// and every end of line flushes.
void announce(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}
void printLine(std::string_view text) {
    announce(text);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
void outcome(bool succeeded) {
    printLine(succeeded ? "OK" : "FAILED");
}

// Every array sized by a count goes to the server as a reference pointer, which the COM proxy
// refuses when null (RPC_X_NULL_REF_POINTER) before the server is asked, even for a count of 0.
// A buffer of a zero count therefore still holds one element; the count alone says how many
// the server reads.
std::vector<OPCHANDLE> handleArgument(const std::vector<std::uint32_t>& handles) {
    std::vector<OPCHANDLE> argument(handles.begin(), handles.end());
    if (argument.empty()) argument.push_back(0);
    return argument;
}

// A Release count read as the signed number a broken server may hand back.
LONG releaseCount(IUnknown* object) {
    return static_cast<LONG>(object->Release());
}

// The group's synchronous-I/O interface, asked for once and kept by the group.
HRESULT obtainSyncIO(OpcGroup& group) {
    if (group.syncIO != nullptr) return S_OK;
    IOPCSyncIO* syncIO = nullptr;
    HRESULT hr = group.itemMgt->QueryInterface(IID_IOPCSyncIO, reinterpret_cast<void**>(&syncIO));
    if (SUCCEEDED(hr) && syncIO == nullptr) hr = E_NOINTERFACE;
    if (SUCCEEDED(hr)) group.syncIO = syncIO;
    return hr;
}

}  // namespace

OpcClient::OpcClient(std::string host, std::string server, std::int32_t authMode)
    : host_(std::move(host)),
      server_(std::move(server)),
      authMode_(authMode),
      events_(std::make_unique<EventQueue>()) {
    sink_ = new DataCallback(events_->link());
}

OpcClient::~OpcClient() {
    disconnect();
    // The queue closes before the sink loses the client's reference: a server that still holds
    // the sink and calls it later finds no queue.
    events_.reset();
    sink_->Release();
    itemValues_.clear();
    groups_.clear();
}

void OpcClient::resetProcessSecurityForTesting() {
    std::lock_guard guard(processSecurityMutex);
    processSecurityStepTaken = false;
}

DWORD OpcClient::adviseCookie() {
    std::lock_guard guard(lock_);
    return adviseCookie_;
}

std::uint32_t OpcClient::nextGroupHandle() {
    lastGroupHandle_ = lastGroupHandle_ == 0xFFFFFFFFu ? 1 : lastGroupHandle_ + 1;
    return lastGroupHandle_;
}

std::uint32_t OpcClient::nextItemHandle() {
    lastItemHandle_ = lastItemHandle_ == 0xFFFFFFFFu ? 1 : lastItemHandle_ + 1;
    return lastItemHandle_;
}

OpcGroup* OpcClient::findGroup(std::uint32_t groupHandle, std::string& error,
                               bool includeReleased) {
    if (!connected_) {
        writeError(error, "Not connected", S_OK);
        return nullptr;
    }
    auto found = groups_.find(groupHandle);
    if (found == groups_.end() || (!includeReleased && found->second.interfacesReleased())) {
        writeError(error, "Handle not found", S_OK);
        return nullptr;
    }
    return &found->second;
}

void OpcClient::connect(std::string& error) {
    std::lock_guard guard(lock_);
    if (connected_) disconnect();
    adviseCookie_ = 0;

    HRESULT hr = S_OK;
    std::optional<WideText> wideHost = toWide(host_);
    std::optional<WideText> wideServer = toWide(server_);
    CLSID clsid;
    std::memset(&clsid, 0, sizeof clsid);
    // Anonymous mode: no identity, no authentication level, anonymous impersonation, matching
    // the process security below.
    COAUTHINFO anonymous{};
    anonymous.dwAuthnSvc = RPC_C_AUTHN_WINNT;
    anonymous.dwAuthzSvc = RPC_C_AUTHZ_NONE;
    anonymous.pwszServerPrincName = nullptr;
    anonymous.dwAuthnLevel = RPC_C_AUTHN_LEVEL_NONE;
    anonymous.dwImpersonationLevel = RPC_C_IMP_LEVEL_ANONYMOUS;
    anonymous.pAuthIdentityData = nullptr;
    anonymous.dwCapabilities = EOAC_NONE;
    COSERVERINFO serverInfo{};
    serverInfo.dwReserved1 = 0;
    serverInfo.pwszName = textOrNull(wideHost);
    serverInfo.pAuthInfo = nullptr;
    serverInfo.dwReserved2 = 0;

    IOPCServerList* serverList = nullptr;
    LPOLESTR clsidText = nullptr;

    auto run = [&]() -> bool {
        auto fail = [&](std::string_view message) {
            writeError(error, message, hr);
            return false;
        };

        announce("Initializing COM services ... ");
        hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (FAILED(hr)) {
            outcome(false);
            return fail("CoInitializeEx failed");
        }
        outcome(true);

        {
            std::lock_guard security(processSecurityMutex);
            if (!processSecurityStepTaken) {
                // Taken before the call: a failed attempt is not repeated in this process.
                processSecurityStepTaken = true;
                announce("Initializing COM security ... ");
                // No authentication and anonymous impersonation: what lets a server on another
                // machine call the client's data-change sink back.
                hr = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE,
                                          RPC_C_IMP_LEVEL_ANONYMOUS, nullptr, EOAC_NONE, nullptr);
                if (FAILED(hr)) {
                    outcome(false);
                    return fail("CoInitializeSecurity failed");
                }
                outcome(true);
            }
        }

        if (authMode_ == kAnonymousAuthentication) {
            printLine("Using ANONYMOUS authentication");
            serverInfo.pAuthInfo = &anonymous;
        } else {
            printLine("Using DEFAULT authentication");
        }

        announce("Attempting to parse CLSID ... ");
        hr = CLSIDFromString(textOrNull(wideServer), &clsid);
        if (FAILED(hr)) {
            outcome(false);
            announce("Searching for CLSID in local registry ... ");
            hr = CLSIDFromProgID(textOrNull(wideServer), &clsid);
        }
        if (FAILED(hr)) {
            outcome(false);
            announce("Connecting to OPCENUM ... ");
            MULTI_QI query{&IID_IOPCServerList, nullptr, S_OK};
            hr = CoCreateInstanceEx(CLSID_OpcServerList, nullptr,
                                    CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, &serverInfo, 1,
                                    &query);
            if (SUCCEEDED(hr) && query.pItf == nullptr) hr = FAILED(query.hr) ? query.hr : E_FAIL;
            if (FAILED(hr)) {
                outcome(false);
                return fail("Unable to resolve CLSID, CoCreateInstanceEx failed");
            }
            serverList = static_cast<IOPCServerList*>(query.pItf);
            outcome(true);
            announce("Querying for CLSID ... ");
            hr = serverList->CLSIDFromProgID(textOrNull(wideServer), &clsid);
            if (FAILED(hr)) {
                outcome(false);
                return fail("Unable to resolve CLSID, IOPCServerList::CLSIDFromProgID failed");
            }
        }
        outcome(true);

        hr = StringFromCLSID(clsid, &clsidText);
        if (SUCCEEDED(hr) && clsidText != nullptr) {
            printLine("CLSID resolved OK: " + server_ + " --> " + toBytes(clsidText));
        }

        announce("Connecting to OPC server ... ");
        MULTI_QI query{&IID_IOPCServer, nullptr, S_OK};
        hr = CoCreateInstanceEx(clsid, nullptr,
                                CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
                                    CLSCTX_REMOTE_SERVER,
                                &serverInfo, 1, &query);
        if (SUCCEEDED(hr) && query.pItf == nullptr) hr = FAILED(query.hr) ? query.hr : E_FAIL;
        if (FAILED(hr)) {
            outcome(false);
            return fail("Unable to connect, CoCreateInstanceEx failed");
        }
        outcome(true);
        opcServer_ = static_cast<IOPCServer*>(query.pItf);
        connected_ = true;
        return true;
    };
    run();

    if (serverList != nullptr) serverList->Release();
    if (clsidText != nullptr) CoTaskMemFree(clsidText);
}

void OpcClient::disconnect() {
    std::lock_guard guard(lock_);
    if (!connected_) return;
    connected_ = false;
    // Only the client's references go; the groups stay on the server until it lets them go.
    for (auto& [handle, group] : groups_) group.releaseInterfaces();
    groups_.clear();
    if (opcServer_ != nullptr) opcServer_->Release();
    CoUninitialize();
    opcServer_ = nullptr;
    lastGroupHandle_ = 0;
    lastItemHandle_ = 0;
}

ServerStatus OpcClient::getStatus() {
    ServerStatus result;
    std::lock_guard guard(lock_);
    if (!connected_) return result;
    OPCSERVERSTATUS* status = nullptr;
    const HRESULT hr = opcServer_->GetStatus(&status);
    if (SUCCEEDED(hr) && status != nullptr) {
        result.status = static_cast<std::int32_t>(status->dwServerState);
        result.groupCount = status->dwGroupCount;
        result.majorVersion = status->wMajorVersion;
        CoTaskMemFree(status->szVendorInfo);
        CoTaskMemFree(status);
    }
    return result;
}

void OpcClient::addGroup(std::uint16_t updateRate, std::uint32_t& groupHandle,
                         std::string& error) {
    std::lock_guard guard(lock_);
    if (!connected_) {
        writeError(error, "Not connected", S_OK);
        return;
    }
    groupHandle = nextGroupHandle();
    WCHAR emptyName[1] = {0};  // the server names the group
    OPCHANDLE serverHandle = 0;
    DWORD revisedRate = 0;
    IOPCItemMgt* itemMgt = nullptr;
    HRESULT hr = opcServer_->AddGroup(emptyName, TRUE, updateRate, groupHandle, nullptr, nullptr,
                                      kSystemDefaultLocale, &serverHandle, &revisedRate,
                                      IID_IOPCItemMgt, reinterpret_cast<IUnknown**>(&itemMgt));
    if (SUCCEEDED(hr) && itemMgt == nullptr) hr = E_NOINTERFACE;
    if (FAILED(hr)) {
        if (itemMgt != nullptr) itemMgt->Release();
        writeError(error, "Unable to add group, IOPCServer::AddGoup failed", hr);
        return;
    }
    OpcGroup group;
    group.serverHandle = serverHandle;
    group.itemMgt = itemMgt;
    groups_.insert_or_assign(groupHandle, std::move(group));
}

void OpcClient::removeGroup(std::uint32_t groupHandle, std::string& error) {
    std::lock_guard guard(lock_);
    OpcGroup* group = findGroup(groupHandle, error, true);
    if (group == nullptr) return;
    HRESULT hr = S_OK;
    auto fail = [&](std::string_view message) {
        outcome(false);
        writeError(error, message, hr);
    };

    // A group whose interfaces a failed earlier attempt released has its items removed already:
    // only the release of what is left and the server's removal remain.
    if (!group->interfacesReleased()) {
        announce("Removing items from group ... ");
        for (std::uint32_t item : group->clientItemHandles) itemValues_.erase(item);
        // Servers refuse RemoveItems for no items (E_INVALIDARG): a group that holds none, such
        // as one whose every item was refused, would otherwise never go.
        if (!group->serverItemHandles.empty()) {
            std::vector<OPCHANDLE> serverHandles = handleArgument(group->serverItemHandles);
            HRESULT* itemErrors = nullptr;
            hr = group->itemMgt->RemoveItems(static_cast<DWORD>(group->serverItemHandles.size()),
                                             serverHandles.data(), &itemErrors);
            if (itemErrors != nullptr) CoTaskMemFree(itemErrors);
            if (FAILED(hr)) return fail("Unable to remove group, IOPCItemMgt::RemoveItems failed");
        }
        outcome(true);
    }

    announce("Removing group ... ");
    // Each reference is released once: the pointer is cleared before its count is looked at.
    if (group->itemMgt != nullptr) {
        const LONG count = releaseCount(std::exchange(group->itemMgt, nullptr));
        if (count < 0) {
            hr = count;
            return fail("Unable to remove group, IOPCItemMgt::Release failed");
        }
    }
    if (group->syncIO != nullptr) {
        const LONG count = releaseCount(std::exchange(group->syncIO, nullptr));
        if (count < 0) {
            hr = count;
            return fail("Unable to remove group, IOPCSyncIO::Release failed");
        }
    }
    hr = opcServer_->RemoveGroup(group->serverHandle, TRUE);
    if (FAILED(hr)) return fail("Unable to remove group, IOPCServer::RemoveGroup failed");
    groups_.erase(groupHandle);
    outcome(true);
}

void OpcClient::adviseGroup(std::uint32_t groupHandle, std::string& error) {
    std::lock_guard guard(lock_);
    adviseCookie_ = 0;
    OpcGroup* group = findGroup(groupHandle, error);
    if (group == nullptr) return;
    HRESULT hr = S_OK;
    IConnectionPointContainer* container = nullptr;
    IConnectionPoint* point = nullptr;

    auto run = [&]() {
        hr = group->itemMgt->QueryInterface(IID_IConnectionPointContainer,
                                            reinterpret_cast<void**>(&container));
        if (SUCCEEDED(hr) && container == nullptr) hr = E_NOINTERFACE;
        if (FAILED(hr)) {
            container = nullptr;
            return writeError(error,
                              "Unable to advise group, "
                              "IOPCItemMgt::QueryInterface(IID_IConnectionPointContainer) failed",
                              hr);
        }
        hr = container->FindConnectionPoint(IID_IOPCDataCallback, &point);
        if (SUCCEEDED(hr) && point == nullptr) hr = E_NOINTERFACE;
        if (FAILED(hr)) {
            point = nullptr;
            return writeError(error,
                              "Unable to advise group, "
                              "IConnectionPointContainer::FindConnectionPoint(IID_IOPCDataCallback)"
                              " failed",
                              hr);
        }
        if (releaseCount(std::exchange(container, nullptr)) < 0) {
            printLine("IConnectionPointContainer::Release failed");
        }
        DWORD cookie = 0;
        hr = point->Advise(static_cast<IOPCDataCallback*>(sink_), &cookie);
        if (FAILED(hr)) {
            return writeError(error, "Unable to advise group, IConnectionPoint::Advise failed", hr);
        }
        // Kept only on success, so that a failed advise leaves the cookie at 0 whatever the
        // server wrote.
        adviseCookie_ = cookie;
    };
    run();

    if (container != nullptr) container->Release();
    if (point != nullptr) point->Release();
}

void OpcClient::addItems(std::uint32_t groupHandle, const std::vector<std::string>& itemIds,
                         std::vector<std::uint32_t>& itemHandles, std::string& error) {
    const auto count = static_cast<DWORD>(itemIds.size());
    // At least one definition, so that an empty list still passes the server a valid array.
    const std::size_t allocated = std::max<std::size_t>(count, 1);
    auto* definitions = static_cast<OPCITEMDEF*>(CoTaskMemAlloc(sizeof(OPCITEMDEF) * allocated));
    if (definitions != nullptr) std::memset(definitions, 0, sizeof(OPCITEMDEF) * allocated);
    std::vector<std::optional<WideText>> wideIds(count);
    OPCITEMRESULT* results = nullptr;
    HRESULT* itemErrors = nullptr;

    std::lock_guard guard(lock_);
    auto run = [&]() {
        OpcGroup* group = findGroup(groupHandle, error);
        if (group == nullptr) return;
        if (definitions == nullptr) {
            return writeError(error, "Unable to add items, IOPCItemMgt::AddItems failed",
                              E_OUTOFMEMORY);
        }
        const std::size_t first = itemHandles.size();
        for (DWORD i = 0; i < count; ++i) {
            const std::uint32_t handle = nextItemHandle();
            // OPC passes item IDs as zero-terminated text, so an ID with a zero byte cannot
            // reach the server whole: it goes as the empty ID, which names no item and which the
            // server refuses as invalid, rather than as the other item its first part names.
            const bool whole = itemIds[i].find('\0') == std::string::npos;
            wideIds[i] = whole ? toWide(itemIds[i]) : WideText(1, 0);
            OPCITEMDEF& definition = definitions[i];
            definition.szAccessPath = nullptr;
            definition.szItemID = textOrNull(wideIds[i]);
            definition.bActive = TRUE;
            definition.hClient = handle;
            definition.dwBlobSize = 0;
            definition.pBlob = nullptr;
            definition.vtRequestedDataType = VT_EMPTY;  // the server's canonical type
            itemHandles.push_back(handle);
        }
        announce("Adding " + decimal(count) + " items ... ");
        const HRESULT hr = group->itemMgt->AddItems(count, definitions, &results, &itemErrors);
        if (FAILED(hr)) {
            outcome(false);
            return writeError(error, "Unable to add items, IOPCItemMgt::AddItems failed", hr);
        }
        outcome(true);
        for (DWORD i = 0; i < count; ++i) {
            // A server that succeeds without its arrays has added nothing the client can use.
            if (results != nullptr && itemErrors != nullptr && SUCCEEDED(itemErrors[i])) {
                group->clientItemHandles.push_back(itemHandles[first + i]);
                group->serverItemHandles.push_back(results[i].hServer);
            } else {
                itemHandles[first + i] = 0;
            }
        }
    };
    run();

    if (results != nullptr) {
        for (DWORD i = 0; i < count; ++i) {
            if (results[i].dwBlobSize > 0 && results[i].pBlob != nullptr) {
                CoTaskMemFree(results[i].pBlob);
            }
        }
        CoTaskMemFree(results);
    }
    if (itemErrors != nullptr) CoTaskMemFree(itemErrors);
    CoTaskMemFree(definitions);
}

void OpcClient::readItems(std::uint32_t groupHandle, std::uint32_t source, std::string& error) {
    std::lock_guard guard(lock_);
    OpcGroup* group = findGroup(groupHandle, error);
    if (group == nullptr) return;
    HRESULT hr = obtainSyncIO(*group);
    if (FAILED(hr)) {
        return writeError(
            error, "Unable to read items, IOPCItemMgt::QueryInterface(IID_IOPCSyncIO) failed", hr);
    }

    std::vector<OPCHANDLE> serverHandles = handleArgument(group->serverItemHandles);
    const auto count = static_cast<DWORD>(group->serverItemHandles.size());
    OPCITEMSTATE* states = nullptr;
    HRESULT* itemErrors = nullptr;
    hr = group->syncIO->Read(source == kReadFromDevice ? OPC_DS_DEVICE : OPC_DS_CACHE, count,
                             serverHandles.data(), &states, &itemErrors);
    if (FAILED(hr)) {
        writeError(error, "Unable to read items, IOPCSyncIO::Read failed", hr);
    } else if (states != nullptr) {
        // The change filter: a state equal to what the cache holds for its item is not queued.
        // Items past the queue's capacity are neither queued nor cached.
        LockedEventQueue queue = events_->lock();
        for (DWORD i = 0; i < count && !queue.isFull(); ++i) {
            const OPCITEMSTATE& state = states[i];
            auto cached = itemValues_.find(state.hClient);
            if (cached != itemValues_.end() &&
                cached->second.equals(state.hClient, state.wQuality, state.vDataValue)) {
                continue;
            }
            const double timestamp = fileTimeToUnixMs(state.ftTimeStamp);
            queue.append(state.hClient, state.wQuality, timestamp, state.vDataValue);
            (void)itemValues_[state.hClient].assign(state.hClient, state.wQuality, timestamp,
                                                    state.vDataValue);
        }
    }

    if (states != nullptr) {
        for (DWORD i = 0; i < count; ++i) VariantClear(&states[i].vDataValue);
        CoTaskMemFree(states);
    }
    if (itemErrors != nullptr) CoTaskMemFree(itemErrors);
}

void OpcClient::writeItem(std::uint32_t itemHandle, VARIANT& value, std::string& error) {
    std::lock_guard guard(lock_);
    if (!connected_) return writeError(error, "Not connected", S_OK);

    OpcGroup* group = nullptr;
    std::uint32_t groupHandle = 0;
    OPCHANDLE serverHandle = 0;
    for (auto& [handle, candidate] : groups_) {
        if (candidate.interfacesReleased()) continue;
        bool matched = false;
        for (std::size_t i = 0; i < candidate.clientItemHandles.size(); ++i) {
            if (candidate.clientItemHandles[i] == itemHandle) {
                matched = true;
                serverHandle = candidate.serverItemHandles[i];
            }
        }
        if (matched) {
            group = &candidate;
            groupHandle = handle;
            break;
        }
    }
    if (group == nullptr) return writeError(error, "Unable to write item, handle not found", S_OK);
    printLine("Handle found on group " + decimal(groupHandle) +
              " (server handle = " + decimal(serverHandle) + ")");

    HRESULT hr = obtainSyncIO(*group);
    if (FAILED(hr)) {
        return writeError(
            error, "Unable to write item, IOPCItemMgt::QueryInterface(IID_IOPCSyncIO) failed", hr);
    }
    OPCHANDLE handles[1] = {serverHandle};
    HRESULT* itemErrors = nullptr;
    hr = group->syncIO->Write(1, handles, &value, &itemErrors);
    if (FAILED(hr)) {
        writeError(error, "Unable to write item, IOPCSyncIO::Write failed", hr);
    } else if (itemErrors != nullptr && FAILED(itemErrors[0])) {
        writeError(error, "Unable to write item, the OPC server returned an error", itemErrors[0]);
    }
    if (itemErrors != nullptr) CoTaskMemFree(itemErrors);
}

}  // namespace plantbridge
