#include "dlms/dlms_data.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <optional>
#include <span>

namespace meterproto::dlms {

namespace {

constexpr uint8_t kRawDataChunkTag = 0x81;
constexpr size_t kDateSize = 5;
constexpr size_t kDateTimeSize = 12;
constexpr size_t kTimeSize = 4;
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

// Reads values from a span, bound-checked before every read. An array goes on after a failed
// element only when that element's bytes are known and consumed (a BCD's one byte, a string that
// is not UTF-8); after any other failure, where the next element would start is unknown, and the
// array fails with the element's error. A short input and an excess of nesting are fatal: they
// end the whole decode, also from inside raw data.
class AxdrReader {
  public:
    explicit AxdrReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t consumed() const { return pos_; }

    Result<uint32_t> read_length() {
        if (remaining() < 1) return short_input(1);
        const uint8_t first = bytes_[pos_];
        const size_t extra = axdr_length_bytes_after(first);
        if (extra == 0) {
            ++pos_;
            return uint32_t{first};
        }
        if (remaining() < 1 + extra) return short_input(1 + extra);
        ++pos_;
        uint32_t length = 0;
        for (size_t i = 0; i < extra; ++i) length = (length << 8) | bytes_[pos_++];
        return length;
    }

    // `depth` is the number of lists and raw-data wrappers around the value.
    Result<DlmsData> read_value(unsigned depth) {
        resumable_ = false;
        if (remaining() < 1) return short_input(1);
        Result<DlmsDataType> type = data_type_from_u8(bytes_[pos_++]);
        if (!type) return std::move(type).error();
        switch (*type) {
            case DlmsDataType::None:
                return DlmsData{};
            case DlmsDataType::Array:
            case DlmsDataType::CompactArray:
                return read_array(depth);
            case DlmsDataType::Structure:
                return read_structure(depth);
            case DlmsDataType::Boolean: {
                if (remaining() < 1) return short_input(1);
                return DlmsData{kind::Boolean{bytes_[pos_++] != 0}};
            }
            case DlmsDataType::BitString:
                return read_bit_string();
            case DlmsDataType::Int32:
                return read_fixed<kind::I32, uint32_t>();
            case DlmsDataType::UInt32:
                return read_fixed<kind::U32, uint32_t>();
            case DlmsDataType::OctetString:
                return read_counted<kind::OctetString>();
            case DlmsDataType::String:
            case DlmsDataType::StringUTF8:
                return read_string();
            case DlmsDataType::BinaryCodedDesimal:
                return read_bcd();
            case DlmsDataType::Int8:
                return read_fixed<kind::I8, uint8_t>();
            case DlmsDataType::Int16:
                return read_fixed<kind::I16, uint16_t>();
            case DlmsDataType::UInt8:
                return read_fixed<kind::U8, uint8_t>();
            case DlmsDataType::UInt16:
                return read_fixed<kind::U16, uint16_t>();
            case DlmsDataType::Int64:
                return read_fixed<kind::I64, uint64_t>();
            case DlmsDataType::UInt64:
                return read_fixed<kind::U64, uint64_t>();
            case DlmsDataType::Enum:
                return read_fixed<kind::Enum, uint8_t>();
            case DlmsDataType::Float32:
                return read_fixed<kind::F32, uint32_t>();
            case DlmsDataType::Float64:
                return read_fixed<kind::F64, uint64_t>();
            case DlmsDataType::DateTime:
                return read_sized<kind::DateTime>(kDateTimeSize);
            case DlmsDataType::Date:
                return read_sized<kind::Date>(kDateSize);
            case DlmsDataType::Time:
                return read_sized<kind::Time>(kTimeSize);
            case DlmsDataType::ByRef:
                return ErrorReport(kByRefNotImplemented);
            case DlmsDataType::RawData:
                return read_raw_data(depth);
            case DlmsDataType::Unknown:
                break;
        }
        return ErrorReport("Unknown Data Type code : " +
                           std::to_string(static_cast<unsigned>(*type)));
    }

  private:
    size_t remaining() const { return bytes_.size() - pos_; }

