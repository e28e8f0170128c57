'use strict';
// A DLMS/COSEM electricity meter on a TCP port, speaking HDLC frame format type 3 on the stream
// the way meters and serial-to-TCP converters do. Every byte it sends is built here, with no help
// from the meterproto add-on, so a client that talks to it checks its codec against an
// independent encoder.
//
//   node examples/meter-simulator.js [--port 4059] [--password 12345678]
//                                    [--referencing ln|sn|both]
//                                    [--server-logical 1] [--server-physical 17]
//
// What it answers, the way meters in the field do:
// - SNRM and DISC with UA carrying the HDLC parameter negotiation field (DM to DISC when no link
//   is up); RR with the next segment of a long answer, or with RR when nothing is pending.
// - What it cannot take with a frame reject without information field (no HCS): an unknown
//   control byte, an I-frame with a wrong N(R) or longer than the information length it offered,
//   and an AARQ for a referencing it does not speak.
// - AARQ with AARE: logical-name or short-name referencing (or both), no authentication or
//   low-level security with the configured password; a wrong password is refused with the result
//   rejected-permanent and the diagnostic authentication-failure.
// - GET-Request normal with GET-Response normal, or with data blocks that GET-Request next
//   fetches one by one (logical-name associations).
// - ReadRequest with ReadResponse (short-name associations).
// - RLRQ, which standard clients send before DISC, with RLRE (reason normal): the association
//   ends, the link stays up.
// - The association's object list in both referencings: class 15 at 0.0.40.0.0.255, and
//   class 12 at base name 0xFA00.
// Frames that fail their checks are logged and dropped; the connection stays open.

const net = require('node:net');
const crypto = require('node:crypto');

const DEFAULT_PASSWORD = '12345678';
const REFERENCINGS = ['ln', 'sn', 'both'];
// 148 bytes: long enough that its A-XDR length takes the two-byte form 81 LL.
const DEFAULT_NAMEPLATE =
    'Simulated three-phase four-wire meter, 3x230/400 V, 5(100) A, class B, 50 Hz; ' +
    'HDLC on TCP; logical and short names; installed at bay 7, feeder F-12.';

// ---------------------------------------------------------------------------------------------
// HDLC frame format type 3

const FLAG = 0x7e;
const FORMAT_TYPE_3 = 0xa000;
const SEGMENTATION_BIT = 0x0800;
const MAX_FRAME_LENGTH = 0x07ff;
// Without negotiation both sides may send information fields of 128 bytes at most.
const DEFAULT_MAX_INFO_LENGTH = 128;

// CRC-16/X-25 (HDLC FCS-16): reflected polynomial 0x8408, initial value 0xFFFF, complemented.
const FCS_TABLE = (() => {
    const table = new Uint16Array(256);
    for (let byte = 0; byte < 256; byte++) {
        let value = byte;
        for (let bit = 0; bit < 8; bit++) value = value & 1 ? (value >>> 1) ^ 0x8408 : value >>> 1;
        table[byte] = value;
    }
    return table;
})();

function fcs16(bytes, start = 0, end = bytes.length) {
    let crc = 0xffff;
    for (let i = start; i < end; i++) crc = (crc >>> 8) ^ FCS_TABLE[(crc ^ bytes[i]) & 0xff];
    return ~crc & 0xffff;
}

// An address travels as 1, 2 or 4 bytes, 7 bits each in bits 7..1; bit 0 marks the last byte.
// A server address splits into an upper (logical device) and a lower (physical device) part.
function decodeAddress(bytes, offset, end) {
    for (let size = 1; size <= 4 && offset + size <= end; size++) {
        if ((bytes[offset + size - 1] & 1) === 0) continue;
        if (size === 3) return null;
        const groups = [];
        for (let i = 0; i < size; i++) groups.push(bytes[offset + i] >> 1);
        const address = {bytes: Buffer.from(bytes.subarray(offset, offset + size))};
        if (size === 1) {
            address.upper = groups[0];
            address.lower = null;
        } else if (size === 2) {
            address.upper = groups[0];
            address.lower = groups[1];
        } else {
            address.upper = (groups[0] << 7) | groups[1];
            address.lower = (groups[2] << 7) | groups[3];
        }
        return address;
    }
    return null;
}

// Wire form of a server address {upper, lower}: two bytes when both parts fit 7 bits, else four.
function encodeServerAddress(upper, lower) {
    if (upper < 0x80 && lower < 0x80) return Buffer.from([upper << 1, (lower << 1) | 1]);
    return Buffer.from([
        ((upper >> 7) & 0x7f) << 1,
        (upper & 0x7f) << 1,
        ((lower >> 7) & 0x7f) << 1,
        ((lower & 0x7f) << 1) | 1,
    ]);
}

const Control = {
    I: 'I',
    RR: 'RR',
    RNR: 'RNR',
    SNRM: 'SNRM',
    DISC: 'DISC',
    UA: 'UA',
    DM: 'DM',
    FRMR: 'FRMR',
    UI: 'UI',
};

function classifyControl(control) {
    const pf = (control >> 4) & 1;
    if ((control & 1) === 0) {
        return {kind: Control.I, pf, nr: control >> 5, ns: (control >> 1) & 7};
    }
    if ((control & 0x0f) === 0x01) return {kind: Control.RR, pf, nr: control >> 5};
    if ((control & 0x0f) === 0x05) return {kind: Control.RNR, pf, nr: control >> 5};
    const unnumbered = {
        0x83: Control.SNRM,
        0x43: Control.DISC,
        0x63: Control.UA,
        0x0f: Control.DM,
        0x87: Control.FRMR,
        0x03: Control.UI,
    }[control & 0xef];
    return unnumbered ? {kind: unnumbered, pf} : {kind: null, pf};
}

const controlByte = {
    information: (ns, nr) => (nr << 5) | 0x10 | (ns << 1),
    receiveReady: (nr) => (nr << 5) | 0x11,
    unnumberedAck: 0x73,
    disconnectedMode: 0x1f,
    frameReject: 0x97,
};

