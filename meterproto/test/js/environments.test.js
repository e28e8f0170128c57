'use strict';
// Every environment that loads the add-on (a worker thread, a further load of the library in
// one thread) has classes and a plain-object builder of its own, and gives them up as it ends.

const test = require('node:test');
const assert = require('node:assert/strict');
const {Worker} = require('node:worker_threads');

const {addonFile} = require('./addon.js');

const wireHex = '0203 0A0161 0902ABCD 1105'.replace(/\s+/g, '');
const expected = {type: 2, value: [{type: 10, value: 'a'},
                                   {type: 9, value: Buffer.from('abcd', 'hex')},
                                   {type: 17, value: 5}]};

function load() {
    const module = {exports: {}};
    process.dlopen(module, addonFile);
    return module.exports;
}

test('two loads in one thread keep their own classes, call after call', () => {
    const first = load();
    const second = load();
    const firstCodec = new first.CosemCodec();
    const secondCodec = new second.CosemCodec();
    for (let round = 0; round < 3; ++round) {
        const pairs = [[first, second, firstCodec], [second, first, secondCodec]];
        for (const [own, other, codec] of pairs) {
            assert.deepStrictEqual(codec.decodeData(Buffer.from(wireHex, 'hex')), expected);
            const data = own.DlmsData.createNapiDataFromObject({type: 17, value: 1});
            assert.ok(data instanceof own.DlmsData);
            assert.ok(!(data instanceof other.DlmsData));
            assert.equal(own.CosemCodec.encodeData(data).toString('hex'), '1101');
            const next = own.GetRequestParameters.newNextRequest(true, true, 1, 5);
            const pdu = codec.getRequestPdu(next);
            assert.ok(pdu instanceof own.CosemPduType);
            assert.ok(!(pdu instanceof other.CosemPduType));
        }
    }
});

// Loads the add-on in a worker, makes instances natively and decodes, then ends.
function runWorker() {
    const source = `
        const {parentPort, workerData} = require('node:worker_threads');
        const mp = require(workerData.addonFile);
        const codec = new mp.CosemCodec();
        const decoded = codec.decodeData(Buffer.from(workerData.wireHex, 'hex'));
        const data = mp.DlmsData.createNapiDataFromObject(decoded);
        parentPort.postMessage({json: JSON.stringify(decoded), own: data instanceof mp.DlmsData,
                                encoded: mp.CosemCodec.encodeData(data).toString('hex')});`;
    return new Promise((resolve, reject) => {
        const worker = new Worker(source, {eval: true, workerData: {addonFile, wireHex}});
        let message;
        worker.once('message', (value) => { message = value; });
        worker.once('error', reject);
        worker.once('exit',
                    (code) => (code === 0 ? resolve(message) : reject(new Error(`exit ${code}`))));
    });
}

test('worker threads load the add-on again and again, and end cleanly', async () => {
    const result = {json: JSON.stringify(expected), own: true, encoded: wireHex.toLowerCase()};
    for (let round = 0; round < 10; ++round) {
        assert.deepStrictEqual(await runWorker(), result);
    }
    assert.deepStrictEqual(await Promise.all([runWorker(), runWorker(), runWorker(), runWorker()]),
                           [result, result, result, result]);
    const {CosemCodec} = require(addonFile);
    assert.deepStrictEqual(new CosemCodec().decodeData(Buffer.from(wireHex, 'hex')), expected);
});
