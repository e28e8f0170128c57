'use strict';
// Cost of taking one received I-frame's information field out through HdlcCodec (appendBuffer,
// decode, getPdu), per frame, next to the cheapest add-on call that returns a Buffer of the same
// size (getPdu of a frame already decoded). Prints figures; asserts nothing.
//
//   METERPROTO_ADDON=build/meterproto.node node meterproto/bench/hdlc_codec_bench.js [frames]

const path = require('node:path');

const addonFile = process.env.METERPROTO_ADDON ||
    path.join(__dirname, '..', '..', 'build', 'meterproto.node');
const {HdlcCodec, HdlcAddress} = require(path.resolve(addonFile));

const FRAMES = Number(process.argv[2] || 100000);
const ROUNDS = 5;

function nsPerCall(count, body) {
    const start = process.hrtime.bigint();
    body(count);
    return Number(process.hrtime.bigint() - start) / count;
}

// The best of several rounds, after one warm-up round.
function best(count, body) {
    nsPerCall(Math.min(count, 10000), body);
    let fastest = Infinity;
    for (let round = 0; round < ROUNDS; round++) {
        fastest = Math.min(fastest, nsPerCall(count, body));
    }
    return fastest;
}

function measure(length) {
    const server = HdlcAddress.createOneByteAddress(1);
    const client = HdlcAddress.createOneByteAddress(16);
    const info = Buffer.alloc(length - 9, 0x5a);  // one-byte addresses: 9 bytes of framing
    const codec = new HdlcCodec();
    const wire = codec.encode(HdlcCodec.information(client, server, info, 0, 0));

    let sink = 0;
    const decodeNs = best(FRAMES, (count) => {
        for (let i = 0; i < count; i++) {
            codec.appendBuffer(wire);
            sink += codec.decode().getPdu().length;
        }
        codec.clearBuffer();
    });
    codec.appendBuffer(wire);
    const frame = codec.decode();
    const baselineNs = best(FRAMES, (count) => {
        for (let i = 0; i < count; i++) sink += frame.getPdu().length;
    });
    if (sink === 0) throw new Error('nothing measured');
    return {length, wireBytes: wire.length, pduBytes: info.length, decodeNs, baselineNs};
}

console.log(`HdlcCodec: ${FRAMES} frames per round, best of ${ROUNDS} rounds`);
for (const length of [128, 2047]) {
    const r = measure(length);
    console.log(`I-frame L=${r.length} (${r.wireBytes} wire bytes, ${r.pduBytes}-byte PDU): ` +
                `appendBuffer+decode+getPdu ${r.decodeNs.toFixed(0)} ns/frame, ` +
                `getPdu alone ${r.baselineNs.toFixed(0)} ns/call, ` +
                `ratio ${(r.decodeNs / r.baselineNs).toFixed(2)}`);
}