// One frame: flag, format field, destination, source, control, [HCS, information], FCS, flag.
// `information` null gives a frame without information field (and without HCS).
function encodeFrame({destination, source, control, information = null, segmented = false}) {
    const headerLength = 2 + destination.length + source.length + 1;
    const infoLength = information === null ? 0 : 2 + information.length;
    const length = headerLength + infoLength + 2;
    if (length > MAX_FRAME_LENGTH) throw new RangeError(`HDLC frame too long (${length} bytes)`);
    const frame = Buffer.alloc(length + 2);
    frame[0] = FLAG;
    frame.writeUInt16BE(FORMAT_TYPE_3 | (segmented ? SEGMENTATION_BIT : 0) | length, 1);
    destination.copy(frame, 3);
    source.copy(frame, 3 + destination.length);
    frame[headerLength] = control;
    if (information !== null) {
        frame.writeUInt16LE(fcs16(frame, 1, headerLength + 1), headerLength + 1);
        information.copy(frame, headerLength + 3);
    }
    frame.writeUInt16LE(fcs16(frame, 1, length - 1), length - 1);
    frame[length + 1] = FLAG;
    return frame;
}

// Checks one whole frame (both flags included) and splits it into its fields; returns
// {frame} or {error} with the reason the frame is refused.
function parseFrame(bytes) {
    if (bytes.length < 9 || bytes[0] !== FLAG) return {error: 'no frame start'};
    const format = bytes.readUInt16BE(1);
    if ((format & 0xf000) !== FORMAT_TYPE_3) return {error: 'not frame format type 3'};
    const length = format & MAX_FRAME_LENGTH;
    if (bytes.length !== length + 2) return {error: 'frame length does not match the format field'};
    if (bytes[length + 1] !== FLAG) return {error: 'closing flag missing'};
    const fcs = bytes.readUInt16LE(length - 1);
    if (fcs16(bytes, 1, length - 1) !== fcs) return {error: 'FCS mismatch'};
    const fcsStart = length - 1;
    const destination = decodeAddress(bytes, 3, fcsStart);
    if (!destination) return {error: 'invalid destination address'};
    const source = decodeAddress(bytes, 3 + destination.bytes.length, fcsStart);
    if (!source) return {error: 'invalid source address'};
    const controlAt = 3 + destination.bytes.length + source.bytes.length;
    if (controlAt >= fcsStart) return {error: 'control byte missing'};
    const control = bytes[controlAt];
    let information = null;
    // Anything between the control byte and the FCS is an HCS followed by the information field.
    if (controlAt + 1 < fcsStart) {
        if (controlAt + 3 > fcsStart) return {error: 'HCS truncated'};
        if (fcs16(bytes, 1, controlAt + 1) !== bytes.readUInt16LE(controlAt + 1)) {
            return {error: 'HCS mismatch'};
        }
        information = Buffer.from(bytes.subarray(controlAt + 3, fcsStart));
    }
    return {
        frame: {
            segmented: (format & SEGMENTATION_BIT) !== 0,
            destination,
            source,
            control,
            ...classifyControl(control),
            information,
        },
    };
}

// Takes frames out of a TCP byte stream. Bytes before a frame start (flag followed by the format
// type nibble) are line noise. A frame whose header is already wrong is refused before its
// announced length has arrived, so a corrupted length cannot stall the link.
class FrameReader {
    constructor() { this.buffer = Buffer.alloc(0); }

    push(chunk) {
        this.buffer = this.buffer.length ? Buffer.concat([this.buffer, chunk]) : Buffer.from(chunk);
    }

    // Returns {frame}, {error, bytes} for a refused frame (its opening flag is dropped so that
    // the search resumes right after it), or null while more bytes are needed.
    next() {
        const buffer = this.buffer;
        let start = -1;
        for (let i = 0; i + 1 < buffer.length; i++) {
            if (buffer[i] === FLAG && (buffer[i + 1] & 0xf0) === 0xa0) {
                start = i;
                break;
            }
        }
        if (start < 0) {
            const last = buffer.length ? buffer[buffer.length - 1] : -1;
            this.buffer = last === FLAG ? buffer.subarray(buffer.length - 1) : Buffer.alloc(0);
            return null;
        }
        const bytes = buffer.subarray(start);
        this.buffer = bytes;
        if (bytes.length < 3) return null;
        const length = bytes.readUInt16BE(1) & MAX_FRAME_LENGTH;
        const headerError = length < 7 ? 'frame length too short' : checkHeader(bytes, length);
        if (headerError) return this.refuse(headerError, bytes.subarray(0, 16));
        if (bytes.length < length + 2) return null;
        const result = parseFrame(bytes.subarray(0, length + 2));
        if (result.error) return this.refuse(result.error, bytes.subarray(0, length + 2));
        // The closing flag stays: it may also open the next frame.
        this.buffer = bytes.subarray(length + 1);
        return result;
    }

    refuse(error, bytes) {
        this.buffer = this.buffer.subarray(1);
        return {error, bytes: Buffer.from(bytes)};
    }
}

// Checks what of the header has arrived: addresses, and the HCS of a frame with information.
// Returns a reason for refusing the frame, or null (also while header bytes are missing).
function checkHeader(bytes, length) {
    const end = Math.min(bytes.length, 1 + length - 2);
    const destination = decodeAddress(bytes, 3, end);
    if (!destination) return end - 3 >= 4 ? 'invalid destination address' : null;
    const sourceAt = 3 + destination.bytes.length;
    const source = decodeAddress(bytes, sourceAt, end);
    if (!source) return end - sourceAt >= 4 ? 'invalid source address' : null;
    const controlAt = sourceAt + source.bytes.length;
    const headerLength = controlAt;  // format field, addresses and control byte, after the flag
    if (length <= headerLength + 2 || bytes.length < controlAt + 3) return null;
    const hcs = bytes.readUInt16LE(controlAt + 1);
    return fcs16(bytes, 1, controlAt + 1) === hcs ? null : 'HCS mismatch';
}

// HDLC parameter negotiation field of SNRM and UA: format 0x81, group 0x80, then parameters
// 5 (max information field length transmit), 6 (receive), 7 (window size transmit), 8 (receive).
function encodeNegotiation({maxInfoTransmit, maxInfoReceive, windowTransmit, windowReceive}) {
    const parameter = (id, value, width) => {
        const bytes = Buffer.alloc(width);
        bytes.writeUIntBE(value, 0, width);
        return Buffer.concat([Buffer.from([id, width]), bytes]);
    };
    const widthOf = (value) => (value < 0x100 ? 1 : 2);
    const group = Buffer.concat([
        parameter(5, maxInfoTransmit, widthOf(maxInfoTransmit)),
        parameter(6, maxInfoReceive, widthOf(maxInfoReceive)),
        parameter(7, windowTransmit, 4),
        parameter(8, windowReceive, 4),
    ]);
    return Buffer.concat([Buffer.from([0x81, 0x80, group.length]), group]);
}

