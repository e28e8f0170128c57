// The enumeration objects on `exports`: each maps every member's name to its number and every
// number, as decimal text, back to its name. The add-on never reads them back.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/napi/framework.hpp"
#include "dlms/results.hpp"

namespace meterproto::bindings {

namespace {

using napi::JsResult;

// The name is a view, not a copy, so it must refer to text that outlives the table: string
// literals in the tables below, the core's debug strings in the tables that members_of builds.
struct Member {
    std::string_view name;
    int32_t number;
};

// Insertion order is the order below; JavaScript lists the number keys first, ascending.
const std::vector<Member> kAuthentication{
    {"None", 0},     {"Low", 1},      {"High", 2},       {"HighMd5", 3},
    {"HighSha1", 4}, {"HighGmac", 5}, {"HighSha256", 6}, {"HighEcdsa", 7},
};

// The highest number here, PlcPrime 9, equals kMaxInterfaceType in napi_dlms_settings.hpp. A
// member added above 9 needs that bound raised as well.
const std::vector<Member> kInterfaceType{
    {"Hdlc", 0}, {"Wrapper", 1}, {"Pdu", 2},   {"WirelessMbus", 3}, {"HdlcWithModeE", 4},
    {"Plc", 5},  {"PlcHdlc", 6}, {"Lpwan", 7}, {"WiSun", 8},        {"PlcPrime", 9},
};

// The plain-object builder puts these codes into `type` and builds lists for 1, 2 and 19. Codes
// must stay below 256, because the builder marks a value kept as a double by adding 0x100: type 24
// is then described as 280 and comes out as 24 again.
const std::vector<Member> kDataType{
    {"None", 0},        {"Boolean", 3},     {"BitString", 4}, {"Int32", 5},
    {"UInt32", 6},      {"OctetString", 9}, {"String", 10},   {"BinaryCodedDesimal", 13},
    {"StringUTF8", 12}, {"Int8", 15},       {"Int16", 16},    {"UInt8", 17},
    {"UInt16", 18},     {"Int64", 20},      {"UInt64", 21},   {"Enum", 22},
    {"Float32", 23},    {"Float64", 24},    {"DateTime", 25}, {"Date", 26},
    {"Time", 27},       {"Array", 1},       {"Structure", 2}, {"CompactArray", 19},
    {"ByRef", 128},     {"RawData", 129},   {"Unknown", 254},
};

// The numbers start at 2 and skip 3, so a script that looks up 3 finds no name.
const std::vector<Member> kVariableAccessSpecification{
    {"VariableName", 2},        {"ParameterizedAccess", 4},  {"BlockNumberAccess", 5},
    {"ReadDataBlockAccess", 6}, {"WriteDataBlockAccess", 7},
};

// The numbers are sparse and follow no ascending order here. A script that looks up a number
// without a member, such as 2, gets undefined instead of a name, so it has to allow for that.
const std::vector<Member> kObjectType{
    {"None", 0},
    {"Data", 1},
    {"Register", 3},
    {"ExtendedRegister", 4},
    {"DemandRegister", 5},
    {"RegisterActivation", 6},
    {"ProfileGeneric", 7},
    {"Clock", 8},
    {"ScriptTable", 9},
    {"Schedule", 10},
    {"SpecialDaysTable", 11},
    {"AssociationShortName", 12},
    {"AssociationLogicalName", 15},
    {"SapAssignment", 17},
    {"ImageTransfer", 18},
    {"IecLocalPortSetup", 19},
    {"ActivityCalendar", 20},
    {"RegisterMonitor", 21},
    {"ActionSchedule", 22},
    {"IecHdlcSetup", 23},
    {"IecTwistedPairSetup", 24},
    {"MbusSlavePortSetup", 25},
    {"UtilityTables", 26},
    {"ModemConfiguration", 27},
    {"AutoAnswer", 28},
    {"AutoConnect", 29},
    {"TcpUdpSetup", 41},
    {"Ip4Setup", 42},
    {"MacAddressSetup", 43},
    {"PppSetup", 44},
    {"GprsSetup", 45},
    {"SmtpSetup", 46},
    {"GsmDiagnostic", 47},
    {"Ip6Setup", 48},
    {"RegisterTable", 61},
    {"CompactData", 62},
    {"StatusMapping", 63},
    {"SecuritySetup", 64},
    {"DisconnectControl", 70},
    {"Limiter", 71},
    {"MbusClient", 72},
    {"PushSetup", 40},
    {"SfskPhyMacSetup", 50},
    {"SfskActiveInitiator", 51},
    {"SfskMacSynchronizationTimeouts", 52},
    {"SfskMacCounters", 53},
    {"Iec61334_4_32LlcSetup", 55},
    {"SfskReportingSystemList", 56},
    {"Iec8802LlcType1Setup", 57},
    {"Iec8802LlcType2Setup", 58},
    {"Iec8802LlcType3Setup", 59},
    {"WirelessModeQChannel", 73},
    {"MbusMasterPortSetup", 74},
    {"ParameterMonitor", 65},
    {"Arbitrator", 68},
    {"LlcSscsSetup", 80},
    {"PrimeNbOfdmPlcPhysicalLayerCounters", 81},
    {"PrimeNbOfdmPlcMacSetup", 82},
    {"PrimeNbOfdmPlcMacFunctionalParameters", 83},
    {"PrimeNbOfdmPlcMacCounters", 84},
    {"PrimeNbOfdmPlcMacNetworkAdministrationData", 85},
    {"PrimeNbOfdmPlcApplicationsIdentification", 86},
    {"G3PlcMacLayerCounters", 90},
    {"G3PlcMacSetup", 91},
    {"G3Plc6LoWpan", 92},
    {"ZigBeeSasStartup", 101},
    {"ZigBeeSasJoin", 102},
    {"ZigBeeSasApsFragmentation", 103},
    {"ZigBeeNetworkControl", 104},
    {"DataProtection", 30},
    {"Account", 111},
    {"Credit", 112},
    {"Charge", 113},
    {"TokenGateway", 115},
    {"TariffPlan", 8192},
};

// Written by hand, unlike the result enumerations. getFrameType returns the core's frame kind as a
// bare number, so a change to the core's numbering has to be repeated here for scripts to find the
// right name.
const std::vector<Member> kControlFrameTypes{
    {"Information", 0},
    {"ReceiveReady", 1},
    {"ReceiveNotReady", 2},
    {"Snrm", 3},
    {"Disconnect", 4},
    {"UnnumberedAck", 5},
    {"UnnumberedAckWithInformation", 6},
    {"DisconnectedMode", 7},
    {"FrameRejected", 8},
    {"UnnumberedInformation", 9},
};

// The three result enumerations come from the core's own tables, in numeric order.
template <typename Enum, typename FromByte>
std::vector<Member> members_of(FromByte from_byte) {
    // Tries all 256 byte values against the core's own conversion, so a member added to the core
    // appears here without an edit, provided its code fits in a byte.
    std::vector<Member> members;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int code = 0; code <= 0xFF; ++code) {
        Result<Enum> member = from_byte(static_cast<uint8_t>(code));
        // A failed conversion means that the code has no member. It is skipped and the error
        // dropped, which leaves gaps in the table but no placeholder names.
        if (member) {
            members.push_back({dlms::to_debug_string(*member), code});
        }
    }
    return members;
}

// Builds the object completely before putting it on exports. For {"Low", 1} it sets "1" to "Low"
// and then "Low" to 1. If two members shared a number, both names would map to it, but the number
// would lead back only to the later name. Any failed step ends the work with its error, and
// exports keeps what it had under that name.
JsResult<void> set_enum_object(napi_env env, napi_value exports, const char* name,
                               const std::vector<Member>& members) {
    auto object = napi::create_object(env);
    if (!object) {
        return std::move(object).error();
    }
    for (const Member& member : members) {
        // Kept in a named string so that the pointer from c_str() stays valid through the call
        // below. JavaScript treats the property keys "1" and 1 alike, so scripts can look a name
        // up by number.
        const std::string number_key = std::to_string(member.number);
        auto name_value = napi::write_string(env, member.name);
        if (!name_value) {
            return std::move(name_value).error();
        }
        if (auto set = napi::write_field_value(env, *object, number_key.c_str(), *name_value);
            !set) {
            return set;
        }
        auto number_value = napi::write_int32(env, member.number, "i32");
        if (!number_value) {
            return std::move(number_value).error();
        }
        // A string_view need not end in a null character, but the key is passed as a C string, so
        // the name is copied first.
        const std::string name_key(member.name);
        if (auto set = napi::write_field_value(env, *object, name_key.c_str(), *number_value);
            !set) {
            return set;
        }
    }
    // Done last, so that scripts can't receive a half-filled object. Assigning to a name already
    // on exports replaces its value.
    return napi::write_field_value(env, exports, name, *object);
}

}  // namespace

