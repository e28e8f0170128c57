// Arbitrary bytes as a received information field, whole and split over two calls. Every call
// must leave the receive buffer empty and give the same outcome for the same bytes; what a
// success keeps must be bytes that the APDU carried.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "dlms/aare.hpp"
#include "dlms/response_decoder.hpp"
#include "fuzz_checks.hpp"

namespace {

using meterproto::ByteBuffer;
using meterproto::Bytes;
using meterproto::Result;
using namespace meterproto::dlms;
using meterproto::fuzzing::check_bit_count;
using meterproto::fuzzing::require;

bool ends_with(std::span<const uint8_t> input, const Bytes& tail) {
    return tail.size() <= input.size() &&
           std::equal(tail.begin(), tail.end(), input.end() - static_cast<ptrdiff_t>(tail.size()));
}

bool carries(std::span<const uint8_t> input, const Bytes& part) {
    return std::search(input.begin(), input.end(), part.begin(), part.end()) != input.end();
}

void check_success(std::span<const uint8_t> input, const CosemPdu& pdu) {
    if (const auto* response = pdu.get_if<pdu::GetResponse>()) {
        require(ends_with(input, response->payload.data));
    } else if (const auto* read = pdu.get_if<pdu::ReadResponse>()) {
        // The first item's data, of a data item or a data block result, runs to the end.
        require(ends_with(input, read->payload.data));
    } else if (const auto* block = pdu.get_if<pdu::GetResponseWithDataBlock>()) {
        // The declared raw-data length ends the block: its bytes come from the input as they are.
        require(carries(input, block->payload.raw_data));
    } else if (const auto* aare = pdu.get_if<pdu::Aare>()) {
        check_bit_count(aare->payload.responder_acse_requirements);
        check_bit_count(aare->payload.responding_authentication_value);
        // The AARE branch hands the whole element to the AARE decoder, which stops at its end.
        Result<AareParameters> direct = decode_aare(input.subspan(3));
        require(direct.has_value() && *direct == aare->payload);
    } else {
        require(false);  // requests never come out of the response decoder
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    ByteBuffer receive;

    Result<CosemPdu> first = decode_cosem_response(receive, input);
    require(receive.empty());
    Result<CosemPdu> again = decode_cosem_response(receive, input);
    require(receive.empty());
    require(first.has_value() == again.has_value());
    if (first.has_value()) {
        require(*first == *again);
        check_success(input, *first);
    } else {
        require(first.error().message() == again.error().message());
    }

    // Split in two calls: the halves are never joined, and nothing is left behind.
    const size_t split = size == 0 ? 0 : data[0] % (size + 1);
    (void)decode_cosem_response(receive, input.first(split));
    require(receive.empty());
    (void)decode_cosem_response(receive, input.subspan(split));
    require(receive.empty());
    return 0;
}
