#include "bindings/axdr_plain_describer.hpp"

#include <bit>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>

#include "dlms/axdr_wire.hpp"
#include "dlms/dlms_data.hpp"

namespace meterproto::bindings {

using dlms::DlmsDataType;
using dlms::kDateSize;
using dlms::kDateTimeSize;
using dlms::kRawDataChunkTag;
using dlms::kTimeSize;

namespace {

constexpr uint32_t code_of(DlmsDataType type) {
    return static_cast<uint32_t>(type);
}

// ASCII is well-formed UTF-8. Other text is seldom in meter data (a visible-string is ASCII by
// definition), and the tree path checks it with the one UTF-8 reader of the codec.
bool is_ascii(std::span<const uint8_t> text) {
    uint8_t all = 0;
    for (const uint8_t byte : text) all |= byte;
    return all < 0x80;
}

}  // namespace

// Mirrors the tree path's reader (dlms_data.cpp) for input that decodes without failure. Every
// read is bound-checked; `false` travels up at once and ends the whole description.
class AxdrPlainReader {
  public:
    AxdrPlainReader(AxdrPlainDescriber& owner, std::span<const uint8_t> bytes)
        : owner_(owner), out_(owner.description_), at_(bytes.data()), end_(at_ + bytes.size()) {}

    // `depth` is the number of lists and raw-data wrappers around the value.
    bool value(unsigned depth) {
        if (remaining() < 1) return false;
        const uint8_t tag = *at_++;
        if (is_list_or_raw(tag)) return list_or_raw(tag, depth);
        return scalar(tag);
    }

  private:
    static bool is_list_or_raw(uint8_t tag) {
        return tag == code_of(DlmsDataType::Array) || tag == code_of(DlmsDataType::Structure) ||
               tag == code_of(DlmsDataType::CompactArray) || tag == code_of(DlmsDataType::RawData);
    }

    // The kinds that nest, kept out of scalar(): the reading of a scalar, the most frequent by
    // far, then needs neither the depth nor the registers that the recursion saves.
    bool list_or_raw(uint8_t tag, unsigned depth) {
        switch (static_cast<DlmsDataType>(tag)) {
            case DlmsDataType::Structure:
                return list(code_of(DlmsDataType::Structure), depth);
            case DlmsDataType::RawData:
                return raw_data(depth);
            default:
                // A compact array is read as an array and is one.
                return list(code_of(DlmsDataType::Array), depth);
        }
    }

    bool scalar(uint8_t tag) {
        switch (static_cast<DlmsDataType>(tag)) {
            case DlmsDataType::None:
                out_.add_null(code_of(DlmsDataType::None));
                return true;
            case DlmsDataType::Boolean:
                if (remaining() < 1) return false;
                out_.add_boolean(tag, *at_++ != 0);
                return true;
            case DlmsDataType::BitString: {
                uint32_t bits = 0;
                if (!length(bits)) return false;
                return bytes(tag, (uint64_t{bits} + 7) / 8);
            }
            case DlmsDataType::Int32:
                return number<int32_t, uint32_t>(tag);
            case DlmsDataType::UInt32:
                return number<uint32_t, uint32_t>(tag);
            case DlmsDataType::OctetString: {
                uint32_t size = 0;
                return length(size) && bytes(tag, size);
            }
            case DlmsDataType::String:
            case DlmsDataType::StringUTF8:
                return text();
            case DlmsDataType::Int8:
                return number<int8_t, uint8_t>(tag);
            case DlmsDataType::Int16:
                return number<int16_t, uint16_t>(tag);
            case DlmsDataType::UInt8:
            case DlmsDataType::Enum:
                return number<uint8_t, uint8_t>(tag);
            case DlmsDataType::UInt16:
                return number<uint16_t, uint16_t>(tag);
            case DlmsDataType::Int64:
                return number<int64_t, uint64_t>(tag);
            case DlmsDataType::UInt64:
                return unsigned64();
            case DlmsDataType::Float32:
                return number<float, uint32_t>(tag);
            case DlmsDataType::Float64:
                return number<double, uint64_t>(tag);
            case DlmsDataType::DateTime:
                return bytes(tag, kDateTimeSize);
            case DlmsDataType::Date:
                return bytes(tag, kDateSize);
            case DlmsDataType::Time:
                return bytes(tag, kTimeSize);
            default:
                // BCD, by-reference, and the tags of no kind.
                return false;
        }
    }

