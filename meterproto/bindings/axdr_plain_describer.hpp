// A-XDR straight to the description of its plain objects, without a DlmsData tree in between:
// the common path of CosemCodec.decodeData. It takes only what it can give exactly as the tree
// path (decode_dlms_data, then the plain-object conversion) gives it; for everything else it
// declines, and the tree path decides, so that every failure, every array element replaced by
// Unknown and every error code comes from one place.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bindings/plain_object_builder.hpp"
#include "core/byte_buffer.hpp"

namespace meterproto::bindings {

class AxdrPlainDescriber {
  public:
    // Describes the first value of `input` (bytes after it are ignored), or returns false for
    // input that the tree path must take: any decoding failure (short input, an unknown tag, a
    // BCD or by-reference value, nesting beyond the limit), text that is not ASCII (the tree path
    // checks UTF-8) and a UInt64 of 2^63 or more. Texts of the description point into `input`,
    // which must outlive it.
    bool describe(std::span<const uint8_t> input);

    const PlainObjectDescription& description() const { return description_; }

  private:
    PlainObjectDescription description_;
    // The joined chunks of raw data, which texts of the description may point into.
    std::vector<Bytes> raw_contents_;

    friend class AxdrPlainReader;
};

}  // namespace meterproto::bindings
