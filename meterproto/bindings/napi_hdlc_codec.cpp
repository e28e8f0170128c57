// The JavaScript class HdlcCodec: a receive buffer that takes frames off its front, an encoder,
// and the builders of the frames a client sends. It keeps no link state: the script tracks the
// sequence numbers and passes them in.
#include <optional>
#include <utility>

#include "bindings/codec_buffers.hpp"
#include "bindings/napi/framework.hpp"
#include "bindings/napi_hdlc.hpp"
#include "hdlc/lib.hpp"

namespace meterproto::bindings {

// The receive buffer holds bytes that decode has not yet taken, so its contents carry over from
// call to call. The static frame builders use neither buffer.
struct NapiHdlcCodec {
    CodecBuffers buffers;
};

}  // namespace meterproto::bindings

METERPROTO_NAPI_CLASS(meterproto::bindings::NapiHdlcCodec, "HdlcCodec");

namespace meterproto::bindings {

namespace {

NapiHdlcCodec make_codec() {
    return NapiHdlcCodec{make_codec_buffers()};
}

// Adds the bytes behind those still waiting, so a frame may arrive in several pieces. Nothing is
// decoded here: after each append a script calls decode until it returns null, since one piece may
// complete several frames.
void append_buffer(NapiHdlcCodec& self, const napi::BufferView& data) {
    self.buffers.receive_buffer.append(data.bytes());
}

// Drops a partly received frame, for instance before a new connection, where old bytes would
// otherwise stand in front of the new ones. The encode buffer is left alone.
void clear_buffer(NapiHdlcCodec& self) {
    self.buffers.receive_buffer.clear();
}

// At most one frame per call; null while no whole frame is buffered.
Result<std::optional<NapiHdlcFrame>> decode(NapiHdlcCodec& self) {
    Result<std::optional<hdlc::HdlcFrame>> frame =
        hdlc::decode_hdlc_frame(self.buffers.receive_buffer);
    // Three outcomes are kept apart: an error, no whole frame yet, and a frame.
    if (!frame) return std::move(frame).error();
    if (!frame->has_value()) return std::optional<NapiHdlcFrame>();
    // The first star opens the result and the second the optional. Moving the frame avoids a copy
    // of its information bytes.
    return std::optional<NapiHdlcFrame>(NapiHdlcFrame{std::move(**frame)});
}

// Needs an instance only for the encode buffer, which is lent to the core for the work; waiting
// received bytes are untouched.
Result<Bytes> encode(NapiHdlcCodec& self, const NapiHdlcFrame& frame) {
    return hdlc::encode_hdlc_frame(frame.frame, self.buffers.encode_buffer);
}

// Wraps a built frame for JavaScript or passes the core's error on; the builders that can fail
// share it.
Result<NapiHdlcFrame> as_native(Result<hdlc::HdlcFrame> frame) {
    if (!frame) return std::move(frame).error();
    return NapiHdlcFrame{std::move(frame).value()};
}

// Only builds the frame: the script still has to pass it to encode. Both sequence numbers are u8,
// so swapping them compiles without complaint; the send sequence comes first.
Result<NapiHdlcFrame> information(const NapiHdlcAddress& destination, const NapiHdlcAddress& source,
                                  const napi::BufferView& data, uint8_t send_sequence,
                                  uint8_t receive_sequence) {
    return as_native(hdlc::build_information_frame(destination.address, source.address,
                                                   data.bytes(), send_sequence, receive_sequence));
}

// In HDLC the receive sequence names the next frame expected and so acknowledges those before it.
// After frame 3 it is 4, and after frame 7 it is 0, as the numbers count modulo 8.
Result<NapiHdlcFrame> receiver_ready(const NapiHdlcAddress& destination,
                                     const NapiHdlcAddress& source, uint8_t receive_sequence) {
    return as_native(
        hdlc::build_receiver_ready_frame(destination.address, source.address, receive_sequence));
}

// Acknowledges in the same way but tells the peer to hold back further information frames.
Result<NapiHdlcFrame> receiver_not_ready(const NapiHdlcAddress& destination,
                                         const NapiHdlcAddress& source, uint8_t receive_sequence) {
    return as_native(hdlc::build_receiver_not_ready_frame(destination.address, source.address,
                                                          receive_sequence));
}

// Takes no sequence number and returns no error. In HDLC this frame sets up the link and both
// sides restart their counts at 0, so the script must reset its own numbers too.
NapiHdlcFrame snrm(const NapiHdlcAddress& destination, const NapiHdlcAddress& source) {
    return NapiHdlcFrame{hdlc::build_snrm_frame(destination.address, source.address)};
}

NapiHdlcFrame disconnect(const NapiHdlcAddress& destination, const NapiHdlcAddress& source) {
    return NapiHdlcFrame{hdlc::build_disconnect_frame(destination.address, source.address)};
}

const napi::Registration kHdlcCodecClass{
    10, napi::class_record<NapiHdlcCodec>({
            napi::instance_method<&append_buffer>("appendBuffer"),
            napi::instance_method<&clear_buffer>("clearBuffer"),
            napi::constructor<&make_codec>(),
            napi::instance_method<&decode>("decode"),
            napi::static_method<&disconnect>("disconnect"),
            napi::instance_method<&encode>("encode"),
            napi::static_method<&information>("information"),
            napi::static_method<&receiver_not_ready>("receiverNotReady"),
            napi::static_method<&receiver_ready>("receiverReady"),
            napi::static_method<&snrm>("snrm"),
        })};

}  // namespace

}  // namespace meterproto::bindings