function decodeNegotiation(information) {
    const result = {};
    if (!information || information.length === 0) return result;
    if (information.length < 3 || information[0] !== 0x81 || information[1] !== 0x80) {
        throw new Error('unknown parameter negotiation format');
    }
    const end = 3 + information[2];
    if (end > information.length) throw new Error('parameter negotiation field truncated');
    const names =
        {5: 'maxInfoTransmit', 6: 'maxInfoReceive', 7: 'windowTransmit', 8: 'windowReceive'};
    for (let at = 3; at < end;) {
        if (at + 2 > end) throw new Error('parameter negotiation field truncated');
        const id = information[at];
        const width = information[at + 1];
        if (width < 1 || width > 4 || at + 2 + width > end) {
            throw new Error('malformed negotiation parameter');
        }
        if (names[id]) result[names[id]] = information.readUIntBE(at + 2, width);
        at += 2 + width;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// A-XDR values that the meter sends

// A-XDR lengths take the form of BER definite lengths: short below 128, else 0x81 or 0x82
// followed by one or two bytes.
function axdrLength(length) {
    if (length < 0x80) return Buffer.from([length]);
    if (length < 0x100) return Buffer.from([0x81, length]);
    return Buffer.from([0x82, length >> 8, length & 0xff]);
}

const axdr = {
    octetString: (bytes) => Buffer.concat([Buffer.from([0x09]), axdrLength(bytes.length), bytes]),
    visibleString: (text) => {
        const bytes = Buffer.from(text, 'latin1');
        return Buffer.concat([Buffer.from([0x0a]), axdrLength(bytes.length), bytes]);
    },
    unsigned: (value) => Buffer.from([0x11, value]),
    integer: (value) => Buffer.from([0x0f, value & 0xff]),
    enumerated: (value) => Buffer.from([0x16, value]),
    longUnsigned: (value) => Buffer.from([0x12, value >> 8, value & 0xff]),
    doubleLongUnsigned: (value) => {
        const bytes = Buffer.alloc(5);
        bytes[0] = 0x06;
        bytes.writeUInt32BE(value, 1);
        return bytes;
    },
    long: (value) => {
        const bytes = Buffer.alloc(3);
        bytes[0] = 0x10;
        bytes.writeInt16BE(value << 16 >> 16, 1);
        return bytes;
    },
    structure: (elements) =>
        Buffer.concat([Buffer.from([0x02]), axdrLength(elements.length), ...elements]),
    array: (elements) =>
        Buffer.concat([Buffer.from([0x01]), axdrLength(elements.length), ...elements]),
};

// COSEM date-time, 12 bytes: year (2), month, day of month, day of week (1 = Monday), hour,
// minute, second, hundredths, deviation from UTC in minutes (2, signed), clock status.
// The meter keeps UTC, so the deviation is 0.
function encodeDateTime(date) {
    const bytes = Buffer.alloc(12);
    bytes.writeUInt16BE(date.getUTCFullYear(), 0);
    bytes[2] = date.getUTCMonth() + 1;
    bytes[3] = date.getUTCDate();
    bytes[4] = date.getUTCDay() === 0 ? 7 : date.getUTCDay();
    bytes[5] = date.getUTCHours();
    bytes[6] = date.getUTCMinutes();
    bytes[7] = date.getUTCSeconds();
    bytes[8] = Math.floor(date.getUTCMilliseconds() / 10);
    bytes.writeInt16BE(0, 9);
    bytes[11] = 0x00;
    return bytes;
}

// Length of the A-XDR value at `offset` (tag included), or -1 when it is malformed or truncated;
// used to step over access parameters that the meter does not interpret.
function axdrValueLength(bytes, offset, depth = 0) {
    if (depth > 16 || offset >= bytes.length) return -1;
    // Content sizes of the fixed-size kinds, by tag.
    const fixed = new Map([
        [0, 0], [3, 1], [5, 4], [6, 4], [15, 1], [16, 2], [17, 1], [18, 2], [20, 8], [21, 8],
        [22, 1], [23, 4], [24, 8], [25, 12], [26, 5], [27, 4]
    ]);
    const tag = bytes[offset];
    if (fixed.has(tag)) {
        const size = 1 + fixed.get(tag);
        return offset + size <= bytes.length ? size : -1;
    }
    const length = readAxdrLength(bytes, offset + 1);
    if (!length) return -1;
    let at = length.next;
    if (tag === 9 || tag === 10 || tag === 12) {
        at += length.value;
    } else if (tag === 4) {
        at += Math.ceil(length.value / 8);
    } else if (tag === 1 || tag === 2) {
        for (let i = 0; i < length.value; i++) {
            const element = axdrValueLength(bytes, at, depth + 1);
            if (element < 0) return -1;
            at += element;
        }
    } else {
        return -1;
    }
    return at <= bytes.length ? at - offset : -1;
}

function readAxdrLength(bytes, offset) {
    if (offset >= bytes.length) return null;
    const first = bytes[offset];
    if (first < 0x80) return {value: first, next: offset + 1};
    const width = first & 0x7f;
    if (width < 1 || width > 2 || offset + 1 + width > bytes.length) return null;
    return {value: bytes.readUIntBE(offset + 1, width), next: offset + 1 + width};
}

// ---------------------------------------------------------------------------------------------
// ACSE association (BER) and xDLMS initiate

const CONTEXT_PREFIX = Buffer.from([0x60, 0x85, 0x74, 0x05, 0x08, 0x01]);
const MECHANISM_LOW = Buffer.from([0x60, 0x85, 0x74, 0x05, 0x08, 0x02, 0x01]);
const MECHANISM_PREFIX = MECHANISM_LOW.subarray(0, 6);

const Result = {
    accepted: 0,
    rejectedPermanent: 1
};
const Diagnostic = {
    none: 0,
    noReasonGiven: 1,
    applicationContextNameNotSupported: 2,
    mechanismNameNotRecognised: 11,
    mechanismNameRequired: 12,
    authenticationFailure: 13,
};

// Conformance bits, numbered from the first bit of the BER bit string.
const Conformance = {
    read: 3,
    blockTransferWithGetOrRead: 11,
    multipleReferences: 14,
    parameterizedAccess: 18,
    get: 19,
    selectiveAccess: 21,
};
const conformanceOf = (...bits) => bits.reduce((mask, bit) => mask | (1 << (23 - bit)), 0);
const SUPPORTED_CONFORMANCE = {
    logical: conformanceOf(
        Conformance.blockTransferWithGetOrRead, Conformance.get, Conformance.selectiveAccess),
    short: conformanceOf(
        Conformance.read, Conformance.multipleReferences, Conformance.parameterizedAccess),
};
const hasConformance = (mask, bit) => (mask & (1 << (23 - bit))) !== 0;

// One BER element with a single-byte tag; returns {tag, content, next} or throws.
function readBer(bytes, offset) {
    if (offset + 2 > bytes.length) throw new Error('BER element truncated');
    const tag = bytes[offset];
    if ((tag & 0x1f) === 0x1f) throw new Error('multi-byte BER tag');
    const length = readAxdrLength(bytes, offset + 1);
    if (!length) throw new Error('bad BER length');
    const end = length.next + length.value;
    if (end > bytes.length) throw new Error('BER content truncated');
    return {tag, content: bytes.subarray(length.next, end), next: end};
}

const ber = (tag, ...parts) => {
    const content = Buffer.concat(parts);
    return Buffer.concat([Buffer.from([tag]), axdrLength(content.length), content]);
};

function parseAarq(apdu) {
    const outer = readBer(apdu, 0);
    if (outer.tag !== 0x60) throw new Error('not an AARQ');
    const aarq = {};
    for (let at = 0; at < outer.content.length;) {
        const element = readBer(outer.content, at);
        at = element.next;
        switch (element.tag) {
            case 0xa1:
                aarq.contextName = readBer(element.content, 0).content;
                break;
            case 0x8a:
                aarq.acseRequirements = element.content;
                break;
            case 0x8b:
                aarq.mechanismName = element.content;
                break;
            case 0xac:
                aarq.authenticationValue = readBer(element.content, 0);
                break;
            case 0xbe:
                aarq.userInformation = readBer(element.content, 0).content;
                break;
            default:
                break;  // titles, qualifiers and invocation ids play no part here
        }
    }
    if (!aarq.contextName) throw new Error('AARQ without application context name');
    return aarq;
}

// xDLMS InitiateRequest (A-XDR): tag 1, dedicated key, response allowed, proposed quality of
// service, DLMS version, conformance, client max receive PDU size.
function parseInitiateRequest(bytes) {
    let at = 0;
    const take = (count) => {
        if (at + count > bytes.length) throw new Error('InitiateRequest truncated');
        const part = bytes.subarray(at, at + count);
        at += count;
        return part;
    };
    if (take(1)[0] !== 0x01) throw new Error('user information is not an InitiateRequest');
    if (take(1)[0] !== 0) take(take(1)[0]);  // dedicated key
    if (take(1)[0] !== 0) take(1);           // response allowed
    if (take(1)[0] !== 0) take(1);           // quality of service
    const version = take(1)[0];
    const conformanceTag = take(4);
    if (conformanceTag.compare(Buffer.from([0x5f, 0x1f, 0x04, 0x00])) !== 0) {
        throw new Error('conformance block expected');
    }
    const conformance = take(3).readUIntBE(0, 3);
    const maxReceivePduSize = take(2).readUInt16BE(0);
    return {version, conformance, maxReceivePduSize};
}

function buildAare({contextName, result, diagnostic, lowLevelSecurity, userInformation}) {
    const parts = [
        ber(0xa1, ber(0x06, contextName)),
        ber(0xa2, ber(0x02, Buffer.from([result]))),
        ber(0xa3, ber(0xa1, ber(0x02, Buffer.from([diagnostic])))),
    ];
    if (lowLevelSecurity) {
        parts.push(ber(0x88, Buffer.from([0x07, 0x80])), ber(0x89, MECHANISM_LOW));
    }
    if (userInformation) parts.push(ber(0xbe, ber(0x04, userInformation)));
    return ber(0x61, ...parts);
}

// InitiateResponse: tag 8, no quality of service, version 6, conformance, server max receive PDU
// size, and the base name of the association object (0xFA00 for short names, 0x0007 otherwise).
function buildInitiateResponse({conformance, maxPduSize, shortNames}) {
    const bytes = Buffer.from([0x08, 0x00, 0x06, 0x5f, 0x1f, 0x04, 0x00, 0, 0, 0, 0, 0, 0, 0]);
    bytes.writeUIntBE(conformance, 7, 3);
    bytes.writeUInt16BE(maxPduSize, 10);
    bytes.writeUInt16BE(shortNames ? 0xfa00 : 0x0007, 12);
    return bytes;
}

// confirmedServiceError, initiateError, initiate: 1 dlms-version-too-low, 2 incompatible
// conformance, 3 pdu-size-too-short.
const initiateError = (reason) => Buffer.from([0x0e, 0x01, 0x06, reason]);

function passwordMatches(given, expected) {
    const a = Buffer.from(given);
    const b = Buffer.from(expected, 'utf8');
    return a.length === b.length && crypto.timingSafeEqual(a, b);
}

// ---------------------------------------------------------------------------------------------
// The meter's objects

const DataAccess = {
    readWriteDenied: 3,
    objectUndefined: 4,
    objectClassInconsistent: 9,
    noLongGetInProgress: 16,
    dataBlockNumberInvalid: 19,
    otherReason: 250,
};

const obisText = (obis) => Array.from(obis).join('.');

// Objects of the meter: class, version, logical name, base name (null: no short-name access) and
// a reader per attribute. The two association objects list the others: class 15 (logical names)
// with each object's class, version, logical name and access rights, class 12 (short names) with
// each object's base name, class, version and logical name.
function buildObjects({now, energy, scaler, unit, serialNumber, nameplate}) {
    const logicalName = (obis) => () => axdr.octetString(Buffer.from(obis));
    // Hourly profile of the last 24 full hours: capture time, status, register value then.
    const profileBuffer = () => {
        const hour = 3600 * 1000;
        const last = Math.floor(now().getTime() / hour) * hour;
        const rows = [];
        let value = energy;
        for (let i = 0; i < 24; i++) {
            const time = new Date(last - i * hour);
            rows.push(axdr.structure([
                axdr.octetString(encodeDateTime(time)),
                axdr.unsigned(0),
                axdr.doubleLongUnsigned(value >>> 0),
            ]));
            value -= 40 + 10 * (time.getUTCHours() % 5);
        }
        return axdr.array(rows.reverse());
    };
    const objects = [
        {
            classId: 15,
            version: 1,
            obis: [0, 0, 40, 0, 0, 255],
            shortName: null,
            attributes: {2: () => logicalNameObjectList(objects)},
        },
        {
            classId: 12,
            version: 2,
            obis: [0, 0, 40, 0, 0, 255],
            shortName: 0xfa00,
            attributes: {2: () => shortNameObjectList(objects)},
        },
        {
            classId: 8,
            version: 0,
            obis: [0, 0, 1, 0, 0, 255],
            shortName: 0x2000,
            attributes: {2: () => axdr.octetString(encodeDateTime(now()))},
        },
        {
            classId: 3,
            version: 0,
            obis: [1, 0, 1, 8, 0, 255],
            shortName: 0x2100,
            attributes: {
                2: () => axdr.doubleLongUnsigned(energy),
                3: () => axdr.structure([axdr.integer(scaler), axdr.enumerated(unit)]),
            }
        },
        {
            classId: 1,
            version: 0,
            obis: [0, 0, 96, 1, 0, 255],
            shortName: 0x2200,
            attributes: {2: () => axdr.visibleString(serialNumber)},
        },
        {
            classId: 1,
            version: 0,
            obis: [0, 0, 96, 1, 1, 255],
            shortName: 0x2400,
            attributes: {2: () => axdr.visibleString(nameplate)},
        },
        {
            classId: 7,
            version: 1,
            obis: [1, 0, 99, 1, 0, 255],
            shortName: null,
            attributes: {2: profileBuffer},
        },
    ];
    // Attribute 1 of every object is its logical name.
    for (const object of objects) object.attributes[1] = logicalName(object.obis);
    return objects;
}

// Association LN object_list: per object {class_id, version, logical_name, access_rights
// {attribute_access [{attribute_id, access_mode 1 (read), access_selectors null}], method_access
// []}}.
function logicalNameObjectList(objects) {
    return axdr.array(objects.filter((object) => object.classId !== 12).map((object) => {
        const attributeAccess = Object.keys(object.attributes).map((id) => axdr.structure([
            axdr.integer(Number(id)), axdr.enumerated(1), Buffer.from([0x00])
        ]));
        return axdr.structure([
            axdr.longUnsigned(object.classId),
            axdr.unsigned(object.version),
            axdr.octetString(Buffer.from(object.obis)),
            axdr.structure([axdr.array(attributeAccess), axdr.array([])]),
        ]);
    }));
}

// Association SN object_list: per object {base_name, class_id, version, logical_name}.
function shortNameObjectList(objects) {
    return axdr.array(
        objects.filter((object) => object.shortName !== null).map((object) => axdr.structure([
            axdr.long(object.shortName),
            axdr.longUnsigned(object.classId),
            axdr.unsigned(object.version),
            axdr.octetString(Buffer.from(object.obis)),
        ])));
}

// ---------------------------------------------------------------------------------------------
// One client connection: HDLC link state, association and long GET in progress

// Logged bytes stop before anything an AARQ could carry of a password: a frame header is at
// most 12 bytes, and an AARQ's first 8 bytes are its tag, length and context name.
function preview(bytes, count) {
    const shown = bytes.subarray(0, count).toString('hex');
    return bytes.length > count ? `${shown}... (${bytes.length} bytes)` : shown;
}

const LLC_REQUEST = Buffer.from([0xe6, 0xe6, 0x00]);
const LLC_RESPONSE = Buffer.from([0xe6, 0xe7, 0x00]);
// What a request that the meter cannot take gets instead of an APDU.
const FRAME_REJECT = Symbol('frame reject');

class MeterConnection {
    constructor(socket, meter) {
        this.socket = socket;
        this.meter = meter;
        this.log = meter.log;
        this.reader = new FrameReader();
        this.resetLink(false);
        socket.on('data', (chunk) => this.onData(chunk));
        socket.on('error', (error) => this.log('warn', `connection error: ${error.message}`));
    }

    resetLink(up) {
        this.linkUp = up;
        this.sendSequence = 0;     // V(S)
        this.receiveSequence = 0;  // V(R)
        this.maxInfoTransmit = DEFAULT_MAX_INFO_LENGTH;
        this.maxInfoReceive = DEFAULT_MAX_INFO_LENGTH;
        this.pendingSegments = [];
        this.receivedSegments = [];
        this.lastFrame = null;
        this.association = null;
        this.longGet = null;
    }

    onData(chunk) {
        this.reader.push(chunk);
        for (let result = this.reader.next(); result; result = this.reader.next()) {
            if (result.error) {
                this.log(
                    'warn',
                    `malformed frame dropped (${result.error}): ${preview(result.bytes, 12)}`);
                continue;
            }
            try {
                this.onFrame(result.frame);
            } catch (error) {
                this.log('warn', `frame dropped: ${error.message}`);
            }
        }
    }

    isForThisMeter(address) {
        const {logical, physical} = this.meter.serverAddress;
        if (address.lower === null) return address.upper === logical;
        return address.upper === logical && address.lower === physical;
    }

    send(frame) {
        const bytes = encodeFrame(frame);
        this.lastFrame = bytes;
        this.socket.write(bytes);
    }

    reply(frame, control, information = null, segmented = false) {
        this.send({
            destination: frame.source.bytes,
            source: frame.destination.bytes,
            control,
            information,
            segmented
        });
    }

    onFrame(frame) {
        if (!this.isForThisMeter(frame.destination)) {
            this.log('info', `frame for server ${frame.destination.bytes.toString('hex')} ignored`);
            return;
        }
        switch (frame.kind) {
            case Control.SNRM:
                return this.onSnrm(frame);
            case Control.DISC:
                return this.onDisconnect(frame);
            case Control.I:
                return this.onInformation(frame);
            case Control.RR:
            case Control.RNR:
                return this.onReceiveReady(frame);
            case Control.UI:
                this.log('info', 'UI frame ignored');
                return;
            default:
                return this.rejectFrame(
                    frame, `unexpected control byte 0x${frame.control.toString(16)}`);
        }
    }

    // Meters in the field send the frame reject bare: no information field telling the rejected
    // control byte, the state variables and the reason, and so no HCS either.
    rejectFrame(frame, reason) {
        if (!this.linkUp) return this.reply(frame, controlByte.disconnectedMode);
        this.log('warn', `frame rejected (FRMR): ${reason}`);
        this.reply(frame, controlByte.frameReject);
    }

    onSnrm(frame) {
        let proposal;
        try {
            proposal = decodeNegotiation(frame.information);
        } catch (error) {
            this.log('warn', `SNRM refused: ${error.message}`);
            return this.reply(frame, controlByte.disconnectedMode);
        }
        this.resetLink(true);
        // The client's receive limit bounds what the meter sends, and the other way round.
        const own = this.meter.maxInfoLength;
        this.maxInfoTransmit = Math.min(own, proposal.maxInfoReceive ?? DEFAULT_MAX_INFO_LENGTH);
        this.maxInfoReceive = Math.min(own, proposal.maxInfoTransmit ?? DEFAULT_MAX_INFO_LENGTH);
        this.log('info', `SNRM from client ${frame.source.upper}: link up`);
        this.reply(frame, controlByte.unnumberedAck, this.linkParameters());
    }

    // The UA to a DISC repeats the parameters of the link that ends, as many meters do.
    onDisconnect(frame) {
        if (!this.linkUp) return this.reply(frame, controlByte.disconnectedMode);
        this.log('info', `DISC from client ${frame.source.upper}: link down`);
        const parameters = this.linkParameters();
        this.resetLink(false);
        this.reply(frame, controlByte.unnumberedAck, parameters);
    }

    linkParameters() {
        return encodeNegotiation({
            maxInfoTransmit: this.maxInfoTransmit,
            maxInfoReceive: this.maxInfoReceive,
            windowTransmit: 1,
            windowReceive: 1,
        });
    }

    onInformation(frame) {
        if (!this.linkUp) return this.reply(frame, controlByte.disconnectedMode);
        if (frame.ns !== this.receiveSequence) {
            // The client repeats its last frame when our answer got lost: send the answer again.
            if (frame.ns === (this.receiveSequence + 7) % 8 && this.lastFrame) {
                this.log('warn', 'repeated I-frame: last answer sent again');
                this.socket.write(this.lastFrame);
            } else {
                this.log(
                    'warn',
                    `I-frame out of sequence (N(S) ${frame.ns}, expected ${
                        this.receiveSequence}) dropped`);
                this.reply(frame, controlByte.receiveReady(this.receiveSequence));
            }
            return;
        }
        if (frame.nr !== this.sendSequence) {
            return this.rejectFrame(frame, `N(R) ${frame.nr} where ${this.sendSequence} was due`);
        }
        if (frame.information && frame.information.length > this.maxInfoReceive) {
            return this.rejectFrame(
                frame,
                `information field of ${frame.information.length} bytes, more than the ${
                    this.maxInfoReceive} offered`);
        }
        this.receiveSequence = (this.receiveSequence + 1) % 8;
        this.pendingSegments = [];
        if (frame.information) this.receivedSegments.push(frame.information);
        if (frame.segmented) {
            return this.reply(frame, controlByte.receiveReady(this.receiveSequence));
        }
        const request = Buffer.concat(this.receivedSegments);
        this.receivedSegments = [];
        const answer = this.onRequest(request);
        if (answer === FRAME_REJECT) return this.rejectFrame(frame, 'request not taken');
        if (!answer) return this.reply(frame, controlByte.receiveReady(this.receiveSequence));
        this.sendSegmented(frame, Buffer.concat([LLC_RESPONSE, answer]));
    }

    // With window size 1 every segment waits for the client's RR before the next one goes out.
    sendSegmented(frame, bytes) {
        const segments = [];
        for (let at = 0; at < bytes.length; at += this.maxInfoTransmit) {
            segments.push(bytes.subarray(at, at + this.maxInfoTransmit));
        }
        this.pendingSegments = segments;
        this.sendNextSegment(frame);
    }

    sendNextSegment(frame) {
        const information = this.pendingSegments.shift();
        const segmented = this.pendingSegments.length > 0;
        const control = controlByte.information(this.sendSequence, this.receiveSequence);
        this.sendSequence = (this.sendSequence + 1) % 8;
        this.reply(frame, control, information, segmented);
    }

    onReceiveReady(frame) {
        if (!this.linkUp) return this.reply(frame, controlByte.disconnectedMode);
        if (this.pendingSegments.length > 0 && frame.kind === Control.RR) {
            if (frame.nr === this.sendSequence) return this.sendNextSegment(frame);
            this.log('warn', 'RR without acknowledgement: last segment sent again');
            return this.socket.write(this.lastFrame);
        }
        this.reply(frame, controlByte.receiveReady(this.receiveSequence));
    }

    // Returns the answer APDU, null when the request is dropped, or FRAME_REJECT.
    onRequest(bytes) {
        if (bytes.length < 4 || !bytes.subarray(0, 3).equals(LLC_REQUEST)) {
            this.log(
                'warn',
                `information field without request LLC header dropped: ${preview(bytes, 8)}`);
            return null;
        }
        const apdu = bytes.subarray(3);
        try {
            switch (apdu[0]) {
                case 0x60:
                    return this.onAarq(apdu);
                case 0xc0:
                    return this.onGetRequest(apdu);
                case 0x05:
                    return this.onReadRequest(apdu);
                case 0x62:
                    return this.onReleaseRequest();
                default:
                    this.log('warn', `unsupported APDU 0x${apdu[0].toString(16)}`);
                    return exceptionResponse(2, 2);
            }
        } catch (error) {
            this.log('warn', `malformed APDU (${error.message}): ${preview(apdu, 8)}`);
            return exceptionResponse(2, 3);
        }
    }

    onAarq(apdu) {
        let aarq;
        try {
            aarq = parseAarq(apdu);
        } catch (error) {
            this.log('warn', `AARQ refused: ${error.message}`);
            return buildAare({
                contextName: Buffer.concat([CONTEXT_PREFIX, Buffer.from([1])]),
                result: Result.rejectedPermanent,
                diagnostic: Diagnostic.noReasonGiven
            });
        }
        this.association = null;
        this.longGet = null;
        const contextName = aarq.contextName;
        const reject = (diagnostic, why, userInformation = null) => {
            this.log('warn', `association refused: ${why}`);
            return buildAare(
                {contextName, result: Result.rejectedPermanent, diagnostic, userInformation});
        };
        const contextId =
            contextName.length === 7 && contextName.subarray(0, 6).equals(CONTEXT_PREFIX) ?
            contextName[6] :
            0;
        if (contextId !== 1 && contextId !== 2) {
            return reject(
                Diagnostic.applicationContextNameNotSupported, 'application context not supported');
        }
        const shortNames = contextId === 2;
        if (!this.meter.referencing.includes(shortNames ? 'sn' : 'ln')) {
            this.log(
                'warn',
                `AARQ for ${
                    shortNames ? 'short' : 'logical'} names, which this meter does not speak`);
            return FRAME_REJECT;
        }

        let lowLevelSecurity = false;
        if (aarq.mechanismName) {
            if (!aarq.mechanismName.equals(MECHANISM_LOW)) {
                const known = aarq.mechanismName.subarray(0, 6).equals(MECHANISM_PREFIX);
                return reject(
                    Diagnostic.mechanismNameNotRecognised,
                    known ? 'only low-level security is supported' : 'unknown mechanism');
            }
            // Calling authentication value: charstring [0] holding the password.
            const password = aarq.authenticationValue;
            if (!password || password.tag !== 0x80) {
                return reject(Diagnostic.authenticationFailure, 'password missing');
            }
            if (this.meter.password === null ||
                !passwordMatches(password.content, this.meter.password)) {
                return reject(Diagnostic.authenticationFailure, 'wrong password');
            }
            lowLevelSecurity = true;
        } else if (aarq.acseRequirements) {
            return reject(
                Diagnostic.mechanismNameRequired, 'authentication without mechanism name');
        }

        if (!aarq.userInformation) return reject(Diagnostic.noReasonGiven, 'no InitiateRequest');
        let initiate;
        try {
            initiate = parseInitiateRequest(aarq.userInformation);
        } catch (error) {
            return reject(Diagnostic.noReasonGiven, error.message);
        }
        if (initiate.version < 6) {
            return reject(Diagnostic.noReasonGiven, 'DLMS version too low', initiateError(1));
        }
        const conformance =
            initiate.conformance & SUPPORTED_CONFORMANCE[shortNames ? 'short' : 'logical'];
        if (conformance === 0) {
            return reject(Diagnostic.noReasonGiven, 'no common conformance', initiateError(2));
        }
        // 0 announces a client without limit.
        const clientMax = initiate.maxReceivePduSize === 0 ? 0xffff : initiate.maxReceivePduSize;
        if (clientMax < 32) {
            return reject(Diagnostic.noReasonGiven, 'client PDU size too short', initiateError(3));
        }
        this.association = {
            shortNames,
            conformance,
            maxPduSize: Math.min(clientMax, this.meter.maxPduSize),
        };
        this.log(
            'info',
            `association accepted (${shortNames ? 'short' : 'logical'} names, ` +
                `${lowLevelSecurity ? 'low-level security' : 'no authentication'})`);
        return buildAare({
            contextName,
            result: Result.accepted,
            diagnostic: Diagnostic.none,
            lowLevelSecurity,
            userInformation:
                buildInitiateResponse({conformance, shortNames, maxPduSize: this.meter.maxPduSize}),
        });
    }

    onGetRequest(apdu) {
        if (!this.association || this.association.shortNames) {
            this.log('warn', 'GET outside a logical-name association refused');
            return exceptionResponse(1, 1);
        }
        if (apdu.length < 3) throw new Error('GET-Request truncated');
        const choice = apdu[1];
        const invoke = apdu[2];
        if (choice === 0x01) return this.onGetNormal(apdu, invoke);
        if (choice === 0x02) return this.onGetNext(apdu, invoke);
        this.log('warn', `GET-Request choice ${choice} not supported`);
        return exceptionResponse(2, 2);
    }

    onGetNormal(apdu, invoke) {
        if (apdu.length < 13) throw new Error('GET-Request-Normal truncated');
        const classId = apdu.readUInt16BE(3);
        const obis = apdu.subarray(5, 11);
        const attribute = apdu[11];
        this.longGet = null;
        if (apdu[12] !== 0) {
            if (apdu.length < 15 || axdrValueLength(apdu, 14) < 0) {
                throw new Error('access selection malformed');
            }
            this.log('warn', `GET ${obisText(obis)}: selective access not supported`);
            return getResponseError(invoke, DataAccess.otherReason);
        }
        const target = this.meter.objects.find(
            (object) => object.classId !== 12 && object.obis.every((b, i) => b === obis[i]));
        this.log('info', `GET class ${classId} ${obisText(obis)} attribute ${attribute}`);
        if (!target) return getResponseError(invoke, DataAccess.objectUndefined);
        if (target.classId !== classId)
            return getResponseError(invoke, DataAccess.objectClassInconsistent);
        const read = target.attributes[attribute];
        if (!read) return getResponseError(invoke, DataAccess.readWriteDenied);
        const data = read();
        const normal = Buffer.concat([Buffer.from([0xc4, 0x01, invoke, 0x00]), data]);
        if (normal.length <= this.association.maxPduSize) return normal;
        if (!hasConformance(this.association.conformance, Conformance.blockTransferWithGetOrRead)) {
            return getResponseError(invoke, DataAccess.otherReason);
        }
        this.longGet = {data, offset: 0, blockNumber: 0};
        return this.nextBlock(invoke);
    }

    onGetNext(apdu, invoke) {
        if (apdu.length < 7) throw new Error('GET-Request-Next truncated');
        const blockNumber = apdu.readUInt32BE(3);
        if (!this.longGet) return getResponseError(invoke, DataAccess.noLongGetInProgress);
        if (blockNumber !== this.longGet.blockNumber) {
            this.longGet = null;
            return getResponseError(invoke, DataAccess.dataBlockNumberInvalid);
        }
        return this.nextBlock(invoke);
    }

    // GET-Response-With-Datablock: last-block, block number (4), choice 0 raw data with its
    // A-XDR length. 12 bytes of APDU header leave the rest of the PDU size for raw data.
    nextBlock(invoke) {
        const transfer = this.longGet;
        const size = this.association.maxPduSize - 12;
        const raw = transfer.data.subarray(transfer.offset, transfer.offset + size);
        transfer.offset += raw.length;
        transfer.blockNumber += 1;
        const last = transfer.offset >= transfer.data.length;
        if (last) this.longGet = null;
        const header = Buffer.alloc(8);
        header[0] = 0xc4;
        header[1] = 0x02;
        header[2] = invoke;
        header[3] = last ? 1 : 0;
        header.writeUInt32BE(transfer.blockNumber, 4);
        return Buffer.concat([header, Buffer.from([0x00]), axdrLength(raw.length), raw]);
    }

    // Whatever the RLRQ holds (a reason, user information), the association ends.
    onReleaseRequest() {
        this.log('info', 'association released (RLRQ)');
        this.association = null;
        this.longGet = null;
        return Buffer.from([0x63, 0x03, 0x80, 0x01, 0x00]);
    }

    // ReadRequest: count, then per variable 02 and the 16-bit name (base name + 8 per attribute
    // after the first), or 04 for a parameterized access.
    onReadRequest(apdu) {
        if (!this.association || !this.association.shortNames) {
            this.log('warn', 'ReadRequest outside a short-name association refused');
            return exceptionResponse(1, 1);
        }
        const count = readAxdrLength(apdu, 1);
        if (!count) throw new Error('ReadRequest truncated');
        const items = [];
        let at = count.next;
        for (let i = 0; i < count.value; i++) {
            if (at + 3 > apdu.length) throw new Error('ReadRequest truncated');
            const kind = apdu[at];
            const name = apdu.readUInt16BE(at + 1);
            at += 3;
            if (kind === 0x02) {
                items.push(this.readVariable(name));
            } else if (kind === 0x04) {
                const parameter = at + 1 < apdu.length ? axdrValueLength(apdu, at + 1) : -1;
                if (parameter < 0) throw new Error('parameterized access malformed');
                at += 1 + parameter;
                this.log(
                    'warn', `read of 0x${name.toString(16)}: parameterized access not supported`);
                items.push(Buffer.from([0x01, DataAccess.otherReason]));
            } else {
                throw new Error(`variable access kind ${kind} not supported`);
            }
        }
        return Buffer.concat([Buffer.from([0x0c]), axdrLength(items.length), ...items]);
    }

    readVariable(name) {
        this.log('info', `read short name 0x${name.toString(16).padStart(4, '0')}`);
        const target = this.meter.objects.find(
            (object) => object.shortName !== null && name >= object.shortName &&
                name < object.shortName + 0x100);
        const offset = target ? name - target.shortName : -1;
        if (!target || offset % 8 !== 0) return Buffer.from([0x01, DataAccess.objectUndefined]);
        const read = target.attributes[offset / 8 + 1];
        if (!read) return Buffer.from([0x01, DataAccess.readWriteDenied]);
        const data = read();
        if (data.length + 4 > this.association.maxPduSize) {
            return Buffer.from([0x01, DataAccess.otherReason]);
        }
        return Buffer.concat([Buffer.from([0x00]), data]);
    }
}

const getResponseError = (invoke, code) => Buffer.from([0xc4, 0x01, invoke, 0x01, code]);

// EXCEPTION-Response: state error (1 service not allowed, 2 service unknown), service error
// (1 operation not possible, 2 service not supported, 3 other reason).
const exceptionResponse = (stateError, serviceError) =>
    Buffer.from([0xd8, stateError, serviceError]);

// ---------------------------------------------------------------------------------------------
// The TCP server

function defaultLog(level, message) {
    (level === 'warn' ? console.error : console.log)(`meter-simulator: ${message}`);
}

// Starts a simulated meter on 127.0.0.1. Options: port (0 = any free port), password (null
// disables low-level security), referencing ('ln', 'sn' or 'both'), serverAddress {logical,
// physical}, now (clock source), energy, scaler and unit of the energy register, serialNumber,
// nameplate (a text of 128 bytes or more), maxPduSize, maxInfoLength, log(level, message).
// Resolves with {port, close()}.
function startMeterSimulator(options = {}) {
    const referencing = options.referencing ?? 'both';
    if (!REFERENCINGS.includes(referencing)) {
        throw new RangeError(`referencing must be one of ${REFERENCINGS.join(', ')}`);
    }
    const meter = {
        password: options.password === undefined ? DEFAULT_PASSWORD : options.password,
        referencing: referencing === 'both' ? ['ln', 'sn'] : [referencing],
        serverAddress: {logical: 1, physical: 17, ...options.serverAddress},
        maxPduSize: options.maxPduSize ?? 256,
        maxInfoLength: options.maxInfoLength ?? DEFAULT_MAX_INFO_LENGTH,
        log: options.log ?? defaultLog,
    };
    meter.objects = buildObjects({
        now: options.now ?? (() => new Date()),
        energy: options.energy ?? 1234567,
        scaler: options.scaler ?? 0,
        unit: options.unit ?? 30,  // Wh
        serialNumber: options.serialNumber ?? 'SIM00012345',
        nameplate: options.nameplate ?? DEFAULT_NAMEPLATE,
    });
    const sockets = new Set();
    const server = net.createServer((socket) => {
        sockets.add(socket);
        socket.on('close', () => sockets.delete(socket));
        meter.log('info', `connection from ${socket.remoteAddress}:${socket.remotePort}`);
        new MeterConnection(socket, meter);
    });
    return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(options.port ?? 0, '127.0.0.1', () => {
            server.removeListener('error', reject);
            resolve({
                port: server.address().port,
                close: () => new Promise((done) => {
                    for (const socket of sockets) socket.destroy();
                    server.close(() => done());
                }),
            });
        });
    });
}

