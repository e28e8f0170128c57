#include "dlms/dlms_data.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "dlms/axdr_wire.hpp"

namespace meterproto::dlms {

namespace {

// The encoder writes no byte string, text, raw data or list longer than this.
constexpr size_t kMaxCount = 255;

constexpr const char* kUnableToCast = "Unable to cast data";
// Kinds that neither direction of the codec handles.
constexpr const char* kBcdNotImplemented = "Binary Coded Decimal data type not implemented yet";
constexpr const char* kByRefNotImplemented = "ByRef data type  not implemented yet";

// The type code of each kind, in the variant's declaration order.
constexpr std::array<DlmsDataType, std::variant_size_v<DlmsDataVariant>> kKindTypes = {
    DlmsDataType::None,
    DlmsDataType::Boolean,
    DlmsDataType::UInt8,
    DlmsDataType::Int8,
    DlmsDataType::UInt16,
    DlmsDataType::Int16,
    DlmsDataType::UInt32,
    DlmsDataType::Int32,
    DlmsDataType::UInt64,
    DlmsDataType::Int64,
    DlmsDataType::Float32,
    DlmsDataType::Float64,
    DlmsDataType::String,
    DlmsDataType::StringUTF8,
    DlmsDataType::OctetString,
    DlmsDataType::BitString,
    DlmsDataType::Date,
    DlmsDataType::DateTime,
    DlmsDataType::Time,
    DlmsDataType::Array,
    DlmsDataType::CompactArray,
    DlmsDataType::Structure,
    DlmsDataType::BinaryCodedDesimal,
    DlmsDataType::Enum,
    DlmsDataType::ByRef,
    DlmsDataType::RawData,
    DlmsDataType::Unknown,
};

constexpr std::array<const char*, std::variant_size_v<DlmsDataVariant>> kKindNames = {
    "None",
    "Boolean",
    "U8",
    "I8",
    "U16",
    "I16",
    "U32",
    "I32",
    "U64",
    "I64",
    "F32",
    "F64",
    "String",
    "StringUTF8",
    "OctetString",
    "BitString",
    "Date",
    "DateTime",
    "Time",
    "Array",
    "CompactArray",
    "Structure",
    "BinaryCodedDesimal",
    "Enum",
    "ByRef",
    "RawData",
    "Unknown",
};

// Strings on the wire must be well-formed UTF-8. The first ill-formed sequence is reported as its
// maximal subpart (the unit that Unicode replaces with one U+FFFD): the lead byte and the
// continuation bytes that were still valid for it.
std::optional<std::string> utf8_error(std::span<const uint8_t> text) {
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t lead = text[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t width = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            width = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            width = 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            width = 4;
        }
        // The second byte's range also rules out overlong forms, surrogates and code points
        // beyond U+10FFFF.
        uint8_t second_low = 0x80;
        uint8_t second_high = 0xBF;
        if (lead == 0xE0) second_low = 0xA0;
        if (lead == 0xED) second_high = 0x9F;
        if (lead == 0xF0) second_low = 0x90;
        if (lead == 0xF4) second_high = 0x8F;

        size_t valid = width == 0 ? 0 : 1;
        for (; valid < width; ++valid) {
            if (i + valid >= text.size()) {
                return "incomplete utf-8 byte sequence from index " + std::to_string(i);
            }
            const uint8_t next = text[i + valid];
            const uint8_t low = valid == 1 ? second_low : 0x80;
            const uint8_t high = valid == 1 ? second_high : 0xBF;
            if (next < low || next > high) break;
        }
        if (valid < width || width == 0) {
            const size_t bad = width == 0 ? 1 : valid;
            return "invalid utf-8 sequence of " + std::to_string(bad) + " bytes from index " +
                   std::to_string(i);
        }
        i += width;
    }
    return std::nullopt;
}

// The longest A-XDR length that the encoder writes: 0x82 and two bytes.
constexpr size_t kMaxWrittenLengthSize = 3;

// Writes `length` in the shortest A-XDR form at `at` and returns the end of what it wrote.
uint8_t* put_axdr_length(uint8_t* at, uint16_t length) {
    if (length < 0x80) [[likely]] {
        *at = static_cast<uint8_t>(length);
        return at + 1;
    }
    if (length <= 0xFF) {
        at[0] = 0x81;
        at[1] = static_cast<uint8_t>(length);
        return at + 2;
    }
    at[0] = 0x82;
    store_big_endian(at + 1, length);
    return at + 3;
}

// Where a decoded value goes: appended to the list being read, or the one value of a decode.
template <typename Kind>
void put(DlmsDataList& out, Kind&& value) {
    out.emplace_back(std::forward<Kind>(value));
}
template <typename Kind>
void put(std::optional<DlmsData>& out, Kind&& value) {
    out.emplace(std::forward<Kind>(value));
}

// Reads values from a span, bound-checked before every read. An array goes on after a failed
// element only when that element's bytes are known and consumed (a BCD's one byte, a string that
// is not UTF-8); after any other failure, where the next element would start is unknown, and the
// array fails with the element's error. A short input and an excess of nesting are fatal: they
// end the whole decode, also from inside raw data.
// Each value is built in the place where it stays (its list, or the result of the decode), and a
// failure goes up as `false` with its report kept in the reader: no value travels up through a
// Result, which would move it once per level.
class AxdrReader {
  public:
    explicit AxdrReader(std::span<const uint8_t> bytes)
        : begin_(bytes.data()), at_(begin_), end_(begin_ + bytes.size()) {}

