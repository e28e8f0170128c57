'use strict';
// HdlcCodec as a script drives it: bytes arrive in chunks, frames come out one per decode call,
// malformed frames throw and the next call goes on with what follows them.

const test = require('node:test');
const assert = require('node:assert/strict');
const {addon} = require('./addon.js');
const {hex, error} = require('./fixtures.js');
const {needVectors, vectors} = require('./peer_vectors.js');

const {HdlcCodec, HdlcAddress, HdlcFrame} = addon;

const server = HdlcAddress.createOneByteAddress(1);
const client = HdlcAddress.createOneByteAddress(16);

const SNRM = '7E A0 07 03 21 93 0F 01 7E';
const DISC = '7E A0 07 03 21 53 03 C7 7E';
const I_E6E600 = '7E A0 0C 03 21 10 89 77 E6 E6 00 46 AD 7E';
// The first 14 bytes of an I-frame of length 100 whose HCS is wrong.
const LONG_I_BAD_HCS = '7E A0 64 03 21 10 4A 0B E6 E6 00 01 02 03';

const ControlFrameTypes = {Information: 0, Snrm: 3, Disconnect: 4, FrameRejected: 8};

function codecWith(...chunks) {
    const codec = new HdlcCodec();
    for (const chunk of chunks) codec.appendBuffer(hex(chunk));
    return codec;
}

function decodeAll(codec) {
    const frames = [];
    for (let frame = codec.decode(); frame !== null; frame = codec.decode()) frames.push(frame);
    return frames;
}

function throwsWith(fn, message, code) {
    assert.throws(fn, error(message, code));
}

test('a new codec decodes nothing, and decode is null until the frame is whole', () => {
    const codec = new HdlcCodec();
    assert.equal(codec.decode(), null);
    codec.appendBuffer(hex('7E A0 07 03 21 93 0F 01'));
    assert.equal(codec.decode(), null);
    codec.appendBuffer(hex('7E'));
    const frame = codec.decode();
    assert.ok(frame instanceof HdlcFrame);
    assert.equal(frame.getFrameType(), ControlFrameTypes.Snrm);
    assert.equal(codec.decode(), null);
});

test('frames fed one byte at a time come out once each, after their last byte', () => {
    const codec = new HdlcCodec();
    const stream = hex(`${I_E6E600} ${SNRM}`);
    const seen = [];
    for (let i = 0; i < stream.length; i++) {
        codec.appendBuffer(stream.subarray(i, i + 1));
        for (const frame of decodeAll(codec)) seen.push([i, frame]);
    }
    // Each frame comes out with its closing flag, the byte its length field counts up to.
    assert.deepEqual(seen.map(([at]) => at), [13, 22]);
    const [[, info], [, snrm]] = seen;
    assert.equal(info.getFrameType(), ControlFrameTypes.Information);
    assert.deepEqual(info.getPdu(), hex('E6 E6 00'));
    assert.equal(info.getSendSeq(), 0);
    assert.equal(info.getRecvSeq(), 0);
    assert.equal(snrm.getFrameType(), ControlFrameTypes.Snrm);
});

test('two frames in one appendBuffer come out on two decode calls', () => {
    const codec = codecWith(`${SNRM} ${DISC}`);
    assert.equal(codec.decode().getFrameType(), ControlFrameTypes.Snrm);
    assert.equal(codec.decode().getFrameType(), ControlFrameTypes.Disconnect);
    assert.equal(codec.decode(), null);
    // Frames may share one flag between them.
    const shared = codecWith('7E A0 07 03 21 93 0F 01 7E A0 07 03 21 53 03 C7 7E');
    assert.deepEqual(decodeAll(shared).map((f) => f.getFrameType()),
                     [ControlFrameTypes.Snrm, ControlFrameTypes.Disconnect]);
});

test('noise and a bad HCS mid-stream throw once, then the next call finds the next frame', () => {
    const codec = codecWith(`00 11 ${LONG_I_BAD_HCS}`, SNRM);
    throwsWith(() => codec.decode(), 'Mismatched HCS [Expected=46347, Found=18955]', 'Unknown');
    assert.equal(codec.decode().getFrameType(), ControlFrameTypes.Snrm);
    assert.equal(codec.decode(), null);

    const badFcs = codecWith('7E A0 07 03 21 93 0F 02 7E', DISC);
    throwsWith(() => badFcs.decode(), 'Mismatched FCS [Expected=3841, Found=3842]', 'Unknown');
    assert.equal(badFcs.decode().getFrameType(), ControlFrameTypes.Disconnect);
});