    ErrorReport short_input(uint64_t needed, SourceLocation location = SourceLocation::current()) {
        fatal_ = true;
        return ErrorReport("Unexpected end of A-XDR data [Needed=" + std::to_string(needed) +
                               ", Available=" + std::to_string(remaining()) + "]",
                           location);
    }

    Result<void> enter_list(unsigned depth) {
        if (depth < kMaxNestingDepth) return ok();
        fatal_ = true;
        return nesting_depth_error();
    }

    template <typename Kind, typename Wire>
    Result<DlmsData> read_fixed() {
        if (remaining() < sizeof(Wire)) return short_input(sizeof(Wire));
        Wire raw = 0;
        for (size_t i = 0; i < sizeof(Wire); ++i) {
            raw = static_cast<Wire>((uint64_t{raw} << 8) | bytes_[pos_++]);
        }
        return DlmsData{Kind{std::bit_cast<decltype(Kind::value)>(raw)}};
    }

    Result<Bytes> take(uint64_t size) {
        if (remaining() < size) return short_input(size);
        const auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(pos_);
        Bytes out(first, first + static_cast<std::ptrdiff_t>(size));
        pos_ += static_cast<size_t>(size);
        return out;
    }

    template <typename Kind>
    Result<DlmsData> read_sized(uint64_t size) {
        Result<Bytes> bytes = take(size);
        if (!bytes) return std::move(bytes).error();
        return DlmsData{Kind{std::move(*bytes)}};
    }

    // An A-XDR length, then the bytes.
    template <typename Kind>
    Result<DlmsData> read_counted() {
        Result<uint32_t> length = read_length();
        if (!length) return std::move(length).error();
        return read_sized<Kind>(*length);
    }

    Result<DlmsData> read_string() {
        Result<uint32_t> read = read_length();
        if (!read) return std::move(read).error();
        const size_t length = *read;
        if (remaining() < length) return short_input(length);
        const std::span<const uint8_t> text = bytes_.subspan(pos_, length);
        pos_ += length;
        if (std::optional<std::string> error = utf8_error(text)) {
            resumable_ = true;
            return ErrorReport(*error);
        }
        return DlmsData{kind::String{std::string(text.begin(), text.end())}};
    }

    // Not decoded, but its one byte on the wire is skipped so that an array can go on after it.
    Result<DlmsData> read_bcd() {
        if (remaining() >= 1) {
            ++pos_;
            resumable_ = true;
        }
        return ErrorReport(kBcdNotImplemented);
    }

    Result<DlmsData> read_bit_string() {
        Result<uint32_t> bits = read_length();
        if (!bits) return std::move(bits).error();
        return read_sized<kind::BitString>((uint64_t{*bits} + 7) / 8);
    }

    Result<DlmsData> read_array(unsigned depth) {
        if (Result<void> entered = enter_list(depth); !entered) return std::move(entered).error();
        Result<uint32_t> count = read_length();
        if (!count) return std::move(count).error();
        DlmsDataList elements;
        // Every element takes at least one byte: a count beyond that ends as a short input.
        elements.reserve(std::min<size_t>(*count, remaining()));
        for (uint32_t i = 0; i < *count; ++i) {
            Result<DlmsData> element = read_value(depth + 1);
            if (element) {
                elements.push_back(std::move(*element));
            } else if (resumable_) {
                elements.push_back(DlmsData{kind::Unknown{kUnableToCast}});
            } else {
                return std::move(element).error();
            }
        }
        return DlmsData{kind::Array{std::move(elements)}};
    }

    Result<DlmsData> read_structure(unsigned depth) {
        if (Result<void> entered = enter_list(depth); !entered) return std::move(entered).error();
        Result<uint32_t> count = read_length();
        if (!count) return std::move(count).error();
        DlmsDataList elements;
        elements.reserve(std::min<size_t>(*count, remaining()));
        for (uint32_t i = 0; i < *count; ++i) {
            Result<DlmsData> element = read_value(depth + 1);
            if (!element) {
                // The elements after the failed one are not read: the structure's end is unknown.
                resumable_ = false;
                return std::move(element).error();
            }
            elements.push_back(std::move(*element));
        }
        return DlmsData{kind::Structure{std::move(elements)}};
    }