    size_t consumed() const { return static_cast<size_t>(at_ - begin_); }
    // The failure of the last read that returned false.
    ErrorReport take_error() { return std::move(*error_); }

    bool read_length(uint32_t& length) {
        if (const size_t needed = take_axdr_length(at_, end_, length)) {
            return fail(short_input(needed));
        }
        return true;
    }

    // Adds one value to `out`. `depth` is the number of lists and raw-data wrappers around it.
    template <typename Out>
    bool read_value(Out& out, unsigned depth) {
        resumable_ = false;
        if (remaining() < 1) return fail(short_input(1));
        const uint8_t code = *at_++;
        switch (static_cast<DlmsDataType>(code)) {
            case DlmsDataType::None:
                put(out, kind::None{});
                return true;
            case DlmsDataType::Array:
            case DlmsDataType::CompactArray:
                return read_array(out, depth);
            case DlmsDataType::Structure:
                return read_structure(out, depth);
            case DlmsDataType::Boolean:
                if (remaining() < 1) return fail(short_input(1));
                put(out, kind::Boolean{*at_++ != 0});
                return true;
            case DlmsDataType::BitString:
                return read_bit_string(out);
            case DlmsDataType::Int32:
                return read_fixed<kind::I32, uint32_t>(out);
            case DlmsDataType::UInt32:
                return read_fixed<kind::U32, uint32_t>(out);
            case DlmsDataType::OctetString:
                return read_counted<kind::OctetString>(out);
            case DlmsDataType::String:
            case DlmsDataType::StringUTF8:
                return read_string(out);
            case DlmsDataType::BinaryCodedDesimal:
                return read_bcd();
            case DlmsDataType::Int8:
                return read_fixed<kind::I8, uint8_t>(out);
            case DlmsDataType::Int16:
                return read_fixed<kind::I16, uint16_t>(out);
            case DlmsDataType::UInt8:
                return read_fixed<kind::U8, uint8_t>(out);
            case DlmsDataType::UInt16:
                return read_fixed<kind::U16, uint16_t>(out);
            case DlmsDataType::Int64:
                return read_fixed<kind::I64, uint64_t>(out);
            case DlmsDataType::UInt64:
                return read_fixed<kind::U64, uint64_t>(out);
            case DlmsDataType::Enum:
                return read_fixed<kind::Enum, uint8_t>(out);
            case DlmsDataType::Float32:
                return read_fixed<kind::F32, uint32_t>(out);
            case DlmsDataType::Float64:
                return read_fixed<kind::F64, uint64_t>(out);
            case DlmsDataType::DateTime:
                return read_sized<kind::DateTime>(out, kDateTimeSize);
            case DlmsDataType::Date:
                return read_sized<kind::Date>(out, kDateSize);
            case DlmsDataType::Time:
                return read_sized<kind::Time>(out, kTimeSize);
            case DlmsDataType::ByRef:
                return fail(ErrorReport(kByRefNotImplemented));
            case DlmsDataType::RawData:
                return read_raw_data(out, depth);
            case DlmsDataType::Unknown:
                break;
        }
        // Any other byte is the code of no kind (Unknown marks a value that failed to decode and
        // never comes from the wire); the code's conversion words the failure.
        Result<DlmsDataType> type = data_type_from_u8(code);
        if (!type) return fail(std::move(type).error());
        return fail(ErrorReport("Unknown Data Type code : " + std::to_string(code)));
    }