JsResult<void> register_dlms_object_type(napi_env env, napi_value exports) {
    return set_enum_object(env, exports, "DlmsObjectType", kObjectType);
}

// The table is static, so the core is probed on the first call only and later environments in the
// same process reuse the result. C++ makes this first initialisation safe across threads.
JsResult<void> register_dlms_data_access_result(napi_env env, napi_value exports) {
    static const std::vector<Member> members =
        members_of<dlms::DlmsDataAccessResult>(dlms::data_access_result_from_u8);
    return set_enum_object(env, exports, "DlmsDataAccessResult", members);
}

JsResult<void> register_control_frame_types(napi_env env, napi_value exports) {
    return set_enum_object(env, exports, "ControlFrameTypes", kControlFrameTypes);
}

// Runs after every class is on `exports`: DlmsAuthentication and DlmsInterfaceType replace the
// classes of the same names.
JsResult<void> register_enum_objects(napi_env env, napi_value exports) {
    // These two tables are static as well: they are built once per process, and the references in
    // the array below stay valid.
    static const std::vector<Member> association =
        members_of<dlms::DlmsAssociationResult>(dlms::association_result_from_u8);
    static const std::vector<Member> diagnostic =
        members_of<dlms::DlmsSourceDiagnostic>(dlms::source_diagnostic_from_u8);
    // The entries refer to the tables instead of copying them.
    const struct {
        const char* name;
        const std::vector<Member>& members;
    } objects[] = {
        {"DlmsAuthentication", kAuthentication},
        {"DlmsInterfaceType", kInterfaceType},
        {"DlmsDataType", kDataType},
        {"DlmsAssociationResult", association},
        {"DlmsSourceDiagnostic", diagnostic},
        {"VariableAccessSpecification", kVariableAccessSpecification},
    };
    // The first failure ends the registration. Objects set before it stay on exports, and those
    // after it are not created.
    for (const auto& object : objects) {
        if (auto set = set_enum_object(env, exports, object.name, object.members); !set) {
            return set;
        }
    }
    if (auto set = register_dlms_object_type(env, exports); !set) {
        return set;
    }
    if (auto set = register_dlms_data_access_result(env, exports); !set) {
        return set;
    }
    return register_control_frame_types(env, exports);
}

namespace {

const napi::Registration kEnumObjects{28, napi::HookRecord{&register_enum_objects}};

}  // namespace

}  // namespace meterproto::bindings