    size_t remaining() const { return static_cast<size_t>(end_ - at_); }

    bool length(uint32_t& out) { return dlms::take_axdr_length(at_, end_, out) == 0; }

    template <typename Wire>
    bool big_endian(Wire& out) {
        if (remaining() < sizeof(Wire)) return false;
        out = dlms::load_big_endian<Wire>(at_);
        at_ += sizeof(Wire);
        return true;
    }

    template <typename Native, typename Wire>
    bool number(uint8_t tag) {
        Wire raw = 0;
        if (!big_endian(raw)) return false;
        const Native value = std::bit_cast<Native>(raw);
        if constexpr (std::is_floating_point_v<Native>) {
            out_.add_double(tag, value);
        } else if constexpr (sizeof(Native) < 4 || std::is_same_v<Native, int32_t>) {
            out_.add_integer(tag, value);
        } else if (std::in_range<int32_t>(value)) {
            out_.add_integer(tag, static_cast<int32_t>(value));
        } else {
            out_.add_double(tag, static_cast<double>(value));
        }
        return true;
    }

    // A JavaScript number carries the nearest double of a signed 64-bit value; beyond that the
    // plain-object form refuses the value, which the tree path reports.
    bool unsigned64() {
        uint64_t raw = 0;
        if (!big_endian(raw)) return false;
        if (raw > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
        out_.add_number(code_of(DlmsDataType::UInt64), static_cast<double>(raw));
        return true;
    }

    bool bytes(uint8_t tag, uint64_t size) {
        if (remaining() < size) return false;
        out_.add_bytes(tag, {at_, static_cast<size_t>(size)});
        at_ += size;
        return true;
    }

    // Both string tags give String.
    bool text() {
        uint32_t size = 0;
        if (!length(size) || remaining() < size) return false;
        const std::span<const uint8_t> text(at_, size);
        if (!is_ascii(text)) return false;
        at_ += size;
        out_.add_text(code_of(DlmsDataType::String),
                      std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
        return true;
    }

    bool list(uint32_t type, unsigned depth) {
        if (depth >= dlms::kMaxNestingDepth) return false;
        uint32_t count = 0;
        if (!length(count)) return false;
        // Each element takes a byte at least: a count beyond the input fails below, before the
        // builder could be asked for so long a list.
        out_.add_list(type, count);
        for (uint32_t i = 0; i < count; ++i) {
            if (!value(depth + 1)) return false;
        }
        return true;
    }

    // Chunks of one length byte and content, chained by 0x81 while more follow; the joined
    // content carries one value of its own, and what is left of it after that value is ignored.
    bool raw_data(unsigned depth) {
        if (depth >= dlms::kMaxNestingDepth) return false;
        Bytes joined;
        while (true) {
            if (remaining() < 1) return false;
            const size_t size = *at_++;
            if (remaining() < size) return false;
            joined.insert(joined.end(), at_, at_ + size);
            at_ += size;
            if (remaining() == 0 || *at_ != kRawDataChunkTag) break;
            ++at_;
        }
        const Bytes& content = owner_.raw_contents_.emplace_back(std::move(joined));
        return AxdrPlainReader(owner_, content).value(depth + 1);
    }

    AxdrPlainDescriber& owner_;
    PlainObjectDescription& out_;
    const uint8_t* at_;
    const uint8_t* end_;
};

bool AxdrPlainDescriber::describe(std::span<const uint8_t> input) {
    description_.reserve_for(input.size());
    return AxdrPlainReader(*this, input).value(0);
}

}  // namespace meterproto::bindings
