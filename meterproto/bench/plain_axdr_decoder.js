'use strict';
// A-XDR decoding written in plain JavaScript, as a script could do it without the add-on: the
// baseline of decode_data_bench.js. It gives what CosemCodec.decodeData gives for well-formed
// data (the plain objects {type, value}, each byte string a Buffer with memory of its own, both
// string tags as type 10, compact arrays as arrays, raw data as the value it carries) and makes
// the same checks: known tags, lengths against the input, UTF-8 text, the nesting limit, UInt64
// below 2^63. Where decodeData throws, this throws too, without matching its texts; an array
// element that fails with a known extent becomes {type: 254, value: 'Unable to cast data'}.

const MAX_DEPTH = 64;
const UNKNOWN = 254;
const textDecoder = new TextDecoder('utf-8', {fatal: true});

class ElementError extends Error {}

// The input and the reading position live here rather than in closures made per call, which the
// engine reads faster; raw data saves and restores them around the value it carries.
let bytes = null;
let at = 0;

function need(count) {
    if (bytes.length - at < count) throw new Error('Unexpected end of A-XDR data');
}

function length() {
    need(1);
    const first = bytes[at++];
    if (first === 0x81) {
        need(1);
        return bytes[at++];
    }
    if (first === 0x82) {
        need(2);
        const value = (bytes[at] << 8) | bytes[at + 1];
        at += 2;
        return value;
    }
    if (first === 0x84) {
        need(4);
        const value = bytes[at] * 0x1000000 + ((bytes[at + 1] << 16) | (bytes[at + 2] << 8) |
                                                bytes[at + 3]);
        at += 4;
        return value;
    }
    return first;
}

function u32() {
    const value = bytes[at] * 0x1000000 + ((bytes[at + 1] << 16) | (bytes[at + 2] << 8) |
                                            bytes[at + 3]);
    at += 4;
    return value;
}

function copy(count) {
    need(count);
    const buffer = Buffer.allocUnsafeSlow(count);
    for (let i = 0; i < count; ++i) buffer[i] = bytes[at + i];
    at += count;
    return buffer;
}

function text(count) {
    need(count);
    const start = at;
    at += count;
    let ascii = true;
    for (let i = start; i < at; ++i) {
        if (bytes[i] >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) return bytes.toString('latin1', start, at);
    try {
        return textDecoder.decode(bytes.subarray(start, at));
    } catch {
        throw new ElementError('invalid utf-8');
    }
}

function list(count, depth, elementFailureKept) {
    const elements = new Array(count);
    for (let i = 0; i < count; ++i) {
        if (!elementFailureKept) {
            elements[i] = value(depth + 1);
            continue;
        }
        try {
            elements[i] = value(depth + 1);
        } catch (e) {
            if (!(e instanceof ElementError)) throw e;
            elements[i] = {type: UNKNOWN, value: 'Unable to cast data'};
        }
    }
    return elements;
}

function value(depth) {
    need(1);
    const tag = bytes[at++];
    switch (tag) {
        case 0: return {type: 0, value: null};
        case 1: case 19:
            if (depth >= MAX_DEPTH) throw new Error('Nesting depth limit exceeded');
            return {type: 1, value: list(length(), depth, true)};
        case 2:
            if (depth >= MAX_DEPTH) throw new Error('Nesting depth limit exceeded');
            return {type: 2, value: list(length(), depth, false)};
        case 3: need(1); return {type: 3, value: bytes[at++] !== 0};
        case 4: return {type: 4, value: copy(Math.ceil(length() / 8))};
        case 5: need(4); return {type: 5, value: u32() | 0};
        case 6: need(4); return {type: 6, value: u32()};
        case 9: return {type: 9, value: copy(length())};
        case 10: case 12: return {type: 10, value: text(length())};
        case 13: need(1); ++at; throw new ElementError('BCD');
        case 15: need(1); return {type: 15, value: (bytes[at++] << 24) >> 24};
        case 16: {
            need(2);
            const v = ((bytes[at] << 24) | (bytes[at + 1] << 16)) >> 16;
            at += 2;
            return {type: 16, value: v};
        }
        case 17: need(1); return {type: 17, value: bytes[at++]};
        case 18: {
            need(2);
            const v = (bytes[at] << 8) | bytes[at + 1];
            at += 2;
            return {type: 18, value: v};
        }
        // The high word scaled and the low word added round once, to the nearest double.
        case 20: need(8); return {type: 20, value: (u32() | 0) * 0x100000000 + u32()};
        case 21: {
            need(8);
            const high = u32();
            if (high >= 0x80000000) throw new Error('Invalid value');
            return {type: 21, value: high * 0x100000000 + u32()};
        }
        case 22: need(1); return {type: 22, value: bytes[at++]};
        case 23: {
            need(4);
            const v = bytes.readFloatBE(at);
            at += 4;
            return {type: 23, value: v};
        }
        case 24: {
            need(8);
            const v = bytes.readDoubleBE(at);
            at += 8;
            return {type: 24, value: v};
        }
        case 25: return {type: 25, value: copy(12)};
        case 26: return {type: 26, value: copy(5)};
        case 27: return {type: 27, value: copy(4)};
        case 0x81: {
            if (depth >= MAX_DEPTH) throw new Error('Nesting depth limit exceeded');
            const chunks = [];
            for (;;) {
                need(1);
                const count = bytes[at++];
                need(count);
                chunks.push(bytes.subarray(at, at + count));
                at += count;
                if (at === bytes.length || bytes[at] !== 0x81) break;
                ++at;
            }
            return decodeAt(Buffer.concat(chunks), depth + 1);
        }
        default: throw new Error(`Unknown Data Type code : ${tag}`);
    }
}

function decodeAt(input, depth) {
    const outerBytes = bytes;
    const outerAt = at;
    bytes = input;
    at = 0;
    try {
        return value(depth);
    } finally {
        bytes = outerBytes;
        at = outerAt;
    }
}

function decodeAxdr(input) {
    return decodeAt(input, 0);
}

module.exports = {decodeAxdr};
