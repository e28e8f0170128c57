'use strict';
// Cost per received I-frame of taking its information field out through HdlcCodec
// (appendBuffer, decode, getPdu), next to a plain-JavaScript decoder with the same checks (FCS,
// addresses, control byte, HCS) that returns a copy of the information field, and next to
// Buffer.subarray of the information field (no checks, no copy: the floor). Both decoders must
// give the same bytes before anything is timed. Also the add-on's share that no decoder can
// avoid: getPdu of a frame already decoded, and the cheapest call that returns a new instance
// (each decode returns one). Prints medians; asserts nothing else.
//
//   METERPROTO_ADDON=build/meterproto.node node meterproto/bench/hdlc_codec_bench.js [frames]

const path = require('node:path');
const {RUNS, medianNs, medianNsInTurns} = require('./timing');
const util = require('node:util');
const {PlainHdlcDecoder} = require('./plain_hdlc_decoder');

const addonFile = process.env.METERPROTO_ADDON ||
    path.join(__dirname, '..', '..', 'build', 'meterproto.node');
const {HdlcCodec, HdlcAddress} = require(path.resolve(addonFile));

const FRAMES = Number(process.argv[2] || 50000);
const LENGTHS = [32, 128, 2047];
const FRAMES_PER_TURN = 100;
const FRAMING = 9;  // format field, two one-byte addresses, control byte, HCS, FCS

function wireFrame(length) {
    const server = HdlcAddress.createOneByteAddress(1);
    const client = HdlcAddress.createOneByteAddress(16);
    const info = Buffer.alloc(length - FRAMING);
    for (let i = 0; i < info.length; i++) info[i] = (i * 31 + 7) & 0xff;
    return new HdlcCodec().encode(HdlcCodec.information(client, server, info, 2, 5));
}

async function measure(length) {
    const wire = wireFrame(length);
    const codec = new HdlcCodec();
    const plain = new PlainHdlcDecoder();

    codec.appendBuffer(wire);
    plain.append(wire);
    const fromAddon = codec.decode().getPdu();
    const fromScript = plain.decode().information;
    const fromSubarray = wire.subarray(1 + FRAMING - 2, wire.length - 3);
    if (!util.isDeepStrictEqual(fromAddon, fromScript) ||
        !util.isDeepStrictEqual(fromAddon, Buffer.from(fromSubarray))) {
        throw new Error(`L=${length}: the decoders disagree`);
    }
    codec.clearBuffer();

    let sink = 0;
    const byAddon = (count) => {
        for (let i = 0; i < count; i++) {
            codec.appendBuffer(wire);
            sink += codec.decode().getPdu().length;
        }
    };
    const byScript = (count) => {
        for (let i = 0; i < count; i++) {
            plain.append(wire);
            sink += plain.decode().information.length;
        }
    };
    const addonNs = medianNs(FRAMES, byAddon);
    const plainNs = medianNs(FRAMES, byScript);
    const addonInTurnsNs = await medianNsInTurns(FRAMES, FRAMES_PER_TURN, byAddon);
    const plainInTurnsNs = await medianNsInTurns(FRAMES, FRAMES_PER_TURN, byScript);
    const subarrayNs = medianNs(FRAMES, (count) => {
        for (let i = 0; i < count; i++) sink += wire.subarray(8, wire.length - 3).length;
    });
    codec.appendBuffer(wire);
    const frame = codec.decode();
    const getPduNs = medianNs(FRAMES, (count) => {
        for (let i = 0; i < count; i++) sink += frame.getPdu().length;
    });
    if (sink === 0) throw new Error('nothing measured');
    return {length, addonNs, plainNs, subarrayNs, getPduNs, addonInTurnsNs, plainInTurnsNs};
}

async function main() {
    console.log(`Per I-frame, medians of ${RUNS} runs of ${FRAMES} frames ` +
                `(node ${process.version})`);
    const us = (ns) => `${(ns / 1000).toFixed(3)} µs`.padStart(10);
    const ratio = (a, b) => `${(a / b).toFixed(2)}×`.padEnd(8);
    const rows = [];
    for (const length of LENGTHS) rows.push(await measure(length));
    console.log('  one loop:');
    console.log('  L      meterproto   plain JS   ratio      subarray   getPdu alone');
    for (const r of rows) {
        console.log(`  ${String(r.length).padEnd(5)} ${us(r.addonNs)}  ${us(r.plainNs)}   ` +
                    `${ratio(r.addonNs, r.plainNs)} ${us(r.subarrayNs)}  ${us(r.getPduNs)}`);
    }
    console.log(`  in turns of the event loop, ${FRAMES_PER_TURN} frames each:`);
    console.log('  L      meterproto   plain JS   ratio');
    for (const r of rows) {
        console.log(`  ${String(r.length).padEnd(5)} ${us(r.addonInTurnsNs)}  ` +
                    `${us(r.plainInTurnsNs)}` +
                    `   ${ratio(r.addonInTurnsNs, r.plainInTurnsNs).trim()}`);
    }
    const address = medianNs(FRAMES, (count) => {
        for (let i = 0; i < count; i++) HdlcAddress.createOneByteAddress(i & 127);
    });
    console.log(`  a new instance (HdlcAddress.createOneByteAddress): ${us(address)}`);
}

main();
