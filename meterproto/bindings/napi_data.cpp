/*
 * Converts DLMS values between three forms: the native DlmsData, the opaque JavaScript instance
 * that holds one, and the plain object {type, value}. Reading an object is recursive: the type
 * code picks the reader for the value, and lists call back for their elements. Writing takes two
 * passes: a describer walks the native value and records a description, and only a complete
 * description is built into JavaScript objects. Both directions count depth from 0 and refuse a
 * list at dlms::kMaxNestingDepth, which bounds the recursion.
 */
#include "bindings/napi_data.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "bindings/plain_object_builder.hpp"

namespace meterproto::bindings {

namespace {

using dlms::DlmsData;
using dlms::DlmsDataType;
using napi::JsError;
using napi::JsResult;
namespace kind = dlms::kind;

constexpr const char* kTypeField = "type";
constexpr const char* kValueField = "value";

JsError nesting_too_deep() {
    return JsError::from_report(dlms::nesting_depth_error());
}

// `value` of an object whose `type` has been read, with the reader of the wanted native type.
template <typename Native>
JsResult<Native> read_value_field(napi_env env, napi_value object) {
    // The result has two layers: the outer one fails when the field can't be read or converted,
    // the inner one is empty when the field is absent. Hence the two checks and the double
    // dereference.
    auto field = napi::read_field<Native>(env, object, kValueField);
    if (!field) {
        return std::move(field).error();
    }
    if (!*field) {
        return JsError::unknown("Field 'value' not found");
    }
    return std::move(**field);
}

// Native defaults to the type of the kind's own value member, so naming the kind is enough to
// choose the matching JavaScript reader.
template <typename Kind, typename Native = decltype(Kind::value)>
JsResult<DlmsData> read_as(napi_env env, napi_value object) {
    auto value = read_value_field<Native>(env, object);
    if (!value) {
        return std::move(value).error();
    }
    return DlmsData{Kind{std::move(*value)}};
}

// IEEE 754 round to nearest, also where the double is beyond the single-precision range (a
// plain conversion of such a value is undefined in C++).
float to_single_precision(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    // Halfway between the largest float and the next power of two: from here on the nearest
    // single-precision value is the infinity (a tie goes to the even neighbour, the infinity).
    constexpr double kOverflow = kMax + 0x1p103;
    // Only finite values beyond the float range come in here; NaN and the infinities go straight
    // to the cast, which keeps them. 3.5e38 is above kOverflow and gives infinity, -3.5e38 gives
    // minus infinity, while a value just above kMax falls back to the largest float.
    if (std::isfinite(value) && std::fabs(value) > kMax) {
        const float limit = std::fabs(value) >= kOverflow ? std::numeric_limits<float>::infinity()
                                                          : std::numeric_limits<float>::max();
        return std::signbit(value) ? -limit : limit;
    }
    return static_cast<float>(value);
}

// Declared ahead because read_elements and from_js_object call each other.
JsResult<DlmsData> from_js_object(napi_env env, napi_value object, unsigned depth);

// The elements of an array or structure, converted in index order; the first failure wins.
JsResult<dlms::DlmsDataList> read_elements(napi_env env, napi_value object, unsigned depth) {
    // Tested before the value is read, so the recursion stops here. The outermost list has depth
    // 0, so as many lists as kMaxNestingDepth fit inside one another and the next one is refused.
    // A plain value inside the innermost list is still accepted, as only lists are tested.
    if (depth >= dlms::kMaxNestingDepth) {
        return nesting_too_deep();
    }
    auto array = read_value_field<napi_value>(env, object);
    if (!array) {
        return std::move(array).error();
    }
    return napi::read_array<DlmsData>(env, *array, [env, depth](napi_value element) {
        return from_js_object(env, element, depth + 1);
    });
}

// `depth` is the number of arrays and structures around the object.
JsResult<DlmsData> from_js_object(napi_env env, napi_value object, unsigned depth) {
    // The type comes first because it decides how the value is read; a missing value is reported
    // only once the type is known to be valid.
    auto code = napi::read_field<uint8_t>(env, object, kTypeField);
    if (!code) {
        return std::move(code).error();
    }
    if (!*code) {
        return JsError::unknown("Field 'type' not found");
    }
    Result<DlmsDataType> type = dlms::data_type_from_u8(**code);
    if (!type) {
        return JsError::from_report(type.error());
    }
    switch (*type) {
        case DlmsDataType::Array:
        case DlmsDataType::Structure: {
            auto elements = read_elements(env, object, depth);
            if (!elements) {
                return std::move(elements).error();
            }
            // One reader serves both lists; only the kind that wraps the elements differs.
            if (*type == DlmsDataType::Array) {
                return DlmsData{kind::Array{std::move(*elements)}};
            }
            return DlmsData{kind::Structure{std::move(*elements)}};
        }
        case DlmsDataType::BitString:
            return read_as<kind::BitString>(env, object);
        case DlmsDataType::OctetString:
            return read_as<kind::OctetString>(env, object);
        case DlmsDataType::DateTime:
            return read_as<kind::DateTime>(env, object);
        case DlmsDataType::Date:
            return read_as<kind::Date>(env, object);
        case DlmsDataType::Time:
            return read_as<kind::Time>(env, object);
        case DlmsDataType::Int32:
            return read_as<kind::I32>(env, object);
        case DlmsDataType::UInt32:
            return read_as<kind::U32>(env, object);
        case DlmsDataType::Int8:
            return read_as<kind::I8>(env, object);
        case DlmsDataType::Int16:
            return read_as<kind::I16>(env, object);
        case DlmsDataType::UInt8:
            return read_as<kind::U8>(env, object);
        case DlmsDataType::UInt16:
            return read_as<kind::U16>(env, object);
        case DlmsDataType::Enum:
            return read_as<kind::Enum>(env, object);
        case DlmsDataType::Int64:
            return read_as<kind::I64>(env, object);
        case DlmsDataType::UInt64: {
            // Read as signed 64-bit, like every JavaScript number here.
            auto value = read_value_field<int64_t>(env, object);
            if (!value) {
                return std::move(value).error();
            }
            // A cast alone would turn -1 into 2^64 - 1, so negative numbers are refused. The
            // accepted range is 0 to 2^63 - 1, the same that the describer below lets out.
            if (*value < 0) {
                return JsError::generic_failure("Invalid value");
            }
            return DlmsData{kind::U64{static_cast<uint64_t>(*value)}};
        }
        // Read as a double, the form of a JavaScript number, and rounded here, so 0.1 is stored as
        // the nearest float.
        case DlmsDataType::Float32: {
            auto value = read_value_field<double>(env, object);
            if (!value) {
                return std::move(value).error();
            }
            return DlmsData{kind::F32{to_single_precision(*value)}};
        }
        case DlmsDataType::Float64:
            return read_as<kind::F64>(env, object);
        case DlmsDataType::String:
            return read_as<kind::String>(env, object);
        case DlmsDataType::StringUTF8:
            return read_as<kind::StringUTF8>(env, object);
        // Known type codes with no reader here. They are named one by one, without a default, so
        // that the compiler can warn about an enumerator that is added later and not handled.
        case DlmsDataType::None:
        case DlmsDataType::Boolean:
        case DlmsDataType::BinaryCodedDesimal:
        case DlmsDataType::CompactArray:
        case DlmsDataType::ByRef:
        case DlmsDataType::RawData:
        case DlmsDataType::Unknown:
            break;
    }
    return JsError::unknown("Unsupported data type");
}

// Describes a value for build_plain_objects, refusing on the way what has no plain-object form;
// the first value in pre-order that has none is the error of the whole conversion.
class PlainObjectDescriber {
  public:
    // `depth` is the number of lists around the value.
    JsResult<void> describe(const DlmsData& value, unsigned depth) {
        if (value.is<kind::BinaryCodedDesimal>() || value.is<kind::ByRef>()) {
            return JsError::unknown("Type not supported");
        }
        const auto type = static_cast<uint32_t>(dlms::data_type_of(value));
        // The payload's type picks the add overload. For a U64 the plain function wins over the
        // number template, which is how it gets its range check.
        return std::visit([&](const auto& payload) { return add(type, payload, depth); }, value.v);
    }