    // Chunks of one length byte and content, chained by 0x81 while more follow; the joined
    // content carries one value of its own.
    Result<DlmsData> read_raw_data(unsigned depth) {
        if (Result<void> entered = enter_list(depth); !entered) return std::move(entered).error();
        Bytes joined;
        while (true) {
            if (remaining() < 1) return short_input(1);
            const size_t length = bytes_[pos_++];
            if (remaining() < length) return short_input(length);
            const std::span<const uint8_t> chunk = bytes_.subspan(pos_, length);
            joined.insert(joined.end(), chunk.begin(), chunk.end());
            pos_ += length;
            if (remaining() == 0 || bytes_[pos_] != kRawDataChunkTag) break;
            ++pos_;
        }
        AxdrReader inner(joined);
        Result<DlmsData> value = inner.read_value(depth + 1);
        // Every chunk is consumed, so only a fatal failure of the value inside stops an array.
        fatal_ = fatal_ || inner.fatal_;
        resumable_ = !value && !inner.fatal_;
        return value;
    }

    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    bool fatal_ = false;
    // Whether the value that failed last left its whole extent consumed.
    bool resumable_ = false;
};

class AxdrWriter {
  public:
    AxdrWriter(ByteBuffer& out, unsigned depth) : out_(out), depth_(depth) {}

    Result<void> operator()(const kind::None&) {
        out_.push_back(0x00);
        return ok();
    }
    Result<void> operator()(const kind::Boolean& v) {
        out_.push_back(0x03);
        out_.push_back(v.value ? 0x01 : 0x00);
        return ok();
    }
    Result<void> operator()(const kind::U8& v) { return byte(0x11, v.value); }
    Result<void> operator()(const kind::I8& v) {
        return byte(0x0F, std::bit_cast<uint8_t>(v.value));
    }
    Result<void> operator()(const kind::Enum& v) { return byte(0x16, v.value); }
    Result<void> operator()(const kind::U16& v) { return u16(0x12, v.value); }
    Result<void> operator()(const kind::I16& v) {
        return u16(0x10, std::bit_cast<uint16_t>(v.value));
    }
    Result<void> operator()(const kind::U32& v) { return u32(0x06, v.value); }
    Result<void> operator()(const kind::I32& v) {
        return u32(0x05, std::bit_cast<uint32_t>(v.value));
    }
    Result<void> operator()(const kind::F32& v) {
        return u32(0x17, std::bit_cast<uint32_t>(v.value));
    }
    Result<void> operator()(const kind::U64& v) { return u64(0x15, v.value); }
    Result<void> operator()(const kind::I64& v) {
        return u64(0x14, std::bit_cast<uint64_t>(v.value));
    }
    Result<void> operator()(const kind::F64& v) {
        return u64(0x18, std::bit_cast<uint64_t>(v.value));
    }
    Result<void> operator()(const kind::String& v) { return counted(0x0A, as_bytes(v.value)); }
    Result<void> operator()(const kind::StringUTF8& v) { return counted(0x0C, as_bytes(v.value)); }
    Result<void> operator()(const kind::OctetString& v) { return counted(0x09, v.value); }
    Result<void> operator()(const kind::RawData& v) { return counted(0x81, v.value); }
    Result<void> operator()(const kind::BitString& v) {
        out_.push_back(0x04);
        if (v.value.size() > kMaxCount) return ErrorReport(kOutOfRangeConversion);
        append_axdr_length(static_cast<uint16_t>(8 * v.value.size()), out_);
        out_.append(v.value);
        return ok();
    }
    Result<void> operator()(const kind::Date& v) { return sized(0x1A, "Date", kDateSize, v.value); }
    Result<void> operator()(const kind::DateTime& v) {
        return sized(0x19, "DateTime", kDateTimeSize, v.value);
    }
    Result<void> operator()(const kind::Time& v) { return sized(0x1B, "Time", kTimeSize, v.value); }
    Result<void> operator()(const kind::Array& v) { return list(0x01, v.value); }
    Result<void> operator()(const kind::CompactArray& v) { return list(0x13, v.value); }
    Result<void> operator()(const kind::Structure& v) { return list(0x02, v.value); }
    Result<void> operator()(const kind::BinaryCodedDesimal&) {
        return ErrorReport(kBcdNotImplemented);
    }
    Result<void> operator()(const kind::ByRef&) { return ErrorReport(kByRefNotImplemented); }
    Result<void> operator()(const kind::Unknown& v) { return ErrorReport(v.value); }