test('a frame reject and an I-frame without information field decode with an empty PDU', () => {
    const codec = codecWith('7E A0 08 21 02 23 97 50 E2 7E', '7E A0 08 21 02 23 96 D9 F3 7E');
    const reject = codec.decode();
    assert.equal(reject.getFrameType(), ControlFrameTypes.FrameRejected);
    assert.deepEqual(reject.getPdu(), Buffer.alloc(0));
    const info = codec.decode();
    assert.equal(info.getFrameType(), ControlFrameTypes.Information);
    assert.deepEqual(info.getPdu(), Buffer.alloc(0));
    assert.equal(info.getSendSeq(), 3);
    assert.equal(info.getRecvSeq(), 4);
    assert.ok(info.getSrcAddress().isEqual(HdlcAddress.createTwoBytesAddress(145)));
    assert.equal(codec.decode(), null);
});

test('clearBuffer drops a partial frame and the next frame decodes normally', () => {
    const codec = codecWith('7E A0 0C 03 21 10 89');
    codec.clearBuffer();
    assert.equal(codec.decode(), null);
    codec.appendBuffer(hex(SNRM));
    assert.equal(codec.decode().getFrameType(), ControlFrameTypes.Snrm);
    // An empty Buffer changes nothing.
    codec.appendBuffer(Buffer.alloc(0));
    assert.equal(codec.decode(), null);
});

test('every decoder failure throws its message with code Unknown', () => {
    const cases = [
        ['complete frame, bad HCS', '7E A0 0C 03 21 10 89 78 E6 E6 00 BF 1F 7E',
         'Mismatched HCS [Expected=35191, Found=35192]'],
        ['complete frame, unknown control byte', '7E A0 07 03 21 09 DC 3A 7E',
         'Unknown control byte: 9'],
        ['partial frame, unknown control byte', '7E A0 64 03 21 09 00 00 00 00 00 00 00 00',
         'Unknown control byte'],
        ['three-byte destination', '7E A0 09 00 00 01 21 93 B8 8A 7E',
         'Invalid destination address'],
        ['partial frame, three-byte source', '7E A0 64 03 00 00 01 10 00 00 00 00 00 00',
         'Invalid source address'],
        ['I-frame with one byte for its HCS', '7E A0 08 03 21 10 AB 0F DF 7E',
         'Not enough bytes for header'],
    ];
    for (const [name, bytes, message] of cases) {
        const codec = codecWith(bytes, SNRM);
        throwsWith(() => codec.decode(), message, 'Unknown');
        assert.equal(codec.decode().getFrameType(), ControlFrameTypes.Snrm, name);
    }
});

test('encode writes the frames the builders make', () => {
    const codec = new HdlcCodec();
    assert.deepEqual(codec.encode(HdlcCodec.snrm(server, client)), hex(SNRM));
    assert.deepEqual(codec.encode(HdlcCodec.disconnect(server, client)), hex(DISC));
    const info = HdlcCodec.information(server, client, hex('E6 E6 00'), 0, 0);
    assert.deepEqual(codec.encode(info), hex(I_E6E600));
    assert.deepEqual(codec.encode(info), hex(I_E6E600), 'a frame encodes again unchanged');
    assert.deepEqual(codec.encode(HdlcCodec.receiverReady(server, client, 1)),
                     hex('7E A0 07 03 21 31 17 87 7E'));
    assert.deepEqual(codec.encode(HdlcCodec.receiverNotReady(server, client, 2)),
                     hex('7E A0 07 03 21 55 35 A2 7E'));
    assert.deepEqual(codec.encode(HdlcCodec.information(server, client, Buffer.alloc(0), 0, 0)),
                     hex('7E A0 09 03 21 10 DE 19 47 0F 7E'));
    const wide = HdlcAddress.createTwoBytesAddress(145);
    assert.deepEqual(codec.encode(HdlcCodec.snrm(wide, client)),
                     hex('7E A0 08 02 23 21 93 BD 64 7E'));
});

