// The two exported functions that compute a meter's HDLC server address.
#include <string>

#include "bindings/napi/framework.hpp"
#include "dlms/utils.hpp"

namespace meterproto::bindings {

namespace {

uint32_t napi_get_server_address(uint32_t logical, uint32_t physical) {
    return dlms::get_server_address(logical, physical);
}

// An empty formula selects the default one.
Result<uint32_t> napi_get_server_address_from_serial_number(uint32_t serial_number,
                                                            uint32_t logical, std::string formula) {
    return dlms::get_server_address_from_serial_number(serial_number, logical, formula);
}

const napi::Registration kGetServerAddressFromSerialNumber{
    22, napi::exported_function<&napi_get_server_address_from_serial_number,
                                "getServerAddressFromSerialNumber",
                                "napi_get_server_address_from_serial_number">()};
const napi::Registration kGetServerAddress{
    23, napi::exported_function<&napi_get_server_address, "getServerAddress",
                                "napi_get_server_address">()};

}  // namespace

}  // namespace meterproto::bindings
