// The two buffers that every HdlcCodec and CosemCodec owns, made empty by the one constructor the
// two classes share.
#pragma once

#include "core/byte_buffer.hpp"

namespace meterproto::bindings {

struct CodecBuffers {
    // Filled by one encode call and emptied again before it returns.
    ByteBuffer encode_buffer;
    // Received bytes not yet consumed by decode.
    ByteBuffer receive_buffer;
};

// The shared constructor body: both buffers empty.
inline CodecBuffers make_codec_buffers() {
    return {};
}

}  // namespace meterproto::bindings