test('builder and encoder failures throw their messages and codes', () => {
    const codec = new HdlcCodec();
    const sendMessage = 'Send sequence out of range [Max=7, Actual=8]';
    const receiveMessage = 'Receive sequence out of range [Max=7, Actual=8]';
    throwsWith(() => HdlcCodec.information(server, client, Buffer.alloc(1), 8, 0), sendMessage,
               'Unknown');
    throwsWith(() => HdlcCodec.information(server, client, Buffer.alloc(1), 8, 200), sendMessage,
               'Unknown');
    throwsWith(() => HdlcCodec.information(server, client, Buffer.alloc(1), 0, 8), receiveMessage,
               'Unknown');
    throwsWith(() => HdlcCodec.receiverReady(server, client, 8), receiveMessage, 'Unknown');
    throwsWith(() => HdlcCodec.receiverNotReady(server, client, 8), receiveMessage, 'Unknown');
    throwsWith(() => HdlcCodec.receiverReady(server, client, 256), 'Failed to convert u32 to u8',
               'GenericFailure');
    throwsWith(() => HdlcCodec.information(server, client, Buffer.alloc(1), 0, 256),
               'Failed to convert u32 to u8', 'GenericFailure');
    throwsWith(() => codec.encode(server), 'Failed to recover `NapiHdlcFrame` type from napi value',
               'InvalidArg');
    for (const build of [(a) => HdlcCodec.snrm(a, client), (a) => HdlcCodec.disconnect(server, a),
                         (a) => HdlcCodec.receiverReady(a, client, 0),
                         (a) => HdlcCodec.information(server, a, Buffer.alloc(0), 0, 0)]) {
        throwsWith(() => build(HdlcCodec.snrm(server, client)),
                   'Failed to recover `NapiHdlcAddress` type from napi value', 'InvalidArg');
        throwsWith(() => build(undefined),
                   'Failed to recover `NapiHdlcAddress` type from napi value', 'InvalidArg');
    }
    const largest = HdlcCodec.information(server, client, Buffer.alloc(2038), 0, 0);
    assert.equal(codec.encode(largest).length, 2049);
    const tooLarge = HdlcCodec.information(server, client, Buffer.alloc(2039), 0, 0);
    throwsWith(() => codec.encode(tooLarge), 'Packet too large [Max=2047, Found=2048]', 'Unknown');
    assert.deepEqual(codec.encode(HdlcCodec.snrm(server, client)), hex(SNRM),
                     'a refused frame leaves the encode buffer empty');
});

test('arguments convert left to right and the first failure is thrown', () => {
    throwsWith(() => HdlcCodec.information(server, client, 'E6E600', 9, 256),
               'Failed to create reference from Buffer', 'InvalidArg');
    throwsWith(() => HdlcCodec.information(server, client, {}, 9, 256),
               'Failed to get Buffer pointer and length', 'InvalidArg');
    throwsWith(() => HdlcCodec.information(server, client, Buffer.alloc(0), 256, 'x'),
               'Failed to convert u32 to u8', 'GenericFailure');
    const codec = new HdlcCodec();
    throwsWith(() => codec.appendBuffer(), 'Failed to create reference from Buffer', 'InvalidArg');
    // Arguments beyond those declared are ignored.
    assert.deepEqual(codec.encode(HdlcCodec.snrm(server, client, 'extra')), hex(SNRM));
});

test('instance methods refuse a receiver that is not an HdlcCodec and touch nothing', () => {
    const codec = codecWith('7E A0 07 03 21 93');
    const frame = HdlcCodec.snrm(server, client);
    const message = 'Failed to unwrap exclusive reference of `NapiHdlcCodec` type from napi value';
    for (const name of ['appendBuffer', 'clearBuffer', 'decode', 'encode']) {
        throwsWith(() => HdlcCodec.prototype[name].call(frame, hex(SNRM)), message, 'InvalidArg');
    }
    codec.appendBuffer(hex('0F 01 7E'));
    assert.equal(codec.decode().getFrameType(), ControlFrameTypes.Snrm);
});

test('codecs are independent and their prototype lists its methods in name order', () => {
    const a = codecWith('7E A0 07 03 21 93 0F');
    const b = codecWith(DISC);
    assert.equal(a.decode(), null);
    assert.equal(b.decode().getFrameType(), ControlFrameTypes.Disconnect);
    assert.deepEqual(Object.keys(HdlcCodec.prototype),
                     ['appendBuffer', 'clearBuffer', 'decode', 'encode']);
    for (const name of ['disconnect', 'information', 'receiverNotReady', 'receiverReady', 'snrm']) {
        assert.equal(typeof HdlcCodec[name], 'function');
        assert.equal(Object.getOwnPropertyDescriptor(HdlcCodec, name).enumerable, false);
    }
});

test('real frames decode and encode back to the bytes they came from', needVectors, () => {
    const codec = new HdlcCodec();
    const kinds = new Set();
    let count = 0;
    for (const vector of vectors.filter((v) => v.layer === 'hdlc' && v.crc_ok)) {
        const bytes = hex(vector.hex_with_flags ?? vector.hex);
        codec.appendBuffer(bytes);
        const frame = codec.decode();
        assert.ok(frame, bytes.toString('hex'));
        kinds.add(frame.getFrameType());
        const again = codec.encode(frame);
        if (again.length === bytes.length) {
            assert.deepEqual(again, bytes);
            count++;
        } else if (frame.getFrameType() === ControlFrameTypes.Information) {
            // Sent without information field, it comes back with an HCS before an empty one.
            assert.equal(frame.getPdu().length, 0, bytes.toString('hex'));
            assert.equal(again.length, bytes.length + 2, bytes.toString('hex'));
        } else {
            // Kinds without information drop a parameter field that followed their control byte.
            assert.ok(frame.getFrameType() === ControlFrameTypes.Snrm, bytes.toString('hex'));
        }
        codec.clearBuffer();
    }
    assert.ok(count > 80, `${count} frames re-encoded`);
    assert.ok(kinds.size >= 7, `kinds seen: ${[...kinds]}`);
});
