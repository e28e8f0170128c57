'use strict';
// An HDLC frame decoder (frame format type 3) as a script would write it without the add-on: the
// yardstick of hdlc_codec_bench.js. It keeps its own receive buffer, copies what is appended,
// searches the opening flag, checks the FCS, both addresses, the control byte and the HCS, and
// returns the information field as a Buffer of its own. Not part of the add-on.

const FLAG = 0x7e;

// CRC-16/X-25 (reflected 0x8408, initial 0xFFFF, complemented), one byte per step.
const FCS_TABLE = (() => {
    const table = new Uint16Array(256);
    for (let byte = 0; byte < 256; byte++) {
        let crc = byte;
        for (let bit = 0; bit < 8; bit++) crc = crc & 1 ? (crc >>> 1) ^ 0x8408 : crc >>> 1;
        table[byte] = crc;
    }
    return table;
})();

function fcs16(bytes, start, end) {
    let crc = 0xffff;
    for (let i = start; i < end; i++) crc = (crc >>> 8) ^ FCS_TABLE[(crc ^ bytes[i]) & 0xff];
    return ~crc & 0xffff;
}

// The size of the address at bytes[at] (1, 2 or 4), or 0 when it is not a valid one within end.
function addressSize(bytes, at, end) {
    for (let n = 1; n <= 4 && at + n <= end; n++) {
        if (bytes[at + n - 1] & 1) return n === 3 ? 0 : n;
    }
    return 0;
}

function addressValue(bytes, at, size) {
    let value = 0;
    for (let i = 0; i < size; i++) value = value * 128 + (bytes[at + i] >>> 1);
    return value;
}

// Frame kinds by the numbers of ControlFrameTypes; -1 for an unknown control byte.
function kindOf(control) {
    if ((control & 1) === 0) return 0;
    if ((control & 0x0f) === 0x01) return 1;
    if ((control & 0x0f) === 0x05) return 2;
    switch (control & 0xef) {
        case 0x83: return 3;
        case 0x43: return 4;
        case 0x63: return 5;
        case 0x0f: return 7;
        case 0x87: return 8;
        case 0x03: return 9;
        default: return -1;
    }
}

function carriesInformation(kind) {
    return kind === 0 || kind === 6 || kind === 8 || kind === 9;
}

function checkSequence(name, bytes, start, end, at) {
    const expected = fcs16(bytes, start, end);
    const received = bytes[at] | (bytes[at + 1] << 8);
    if (expected !== received) {
        const wire = (v) => ((v & 0xff) << 8) | (v >>> 8);
        throw new Error(`Mismatched ${name} [Expected=${wire(expected)}, Found=${wire(received)}]`);
    }
}

class PlainHdlcDecoder {
    constructor() {
        this.bytes = new Uint8Array(4096);
        this.head = 0;
        this.tail = 0;
    }

    append(chunk) {
        if (this.head === this.tail) this.head = this.tail = 0;
        if (this.tail + chunk.length > this.bytes.length) {
            const kept = this.tail - this.head;
            const grown = new Uint8Array(Math.max(this.bytes.length, 2 * (kept + chunk.length)));
            grown.set(this.bytes.subarray(this.head, this.tail));
            this.bytes = grown;
            this.head = 0;
            this.tail = kept;
        }
        this.bytes.set(chunk, this.tail);
        this.tail += chunk.length;
    }

    // One frame from the front of the buffer, or null while none is complete. Header checks of
    // an incomplete frame are left to the frame's completion.
    decode() {
        const b = this.bytes;
        let start = this.head;
        while (start + 1 < this.tail && !(b[start] === FLAG && (b[start + 1] & 0xf0) === 0xa0)) {
            start++;
        }
        this.head = start;
        if (this.tail - start < 9) return null;
        const format = (b[start + 1] << 8) | b[start + 2];
        const length = format & 0x7ff;
        if (this.tail - start < length + 2) return null;
        this.head = start + 1 + length;  // the closing flag may open the next frame

        const first = start + 1;             // format field
        const fcsAt = first + length - 2;
        if (length < 2) throw new Error('Not enough bytes for header');
        checkSequence('FCS', b, first, fcsAt, fcsAt);
        let at = first + 2;
        const dstSize = addressSize(b, at, fcsAt);
        if (dstSize === 0) throw new Error('Invalid destination address');
        const destination = addressValue(b, at, dstSize);
        at += dstSize;
        const srcSize = addressSize(b, at, fcsAt);
        if (srcSize === 0) throw new Error('Invalid source address');
        const source = addressValue(b, at, srcSize);
        at += srcSize;
        if (at >= fcsAt) throw new Error('Not enough bytes for header');
        const control = b[at++];
        let kind = kindOf(control);
        if (kind < 0) throw new Error(`Unknown control byte: ${control}`);
        if (kind === 5 && at < fcsAt) kind = 6;
        let information = null;
        if (carriesInformation(kind)) {
            if (fcsAt - at < 2) throw new Error('Not enough bytes for header');
            checkSequence('HCS', b, first, at, at);
            information = Buffer.from(b.subarray(at + 2, fcsAt));
        }
        return {
            kind,
            destination,
            source,
            pollFinal: (control & 0x10) !== 0,
            receiveSequence: control >>> 5,
            sendSequence: (control >>> 1) & 7,
            segmented: (format & 0x800) !== 0,
            information,
        };
    }
}

module.exports = {PlainHdlcDecoder};