function parseArguments(argv) {
    const options = {port: 4059};
    const serverAddress = {};
    for (let i = 0; i < argv.length; i++) {
        const value = argv[i + 1];
        const number = () => {
            const parsed = Number(value);
            if (!Number.isInteger(parsed) || parsed < 0)
                throw new Error(`${argv[i]} needs a number`);
            i++;
            return parsed;
        };
        switch (argv[i]) {
            case '--port':
                options.port = number();
                break;
            case '--password':
                if (value === undefined) throw new Error('--password needs a value');
                options.password = value;
                i++;
                break;
            case '--referencing':
                if (!REFERENCINGS.includes(value)) {
                    throw new Error(`--referencing needs one of ${REFERENCINGS.join(', ')}`);
                }
                options.referencing = value;
                i++;
                break;
            case '--server-logical':
                serverAddress.logical = number();
                break;
            case '--server-physical':
                serverAddress.physical = number();
                break;
            case '--help':
                options.help = true;
                break;
            default:
                throw new Error(`unknown option ${argv[i]}`);
        }
    }
    options.serverAddress = serverAddress;
    return options;
}

if (require.main === module) {
    let options;
    try {
        options = parseArguments(process.argv.slice(2));
    } catch (error) {
        console.error(`meter-simulator: ${error.message}`);
        process.exit(2);
    }
    if (options.help) {
        console.log(
            'usage: node examples/meter-simulator.js [--port N] [--password TEXT] ' +
            '[--referencing ln|sn|both] [--server-logical N] [--server-physical N]\n' +
            `(defaults: port 4059, password ${DEFAULT_PASSWORD}, referencing both, server 1/17)`);
        process.exit(0);
    }
    startMeterSimulator(options).then(
        ({port}) => console.log(`meter-simulator: listening on 127.0.0.1:${port}`), (error) => {
            console.error(`meter-simulator: ${error.message}`);
            process.exit(1);
        });
}

module.exports = {
    startMeterSimulator,
    DEFAULT_PASSWORD,
    // The wire pieces, for tests of the simulator itself.
    hdlc : {
        fcs16,
        encodeFrame,
        parseFrame,
        FrameReader,
        encodeServerAddress,
        decodeAddress,
        encodeNegotiation,
        decodeNegotiation,
        classifyControl,
        controlByte
    },
    cosem : {
        encodeDateTime,
        buildAare,
        buildInitiateResponse,
        parseAarq,
        parseInitiateRequest,
        axdr,
        axdrValueLength
    },
};
