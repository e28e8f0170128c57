#include "bindings/napi/registry.hpp"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <tuple>
#include <utility>

namespace meterproto::napi {

namespace {

struct StepRecord {
    int step;
    std::variant<ClassRecord, ExportRecord, HookRecord> record;
};

std::string_view record_name(const StepRecord& entry) {
    if (auto* record = std::get_if<ClassRecord>(&entry.record)) {
        return record->native_name;
    }
    if (auto* record = std::get_if<ExportRecord>(&entry.record)) {
        return record->js_name;
    }
    return {};
}

// Constructed on first use: a class file's initialiser may run before this file's.
std::vector<StepRecord>& pending_records() {
    static auto* records = new std::vector<StepRecord>();
    return *records;
}

std::mutex& records_mutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

void add_record(int step, std::variant<ClassRecord, ExportRecord, HookRecord> record) {
    std::lock_guard lock(records_mutex());
    pending_records().push_back({step, std::move(record)});
}

// The prototype's methods enumerate in the order of the property list: by JavaScript name,
// whatever order a class file wrote them in.
void sort_by_name(std::vector<PropertyRecord>& properties) {
    std::stable_sort(
        properties.begin(), properties.end(),
        [](const PropertyRecord& a, const PropertyRecord& b) { return a.name < b.name; });
}

void merge_class(std::vector<ClassRecord>& classes, ClassRecord record) {
    sort_by_name(record.properties);
    for (auto& known : classes) {
        if (known.native_name == record.native_name) {
            known.js_name = std::move(record.js_name);
            for (auto& property : record.properties) {
                known.properties.push_back(std::move(property));
            }
            return;
        }
    }
    classes.push_back(std::move(record));
}

RegisteredModule build_module() {
    std::vector<StepRecord> records;
    {
        std::lock_guard lock(records_mutex());
        records = pending_records();
    }
    // Two records never share a step; if a mistake made them, the kind and name still give one
    // order independent of which initialiser ran first.
    std::stable_sort(records.begin(), records.end(), [](const StepRecord& a, const StepRecord& b) {
        return std::tuple(a.step, a.record.index(), record_name(a)) <
               std::tuple(b.step, b.record.index(), record_name(b));
    });
    RegisteredModule module;
    for (auto& entry : records) {
        if (auto* record = std::get_if<ClassRecord>(&entry.record)) {
            merge_class(module.classes, std::move(*record));
        } else if (auto* record = std::get_if<ExportRecord>(&entry.record)) {
            module.exports.push_back(std::move(*record));
        } else {
            module.hooks.push_back(std::get<HookRecord>(entry.record));
        }
    }
    return module;
}

}  // namespace

Registration::Registration(int step, ClassRecord record) {
    add_record(step, std::move(record));
}
Registration::Registration(int step, ExportRecord record) {
    add_record(step, std::move(record));
}
Registration::Registration(int step, HookRecord record) {
    add_record(step, record);
}

const RegisteredModule& registered_module() {
    // Registration ends when the library has loaded; the first module entry freezes the records.
    static const RegisteredModule module = build_module();
    return module;
}

}  // namespace meterproto::napi