  private:
    size_t remaining() const { return static_cast<size_t>(end_ - at_); }

    bool fail(ErrorReport error) {
        error_.emplace(std::move(error));
        return false;
    }

    ErrorReport short_input(uint64_t needed, SourceLocation location = SourceLocation::current()) {
        fatal_ = true;
        return ErrorReport("Unexpected end of A-XDR data [Needed=" + std::to_string(needed) +
                               ", Available=" + std::to_string(remaining()) + "]",
                           location);
    }

    bool enter_list(unsigned depth) {
        if (depth < kMaxNestingDepth) return true;
        fatal_ = true;
        return fail(nesting_depth_error());
    }

    template <typename Kind, typename Wire, typename Out>
    bool read_fixed(Out& out) {
        if (remaining() < sizeof(Wire)) return fail(short_input(sizeof(Wire)));
        const Wire raw = load_big_endian<Wire>(at_);
        at_ += sizeof(Wire);
        put(out, Kind{std::bit_cast<decltype(Kind::value)>(raw)});
        return true;
    }

    template <typename Kind, typename Out>
    bool read_sized(Out& out, uint64_t size) {
        if (remaining() < size) return fail(short_input(size));
        const uint8_t* first = at_;
        at_ += size;
        put(out, Kind{Bytes(first, at_)});
        return true;
    }

    // An A-XDR length, then the bytes.
    template <typename Kind, typename Out>
    bool read_counted(Out& out) {
        uint32_t length = 0;
        return read_length(length) && read_sized<Kind>(out, length);
    }

    template <typename Out>
    bool read_string(Out& out) {
        uint32_t length = 0;
        if (!read_length(length)) return false;
        if (remaining() < length) return fail(short_input(length));
        const std::span<const uint8_t> text(at_, length);
        at_ += length;
        if (std::optional<std::string> error = utf8_error(text)) {
            resumable_ = true;
            return fail(ErrorReport(*error));
        }
        put(out, kind::String{std::string(text.begin(), text.end())});
        return true;
    }

    // Not decoded, but its one byte on the wire is skipped so that an array can go on after it.
    bool read_bcd() {
        if (remaining() >= 1) {
            ++at_;
            resumable_ = true;
        }
        return fail(ErrorReport(kBcdNotImplemented));
    }

    template <typename Out>
    bool read_bit_string(Out& out) {
        uint32_t bits = 0;
        return read_length(bits) && read_sized<kind::BitString>(out, (uint64_t{bits} + 7) / 8);
    }

    template <typename Out>
    bool read_array(Out& out, unsigned depth) {
        if (!enter_list(depth)) return false;
        uint32_t count = 0;
        if (!read_length(count)) return false;
        DlmsDataList elements;
        // Every element takes at least one byte: a count beyond that ends as a short input.
        elements.reserve(std::min<size_t>(count, remaining()));
        for (uint32_t i = 0; i < count; ++i) {
            if (read_value(elements, depth + 1)) continue;
            if (!resumable_) return false;
            elements.emplace_back(kind::Unknown{kUnableToCast});
        }
        put(out, kind::Array{std::move(elements)});
        return true;
    }

    template <typename Out>
    bool read_structure(Out& out, unsigned depth) {
        if (!enter_list(depth)) return false;
        uint32_t count = 0;
        if (!read_length(count)) return false;
        DlmsDataList elements;
        elements.reserve(std::min<size_t>(count, remaining()));
        for (uint32_t i = 0; i < count; ++i) {
            if (!read_value(elements, depth + 1)) {
                // The elements after the failed one are not read: the structure's end is unknown.
                resumable_ = false;
                return false;
            }
        }
        put(out, kind::Structure{std::move(elements)});
        return true;
    }

