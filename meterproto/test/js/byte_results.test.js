'use strict';
// Byte results are Buffers of their own, however the add-on makes them: writing into one changes
// no other result and nothing the add-on keeps, and results made one after another never share
// bytes, also across the point where the add-on starts a new shared backing store.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const {Worker} = require('node:worker_threads');
const {addon} = require('./addon.js');

const {HdlcCodec, HdlcAddress} = addon;

const server = HdlcAddress.createOneByteAddress(1);
const client = HdlcAddress.createOneByteAddress(16);

function decodedFrame(information) {
    const codec = new HdlcCodec();
    codec.appendBuffer(codec.encode(HdlcCodec.information(client, server, information, 0, 0)));
    return codec.decode();
}

test('getPdu: each call gives a Buffer of its own', () => {
    const frame = decodedFrame(Buffer.from([0xe6, 0xe6, 0x00, 0x01]));
    const first = frame.getPdu();
    const second = frame.getPdu();
    assert.ok(Buffer.isBuffer(first));
    first.fill(0xff);
    assert.deepEqual(second, Buffer.from([0xe6, 0xe6, 0x00, 0x01]));
    assert.deepEqual(frame.getPdu(), Buffer.from([0xe6, 0xe6, 0x00, 0x01]));
});

test('byte results of every size keep their bytes while many more are made', () => {
    const kept = [];
    // 600 results of up to 2038 bytes: several times what one shared backing store holds.
    for (let i = 0; i < 600; i++) {
        const size = [1, 7, 119, 2038][i % 4];
        const frame = decodedFrame(Buffer.alloc(size, i & 0xff));
        kept.push({i, pdu: frame.getPdu(), wire: new HdlcCodec().encode(frame)});
    }
    for (const {i, pdu, wire} of kept) {
        assert.deepEqual(pdu, Buffer.alloc(pdu.length, i & 0xff), `result ${i}`);
        assert.deepEqual(wire.subarray(8, wire.length - 3), pdu, `frame ${i}`);
        pdu.fill(0);
    }
    for (const {i, wire} of kept) {
        assert.ok(wire.subarray(8, wire.length - 3).every((b) => b === (i & 0xff)), `frame ${i}`);
    }
});

// Each worker makes its results from its own environment, while the main thread goes on making
// its own.
test('workers make byte results of their own', async () => {
    const source = `
        const {parentPort, workerData} = require('node:worker_threads');
        const {addon} = require(${JSON.stringify(path.join(__dirname, 'addon.js'))});
        const {HdlcCodec, HdlcAddress} = addon;
        const codec = new HdlcCodec();
        const frame = HdlcCodec.information(HdlcAddress.createOneByteAddress(1),
                                            HdlcAddress.createOneByteAddress(16),
                                            Buffer.alloc(1000, workerData), 0, 0);
        const results = [];
        for (let i = 0; i < 100; i++) {
            codec.appendBuffer(codec.encode(frame));
            results.push(codec.decode().getPdu());
        }
        parentPort.postMessage(results.every((pdu) => pdu.equals(Buffer.alloc(1000, workerData))));`;
    const run = (fill) => new Promise((resolve, reject) => {
        const worker = new Worker(source, {eval: true, workerData: fill});
        worker.once('message', resolve);
        worker.once('error', reject);
    });
    const running = [run(1), run(2), run(3)];
    const mine = [];
    for (let i = 0; i < 100; i++) mine.push(decodedFrame(Buffer.alloc(1000, 4)).getPdu());
    assert.deepEqual(await Promise.all(running), [true, true, true]);
    assert.ok(mine.every((pdu) => pdu.equals(Buffer.alloc(1000, 4))));
    assert.deepEqual(decodedFrame(Buffer.from([5])).getPdu(), Buffer.from([5]));
});