    const PlainObjectDescription& description() const { return description_; }

  private:
    JsResult<void> add(uint32_t type, const kind::None&, unsigned) {
        description_.add_null(type);
        return napi::js_ok();
    }
    JsResult<void> add(uint32_t type, const kind::Boolean& v, unsigned) {
        description_.add_boolean(type, v.value);
        return napi::js_ok();
    }
    // A JavaScript number holds the nearest double of a 64-bit integer.
    JsResult<void> add(uint32_t type, const kind::U64& v, unsigned) {
        if (v.value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return JsError::generic_failure("Invalid value");
        }
        // Exact up to 2^53; beyond that the double may round, so 9007199254740993 arrives as
        // 9007199254740992.
        description_.add_number(type, static_cast<double>(static_cast<int64_t>(v.value)));
        return napi::js_ok();
    }
    // Every other number, integers up to 64 bits (Enum included) and both floats, widened.
    template <typename Number, int Tag>
    requires std::is_arithmetic_v<Number> JsResult<void> add(uint32_t type,
                                                             const kind::Value<Number, Tag>& v,
                                                             unsigned) {
        // A float keeps its exact value when widened, so a stored 0.1 shows as 0.10000000149011612
        // in a script.
        description_.add_number(type, static_cast<double>(v.value));
        return napi::js_ok();
    }
    template <int Tag>
    JsResult<void> add(uint32_t type, const kind::Value<std::string, Tag>& v, unsigned) {
        description_.add_text(type, v.value);
        return napi::js_ok();
    }
    template <int Tag>
    JsResult<void> add(uint32_t type, const kind::Value<Bytes, Tag>& v, unsigned) {
        description_.add_bytes(type, v.value);
        return napi::js_ok();
    }
    template <int Tag>
    JsResult<void> add(uint32_t type, const kind::Value<dlms::DlmsDataList, Tag>& v,
                       unsigned depth) {
        if (depth >= dlms::kMaxNestingDepth) {
            return nesting_too_deep();
        }
        // The count goes in before the elements, which gives a record in pre-order. A structure of
        // the number 5 and an array holding true is recorded as list of 2, number 5, list of 1,
        // boolean true.
        description_.add_list(type, v.value.size());
        for (const DlmsData& element : v.value) {
            if (auto added = describe(element, depth + 1); !added) {
                return added;
            }
        }
        return napi::js_ok();
    }