    // Chunks of one length byte and content, chained by 0x81 while more follow; the joined
    // content carries one value of its own.
    template <typename Out>
    bool read_raw_data(Out& out, unsigned depth) {
        if (!enter_list(depth)) return false;
        Bytes joined;
        while (true) {
            if (remaining() < 1) return fail(short_input(1));
            const size_t length = *at_++;
            if (remaining() < length) return fail(short_input(length));
            joined.insert(joined.end(), at_, at_ + length);
            at_ += length;
            if (remaining() == 0 || *at_ != kRawDataChunkTag) break;
            ++at_;
        }
        AxdrReader inner(joined);
        const bool read = inner.read_value(out, depth + 1);
        // Every chunk is consumed, so only a fatal failure of the value inside stops an array.
        fatal_ = fatal_ || inner.fatal_;
        resumable_ = !read && !inner.fatal_;
        if (!read) error_ = std::move(inner.error_);
        return read;
    }

    const uint8_t* begin_;
    const uint8_t* at_;
    const uint8_t* end_;
    std::optional<ErrorReport> error_;
    bool fatal_ = false;
    // Whether the value that failed last left its whole extent consumed.
    bool resumable_ = false;
};

// Writes through a pointer into room claimed from the output ahead of the bytes, so that a value
// costs one room check instead of one per byte. The room left unfilled goes back to the output
// when the writer is done, after a failure too: the output then holds exactly what was written.
class AxdrWriter {
  public:
    explicit AxdrWriter(ByteBuffer& out) : out_(out) {}
    AxdrWriter(const AxdrWriter&) = delete;
    AxdrWriter& operator=(const AxdrWriter&) = delete;
    ~AxdrWriter() { out_.drop_back(static_cast<size_t>(end_ - at_)); }

    // The failure of the last write that returned false.
    ErrorReport take_error() { return std::move(*error_); }

    bool write(const DlmsData& data) { return std::visit(*this, data.v); }

    bool operator()(const kind::None&) { return tag_only(0x00); }
    bool operator()(const kind::Boolean& v) {
        return number(0x03, static_cast<uint8_t>(v.value ? 0x01 : 0x00));
    }
    bool operator()(const kind::U8& v) { return number(0x11, v.value); }
    bool operator()(const kind::I8& v) { return number(0x0F, std::bit_cast<uint8_t>(v.value)); }
    bool operator()(const kind::Enum& v) { return number(0x16, v.value); }
    bool operator()(const kind::U16& v) { return number(0x12, v.value); }
    bool operator()(const kind::I16& v) { return number(0x10, std::bit_cast<uint16_t>(v.value)); }
    bool operator()(const kind::U32& v) { return number(0x06, v.value); }
    bool operator()(const kind::I32& v) { return number(0x05, std::bit_cast<uint32_t>(v.value)); }
    bool operator()(const kind::F32& v) { return number(0x17, std::bit_cast<uint32_t>(v.value)); }
    bool operator()(const kind::U64& v) { return number(0x15, v.value); }
    bool operator()(const kind::I64& v) { return number(0x14, std::bit_cast<uint64_t>(v.value)); }
    bool operator()(const kind::F64& v) { return number(0x18, std::bit_cast<uint64_t>(v.value)); }
    bool operator()(const kind::String& v) { return counted(0x0A, as_bytes(v.value)); }
    bool operator()(const kind::StringUTF8& v) { return counted(0x0C, as_bytes(v.value)); }
    bool operator()(const kind::OctetString& v) { return counted(0x09, v.value); }
    bool operator()(const kind::RawData& v) { return counted(kRawDataChunkTag, v.value); }
    bool operator()(const kind::BitString& v) {
        if (v.value.size() > kMaxCount) return tag_then_out_of_range(0x04);
        uint8_t* at = room(1 + kMaxWrittenLengthSize + v.value.size());
        *at = 0x04;
        at = put_axdr_length(at + 1, static_cast<uint16_t>(8 * v.value.size()));
        at_ = std::copy(v.value.begin(), v.value.end(), at);
        return true;
    }
    bool operator()(const kind::Date& v) { return sized(0x1A, "Date", kDateSize, v.value); }
    bool operator()(const kind::DateTime& v) {
        return sized(0x19, "DateTime", kDateTimeSize, v.value);
    }
    bool operator()(const kind::Time& v) { return sized(0x1B, "Time", kTimeSize, v.value); }
    bool operator()(const kind::Array& v) { return list(0x01, v.value); }
    bool operator()(const kind::CompactArray& v) { return list(0x13, v.value); }
    bool operator()(const kind::Structure& v) { return list(0x02, v.value); }
    bool operator()(const kind::BinaryCodedDesimal&) {
        return fail(ErrorReport(kBcdNotImplemented));
    }
    bool operator()(const kind::ByRef&) { return fail(ErrorReport(kByRefNotImplemented)); }
    bool operator()(const kind::Unknown& v) { return fail(ErrorReport(v.value)); }

