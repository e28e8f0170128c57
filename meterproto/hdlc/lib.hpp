// The HDLC frame codec: addresses, frame kinds, control byte, check sequences, decoder, encoder.
#pragma once

#include "hdlc/address.hpp"
#include "hdlc/check_sequence.hpp"
#include "hdlc/decoder.hpp"
#include "hdlc/encoder.hpp"
#include "hdlc/frame.hpp"