    PlainObjectDescription description_;
};

// Goes through the native value, so the new instance does not follow later changes to the script's
// object.
JsResult<napi_value> create_napi_data_from_object(napi_env env, napi_value object) {
    auto value = dlms_data_from_js_object(env, object);
    if (!value) {
        return std::move(value).error();
    }
    return dlms_data_to_js(env, std::move(*value));
}

// The range descriptor of selective access by range: restricting object, from and to values,
// and the selected values (always all of them, an empty array).
JsResult<napi_value> create_access_parameters(napi_env env, const NapiData& restricting_object,
                                              Bytes from, Bytes to) {
    // The restricting object is copied, so its instance can be used again, while from and to are
    // moved in. The position of each of the four elements gives it its meaning, so the order must
    // stay.
    DlmsData range = kind::Structure{{
        restricting_object.value,
        kind::OctetString{std::move(from)},
        kind::OctetString{std::move(to)},
        kind::Array{},
    }};
    return dlms_data_to_js(env, std::move(range));
}

}  // namespace

JsResult<napi_value> dlms_data_to_js_object(napi_env env, const DlmsData& value) {
    PlainObjectDescriber describer;
    // On an error the partial description is dropped and no JavaScript object has been built yet.
    if (auto described = describer.describe(value, 0); !described) {
        return std::move(described).error();
    }
    return build_plain_objects(env, describer.description());
}

JsResult<DlmsData> dlms_data_from_js_object(napi_env env, napi_value object) {
    return from_js_object(env, object, 0);
}

JsResult<napi_value> dlms_data_to_js(napi_env env, DlmsData value) {
    return napi::create_instance(env, NapiData{std::move(value)});
}

// The pointer leads into the native object of the instance, whose lifetime the garbage collector
// decides, so code that needs the value later must keep a copy and not the pointer.
JsResult<const DlmsData*> dlms_data_from_js(napi_env env, napi_value value) {
    auto data = napi::unwrap<NapiData>(env, value);
    if (!data) {
        return std::move(data).error();
    }
    return &(*data)->value;
}

namespace {

const napi::Registration kDlmsDataClass{
    2, napi::class_record<NapiData>({
           napi::factory_only_constructor<"Type can't be constructed directly",
                                          napi_generic_failure>(),
           napi::static_method<&create_access_parameters>("createAccessParameters"),
           napi::static_method<&create_napi_data_from_object>("createNapiDataFromObject"),
       })};

}  // namespace

}  // namespace meterproto::bindings