  private:
    // Growing the output costs a resize, so each claim is at least this and at least all that was
    // claimed before: a long encoding takes a few claims, and what they zero stays of the order of
    // what it writes.
    static constexpr size_t kMinClaim = 64;

    static std::span<const uint8_t> as_bytes(const std::string& text) {
        return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
    }

    uint8_t* room(size_t size) {
        if (static_cast<size_t>(end_ - at_) < size) [[unlikely]] {
            claim(size);
        }
        return at_;
    }

    void claim(size_t size) {
        const size_t unfilled = static_cast<size_t>(end_ - at_);
        const size_t wanted = std::max({size - unfilled, claimed_, kMinClaim});
        const std::span<uint8_t> more = out_.grow_back(wanted);
        claimed_ += wanted;
        at_ = more.data() - unfilled;
        end_ = more.data() + more.size();
    }

    bool fail(ErrorReport error) {
        error_.emplace(std::move(error));
        return false;
    }

    bool tag_only(uint8_t tag) {
        uint8_t* at = room(1);
        *at = tag;
        at_ = at + 1;
        return true;
    }

    // What is too long for its length or count fails after its tag is written.
    bool tag_then_out_of_range(uint8_t tag) {
        tag_only(tag);
        return fail(ErrorReport(kOutOfRangeConversion));
    }

    template <typename Wire>
    bool number(uint8_t tag, Wire value) {
        uint8_t* at = room(1 + sizeof(Wire));
        *at = tag;
        store_big_endian(at + 1, value);
        at_ = at + 1 + sizeof(Wire);
        return true;
    }

    // Tag, length, bytes. The length is in the A-XDR form, except for raw data, whose chunk
    // length is one plain byte: its reader takes a 0x81 after a chunk as the start of the next.
    bool counted(uint8_t tag, std::span<const uint8_t> bytes) {
        if (bytes.size() > kMaxCount) return tag_then_out_of_range(tag);
        uint8_t* at = room(1 + kMaxWrittenLengthSize + bytes.size());
        *at++ = tag;
        if (tag == kRawDataChunkTag) {
            *at++ = static_cast<uint8_t>(bytes.size());
        } else {
            at = put_axdr_length(at, static_cast<uint16_t>(bytes.size()));
        }
        at_ = std::copy(bytes.begin(), bytes.end(), at);
        return true;
    }

    // Dates and times carry no length on the wire, so a payload of another size would shift
    // every byte after it for the reader.
    bool sized(uint8_t tag, const char* name, size_t size, const Bytes& bytes) {
        if (bytes.size() != size) {
            return fail(ErrorReport(std::string("Invalid ") + name +
                                    " length [Expected=" + std::to_string(size) +
                                    ", Actual=" + std::to_string(bytes.size()) + "]"));
        }
        uint8_t* at = room(1 + size);
        *at = tag;
        at_ = std::copy(bytes.begin(), bytes.end(), at + 1);
        return true;
    }

    bool list(uint8_t tag, const DlmsDataList& elements) {
        if (depth_ >= kMaxNestingDepth) return fail(nesting_depth_error());
        if (elements.size() > kMaxCount) return tag_then_out_of_range(tag);
        uint8_t* at = room(1 + kMaxWrittenLengthSize);
        *at = tag;
        at_ = put_axdr_length(at + 1, static_cast<uint16_t>(elements.size()));
        ++depth_;
        for (const DlmsData& element : elements) {
            if (!write(element)) return false;
        }
        --depth_;
        return true;
    }

