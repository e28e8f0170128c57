'use strict';
// CosemCodec.decodeData of a load-profile buffer (an array of 1000 structures, each a 12-byte
// date-time octet string, two UInt32 and one UInt16) to plain objects, next to JSON.parse of the
// same rows as JSON text (the octet strings as hex strings), in ns per row; then the cost of one
// call for a lone value.
//
//     METERPROTO_ADDON=build/meterproto.node node meterproto/bench/decode_data_bench.js

const path = require('node:path');

const mp = require(path.resolve(
    process.env.METERPROTO_ADDON || path.join(__dirname, '..', '..', 'build', 'meterproto.node')));

const ROWS = 1000;

function loadProfile(rows) {
    const parts = [Buffer.from([0x01, 0x82, rows >> 8, rows & 0xFF])];
    for (let row = 0; row < rows; ++row) {
        const clock = Buffer.from([0x07, 0xE2, 0x02, 0x0C, 0x05, row % 24, 0, 0, 0, 0x80, 0, 0]);
        const fields = Buffer.alloc(17);
        fields.writeUInt8(0x06, 0);
        fields.writeUInt32BE(100000 + row, 1);
        fields.writeUInt8(0x06, 5);
        fields.writeUInt32BE(row * 7, 6);
        fields.writeUInt8(0x12, 10);
        fields.writeUInt16BE(row & 0xFF, 11);
        parts.push(Buffer.from([0x02, 0x04, 0x09, clock.length]), clock, fields.subarray(0, 13));
    }
    return Buffer.concat(parts);
}

// The plain objects with every Buffer written as its hex text.
const asJson = (plain) =>
    JSON.stringify(plain, (key, value) =>
        value && value.type === 'Buffer' ? Buffer.from(value.data).toString('hex') : value);

function nsPerRow(run, rounds) {
    for (let i = 0; i < Math.max(10, rounds / 10); ++i) run();
    const start = process.hrtime.bigint();
    for (let i = 0; i < rounds; ++i) run();
    const elapsed = Number(process.hrtime.bigint() - start);
    return elapsed / rounds / ROWS;
}

const wire = loadProfile(ROWS);
const codec = new mp.CosemCodec();
const json = asJson(codec.decodeData(wire));
let sink = 0;
const rounds = Number(process.env.ROUNDS || 300);

// What one call costs whatever its size: a lone UInt8, in ns per call.
const single = Buffer.from([0x11, 0x22]);
const singleCalls = rounds * 100;

const results = [];
for (let trial = 0; trial < 3; ++trial) {
    const decodeData = nsPerRow(() => { sink += codec.decodeData(wire).value.length; }, rounds);
    const jsonParse = nsPerRow(() => { sink += JSON.parse(json).value.length; }, rounds);
    const oneValue = nsPerRow(() => { sink += codec.decodeData(single).value; }, singleCalls) * ROWS;
    results.push({decodeData, jsonParse, oneValue});
}
const best = (key) => Math.min(...results.map((r) => r[key]));
const decodeData = best('decodeData');
const jsonParse = best('jsonParse');
console.log(`buffer: ${ROWS} rows, ${wire.length} bytes of A-XDR, ${json.length} bytes of JSON`);
console.log(`decodeData  ${decodeData.toFixed(0).padStart(6)} ns/row`);
console.log(`JSON.parse  ${jsonParse.toFixed(0).padStart(6)} ns/row`);
console.log(`ratio decodeData / JSON.parse: ${(decodeData / jsonParse).toFixed(2)}`);
console.log(`decodeData of one UInt8 ${best('oneValue').toFixed(0).padStart(6)} ns/call`);
if (sink === 0) console.log('');
