'use strict';
// Cost of the encode paths a client script runs per request, through the add-on: HDLC I-frames
// built and encoded, a GET request built and encoded, and A-XDR values written from their plain
// objects. Run it against two builds to compare them. Prints medians; asserts nothing.
//
//   METERPROTO_ADDON=build/meterproto.node node meterproto/bench/encode_bench.js [calls]

const path = require('node:path');
const {RUNS, medianNs} = require('./timing');

const addonFile = process.env.METERPROTO_ADDON ||
    path.join(__dirname, '..', '..', 'build', 'meterproto.node');
const {HdlcCodec, HdlcAddress, CosemCodec, CosemAttributeDescriptor, GetRequestParameters,
       DlmsData} = require(path.resolve(addonFile));

const CALLS = Number(process.argv[2] || 50000);

const server = HdlcAddress.createOneByteAddress(1);
const client = HdlcAddress.createOneByteAddress(16);
const hdlc = new HdlcCodec();
const cosem = new CosemCodec();
const clock = new CosemAttributeDescriptor(8, [0, 0, 1, 0, 0, 255], 2);

// One row of a load profile: a date-time and three registers.
const profileRow = {type: 2, value: [
    {type: 9, value: Buffer.from('07EA0C1B0612000000FFC400', 'hex')},
    {type: 6, value: 123456}, {type: 6, value: 7890}, {type: 18, value: 230},
]};
const profile = {type: 1, value: Array(100).fill(profileRow)};

let sink = 0;
const cases = [];
for (const length of [32, 128, 2047]) {
    const info = Buffer.alloc(length - 9, 0x5a);
    cases.push([`HdlcCodec.information + encode, L=${length}`, (count) => {
        for (let i = 0; i < count; i++) {
            sink += hdlc.encode(HdlcCodec.information(client, server, info, i & 7, 0)).length;
        }
    }]);
}
cases.push(['HdlcCodec.receiverReady + encode', (count) => {
    for (let i = 0; i < count; i++) {
        sink += hdlc.encode(HdlcCodec.receiverReady(client, server, i & 7)).length;
    }
}]);
cases.push(['GET request: newNormalRequest + getRequestPdu + encode', (count) => {
    for (let i = 0; i < count; i++) {
        const parameters = GetRequestParameters.newNormalRequest(true, true, 1, clock);
        sink += cosem.encode(cosem.getRequestPdu(parameters)).length;
    }
}]);
cases.push(['A-XDR: createNapiDataFromObject + encodeData, one profile row', (count) => {
    for (let i = 0; i < count; i++) {
        sink += CosemCodec.encodeData(DlmsData.createNapiDataFromObject(profileRow)).length;
    }
}]);
cases.push(['A-XDR: createNapiDataFromObject + encodeData, 100 rows (per row)', (count) => {
    for (let i = 0; i < count / 100; i++) {
        sink += CosemCodec.encodeData(DlmsData.createNapiDataFromObject(profile)).length;
    }
}]);

console.log(`Encode paths, medians of ${RUNS} runs of ${CALLS} calls (${addonFile})`);
for (const [name, body] of cases) {
    console.log(`  ${name.padEnd(66)} ${(medianNs(CALLS, body) / 1000).toFixed(3)} µs`);
}
if (sink === 0) throw new Error('nothing measured');