    ByteBuffer& out_;
    uint8_t* at_ = nullptr;
    uint8_t* end_ = nullptr;
    size_t claimed_ = 0;
    unsigned depth_ = 0;
    std::optional<ErrorReport> error_;
};

void append_quoted(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    out += "\\u{";
                    const auto code = static_cast<unsigned char>(c);
                    if (code >= 0x10) out += kHex[code >> 4];
                    out += kHex[code & 0x0F];
                    out += '}';
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

template <typename Float>
void append_float(std::string& out, Float value) {
    char text[64];
    const auto [end, ec] = std::to_chars(std::begin(text), std::end(text), value);
    const std::string_view shortest(text, ec == std::errc() ? static_cast<size_t>(end - text) : 0);
    out += shortest;
    // Keep a whole number recognisable as a float.
    if (shortest.find_first_of(".eEna") == std::string_view::npos) out += ".0";
}

void append_debug(std::string& out, const DlmsData& data);

struct DebugPayload {
    std::string& out;

    void operator()(const kind::None&) {}
    void operator()(const kind::Boolean& v) { out += v.value ? "true" : "false"; }
    void operator()(const kind::F32& v) { append_float(out, v.value); }
    void operator()(const kind::F64& v) { append_float(out, v.value); }
    void operator()(const kind::String& v) { append_quoted(out, v.value); }
    void operator()(const kind::StringUTF8& v) { append_quoted(out, v.value); }
    void operator()(const kind::Unknown& v) { append_quoted(out, v.value); }
    template <int Tag>
    void operator()(const kind::Value<Bytes, Tag>& v) {
        out += '[';
        for (size_t i = 0; i < v.value.size(); ++i) {
            if (i != 0) out += ", ";
            out += std::to_string(v.value[i]);
        }
        out += ']';
    }
    template <int Tag>
    void operator()(const kind::Value<DlmsDataList, Tag>& v) {
        out += '[';
        for (size_t i = 0; i < v.value.size(); ++i) {
            if (i != 0) out += ", ";
            append_debug(out, v.value[i]);
        }
        out += ']';
    }
    template <typename Integer, int Tag>
    requires std::is_integral_v<Integer>
    void operator()(const kind::Value<Integer, Tag>& v) {
        // Widened so that 8-bit values print as numbers, not characters.
        if constexpr (std::is_signed_v<Integer>) {
            out += std::to_string(int64_t{v.value});
        } else {
            out += std::to_string(uint64_t{v.value});
        }
    }
};

void append_debug(std::string& out, const DlmsData& data) {
    out += kKindNames[data.v.index()];
    if (data.is<kind::None>()) return;
    out += '(';
    std::visit(DebugPayload{out}, data.v);
    out += ')';
}

}  // namespace

DlmsDataType data_type_of(const DlmsData& data) {
    return kKindTypes[data.v.index()];
}

ErrorReport nesting_depth_error(SourceLocation location) {
    return ErrorReport(
        "Nesting depth limit exceeded [Max=" + std::to_string(kMaxNestingDepth) + "]", location);
}

std::string to_debug_string(const DlmsData& data) {
    std::string out;
    append_debug(out, data);
    return out;
}

void append_axdr_length(uint16_t length, ByteBuffer& output) {
    uint8_t bytes[kMaxWrittenLengthSize];
    output.append({bytes, static_cast<size_t>(put_axdr_length(bytes, length) - bytes)});
}

Result<uint32_t> read_axdr_length(ByteBuffer& input) {
    AxdrReader reader(input.view());
    uint32_t length = 0;
    const bool read = reader.read_length(length);
    input.advance(reader.consumed());
    if (!read) return reader.take_error();
    return length;
}

Result<DlmsData> decode_dlms_data(ByteBuffer& input) {
    AxdrReader reader(input.view());
    std::optional<DlmsData> value;
    const bool read = reader.read_value(value, 0);
    input.advance(reader.consumed());
    if (!read) return reader.take_error();
    return std::move(*value);
}

Result<void> encode_dlms_data(const DlmsData& data, ByteBuffer& output) {
    AxdrWriter writer(output);
    if (!writer.write(data)) return writer.take_error();
    return ok();
}

}  // namespace meterproto::dlms
