'use strict';
// CosemCodec.decodeData of a load-profile buffer (an array of 1000 structures, each a 12-byte
// date-time octet string, two UInt32 and one UInt16) to plain objects, next to a decoder written
// in plain JavaScript that gives the same objects (plain_axdr_decoder.js, checked deep-equal
// first) and to JSON.parse of the same rows as JSON text (the octet strings as hex strings), in
// ns per row; then the cost of one call for a lone value, and CosemCodec.encodeData of 255 rows
// (the most one array holds on the wire). Medians of TRIALS runs, all in this one process.
//
//     METERPROTO_ADDON=build/meterproto.node node meterproto/bench/decode_data_bench.js

const path = require('node:path');
const util = require('node:util');

const {decodeAxdr} = require('./plain_axdr_decoder.js');

const mp = require(path.resolve(
    process.env.METERPROTO_ADDON || path.join(__dirname, '..', '..', 'build', 'meterproto.node')));

const ROWS = 1000;
const ENCODED_ROWS = 255;

function loadProfile(rows) {
    const parts = [Buffer.from([0x01, 0x82, rows >> 8, rows & 0xFF])];
    for (let row = 0; row < rows; ++row) {
        const clock = Buffer.from([0x07, 0xE2, 0x02, 0x0C, 0x05, row % 24, 0, 0, 0, 0x80, 0, 0]);
        const fields = Buffer.alloc(13);
        fields.writeUInt8(0x06, 0);
        fields.writeUInt32BE(100000 + row, 1);
        fields.writeUInt8(0x06, 5);
        fields.writeUInt32BE(row * 7, 6);
        fields.writeUInt8(0x12, 10);
        fields.writeUInt16BE(row & 0xFF, 11);
        parts.push(Buffer.from([0x02, 0x04, 0x09, clock.length]), clock, fields);
    }
    return Buffer.concat(parts);
}

// The plain objects with every Buffer written as its hex text.
const asJson = (plain) =>
    JSON.stringify(plain, (key, value) =>
        value && value.type === 'Buffer' ? Buffer.from(value.data).toString('hex') : value);

// ns per call of run, after a warm-up.
function nsPerCall(run, rounds) {
    for (let i = 0; i < Math.max(10, rounds / 10); ++i) run();
    const start = process.hrtime.bigint();
    for (let i = 0; i < rounds; ++i) run();
    return Number(process.hrtime.bigint() - start) / rounds;
}

function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = sorted.length >> 1;
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const wire = loadProfile(ROWS);
const codec = new mp.CosemCodec();
const decoded = codec.decodeData(wire);
if (!util.isDeepStrictEqual(decodeAxdr(wire), decoded)) {
    throw new Error('the plain-JavaScript decoder gives other objects than decodeData');
}
const json = asJson(decoded);
const single = Buffer.from([0x11, 0x22]);
if (!util.isDeepStrictEqual(decodeAxdr(single), codec.decodeData(single))) {
    throw new Error('the plain-JavaScript decoder gives another object for a lone UInt8');
}
const toEncode = mp.DlmsData.createNapiDataFromObject(
    codec.decodeData(loadProfile(ENCODED_ROWS)));

const rounds = Number(process.env.ROUNDS || 200);
const trials = Number(process.env.TRIALS || 7);
const singleCalls = rounds * 200;
let sink = 0;

const figures = {
    decodeData: () =>
        nsPerCall(() => { sink += codec.decodeData(wire).value.length; }, rounds) / ROWS,
    plainJs: () => nsPerCall(() => { sink += decodeAxdr(wire).value.length; }, rounds) / ROWS,
    jsonParse: () => nsPerCall(() => { sink += JSON.parse(json).value.length; }, rounds) / ROWS,
    oneValue: () => nsPerCall(() => { sink += codec.decodeData(single).value; }, singleCalls),
    oneValuePlainJs: () => nsPerCall(() => { sink += decodeAxdr(single).value; }, singleCalls),
    encodeData: () =>
        nsPerCall(() => { sink += mp.CosemCodec.encodeData(toEncode).length; }, rounds) /
        ENCODED_ROWS,
};
const runs = Object.fromEntries(Object.keys(figures).map((key) => [key, []]));
for (let trial = 0; trial < trials; ++trial) {
    for (const [key, figure] of Object.entries(figures)) runs[key].push(figure());
}
const m = Object.fromEntries(Object.entries(runs).map(([key, values]) => [key, median(values)]));
const ns = (value) => value.toFixed(0).padStart(6);

console.log(`buffer: ${ROWS} rows, ${wire.length} bytes of A-XDR, ${json.length} bytes of JSON; ` +
            `medians of ${trials} runs`);
console.log(`decodeData                 ${ns(m.decodeData)} ns/row`);
console.log(`plain-JavaScript decoder   ${ns(m.plainJs)} ns/row`);
console.log(`JSON.parse                 ${ns(m.jsonParse)} ns/row`);
console.log(`ratio decodeData / plain JavaScript: ${(m.decodeData / m.plainJs).toFixed(2)}`);
console.log(`ratio decodeData / JSON.parse:       ${(m.decodeData / m.jsonParse).toFixed(2)}`);
console.log(`one UInt8: decodeData ${ns(m.oneValue)} ns/call, ` +
            `plain JavaScript ${ns(m.oneValuePlainJs)} ns/call`);
console.log(`encodeData of ${ENCODED_ROWS} rows      ${ns(m.encodeData)} ns/row`);
if (sink === 0) console.log('');