  private:
    static std::span<const uint8_t> as_bytes(const std::string& text) {
        return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
    }

    Result<void> byte(uint8_t tag, uint8_t value) {
        out_.push_back(tag);
        out_.push_back(value);
        return ok();
    }
    Result<void> u16(uint8_t tag, uint16_t value) {
        out_.push_back(tag);
        out_.append_u16_be(value);
        return ok();
    }
    Result<void> u32(uint8_t tag, uint32_t value) {
        out_.push_back(tag);
        out_.append_u32_be(value);
        return ok();
    }
    Result<void> u64(uint8_t tag, uint64_t value) {
        out_.push_back(tag);
        out_.append_u64_be(value);
        return ok();
    }

    // Tag, length, bytes. The length is in the A-XDR form, except for raw data, whose chunk
    // length is one plain byte: its reader takes a 0x81 after a chunk as the start of the next.
    Result<void> counted(uint8_t tag, std::span<const uint8_t> bytes) {
        out_.push_back(tag);
        if (bytes.size() > kMaxCount) return ErrorReport(kOutOfRangeConversion);
        if (tag == kRawDataChunkTag) {
            out_.push_back(static_cast<uint8_t>(bytes.size()));
        } else {
            append_axdr_length(static_cast<uint16_t>(bytes.size()), out_);
        }
        out_.append(bytes);
        return ok();
    }

    // Dates and times carry no length on the wire, so a payload of another size would shift
    // every byte after it for the reader.
    Result<void> sized(uint8_t tag, const char* name, size_t size, const Bytes& bytes) {
        if (bytes.size() != size) {
            return ErrorReport(std::string("Invalid ") + name +
                               " length [Expected=" + std::to_string(size) +
                               ", Actual=" + std::to_string(bytes.size()) + "]");
        }
        out_.push_back(tag);
        out_.append(bytes);
        return ok();
    }

    Result<void> list(uint8_t tag, const DlmsDataList& elements) {
        if (depth_ >= kMaxNestingDepth) return nesting_depth_error();
        out_.push_back(tag);
        if (elements.size() > kMaxCount) return ErrorReport(kOutOfRangeConversion);
        append_axdr_length(static_cast<uint16_t>(elements.size()), out_);
        AxdrWriter inner(out_, depth_ + 1);
        for (const DlmsData& element : elements) {
            if (Result<void> written = std::visit(inner, element.v); !written) return written;
        }
        return ok();
    }

    ByteBuffer& out_;
    unsigned depth_;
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
    if (length < 0x80) {
        output.push_back(static_cast<uint8_t>(length));
    } else if (length <= 0xFF) {
        output.push_back(0x81);
        output.push_back(static_cast<uint8_t>(length));
    } else {
        output.push_back(0x82);
        output.append_u16_be(length);
    }
}

Result<uint32_t> read_axdr_length(ByteBuffer& input) {
    AxdrReader reader(input.view());
    Result<uint32_t> length = reader.read_length();
    input.advance(reader.consumed());
    return length;
}

Result<DlmsData> decode_dlms_data(ByteBuffer& input) {
    AxdrReader reader(input.view());
    Result<DlmsData> value = reader.read_value(0);
    input.advance(reader.consumed());
    return value;
}

Result<void> encode_dlms_data(const DlmsData& data, ByteBuffer& output) {
    return std::visit(AxdrWriter(output, 0), data.v);
}

}  // namespace meterproto::dlms
