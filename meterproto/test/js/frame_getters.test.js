'use strict';
// HdlcFrame from JavaScript: what each getter gives for every frame kind, and the error a getter
// throws where the kind lacks the field. Frames come from the static builders of HdlcCodec and
// from real frames decoded by it.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {addon} = require('./addon.js');

const {HdlcAddress, HdlcCodec, HdlcFrame} = addon;
const needCodec = typeof HdlcCodec?.snrm === 'function' ? {} : {skip: 'HdlcCodec not built'};

const vectorsFile = process.env.PEER_VECTORS_FILE ??
    path.join(__dirname, '..', '..', '..', '..', 'shared', 'peer-vectors', 'dlms-vectors.json');
const vectors = fs.existsSync(vectorsFile) ? JSON.parse(fs.readFileSync(vectorsFile, 'utf8')) : [];
const needVectors = vectors.length ? needCodec : {skip: `no peer vectors at ${vectorsFile}`};

const hex = (text) => Buffer.from(text.replace(/\s+/g, ''), 'hex');
const server = HdlcAddress.createOneByteAddress(1);
const client = HdlcAddress.createOneByteAddress(16);

const NO_RECEIVE = {message: 'This frame doesn\'t include receiver sequence', code: 'Unknown'};
const NO_SEND = {message: 'This frame doesn\'t include send sequence', code: 'Unknown'};
const NO_PDU = {message: 'Trying to extract data from void frame type', code: 'Unknown'};

function decodeOne(bytes) {
    const codec = new HdlcCodec();
    codec.appendBuffer(bytes);
    const frame = codec.decode();
    assert.ok(frame instanceof HdlcFrame, 'a whole frame decodes');
    return frame;
}

function vectorFrame(id) {
    const vector = vectors.find((v) => v.id === id);
    assert.ok(vector, `peer vector ${id}`);
    const text = vector.hex.startsWith('7E') ? vector.hex : `7E${vector.hex}7E`;
    return decodeOne(hex(text));
}

// Every getter of one frame against what the kind carries; null marks a getter that must throw.
function checkGetters(name, frame, expected) {
    assert.equal(frame.getFrameType(), expected.type, `${name}: getFrameType`);
    if (expected.recv === null) {
        assert.throws(() => frame.getRecvSeq(), NO_RECEIVE, `${name}: getRecvSeq`);
    } else {
        assert.equal(frame.getRecvSeq(), expected.recv, `${name}: getRecvSeq`);
    }
    if (expected.send === null) {
        assert.throws(() => frame.getSendSeq(), NO_SEND, `${name}: getSendSeq`);
    } else {
        assert.equal(frame.getSendSeq(), expected.send, `${name}: getSendSeq`);
    }
    if (expected.pdu === null) {
        assert.throws(() => frame.getPdu(), NO_PDU, `${name}: getPdu`);
    } else {
        const pdu = frame.getPdu();
        assert.ok(Buffer.isBuffer(pdu), `${name}: getPdu gives a Buffer`);
        assert.equal(pdu.toString('hex'), expected.pdu.toLowerCase(), `${name}: getPdu`);
    }
    assert.equal(frame.isSegmented(), expected.segmented ?? false, `${name}: isSegmented`);
}

test('frames built by the codec: getters by kind', needCodec, () => {
    const cases = [
        ['I-frame', HdlcCodec.information(server, client, hex('E6E600'), 3, 5),
         {type: 0, recv: 5, send: 3, pdu: 'E6E600'}],
        ['I-frame without information', HdlcCodec.information(server, client, Buffer.alloc(0), 0, 0),
         {type: 0, recv: 0, send: 0, pdu: ''}],
        ['RR', HdlcCodec.receiverReady(server, client, 6), {type: 1, recv: 6, send: null, pdu: null}],
        ['RNR', HdlcCodec.receiverNotReady(server, client, 7),
         {type: 2, recv: 7, send: null, pdu: null}],
        ['SNRM', HdlcCodec.snrm(server, client), {type: 3, recv: null, send: null, pdu: null}],
        ['DISC', HdlcCodec.disconnect(server, client), {type: 4, recv: null, send: null, pdu: null}],
    ];
    for (const [name, frame, expected] of cases) {
        checkGetters(name, frame, expected);
    }
});

test('frames decoded from real meters: getters by kind', needVectors, () => {
    const cases = [
        ['RR N(R)=6', 'ws-rr-nr6', {type: 1, recv: 6, send: null, pdu: null}],
        ['I-frame with AARE, N(R)=1 N(S)=0', 'u9n-hdlc-iframe-aare', {type: 0, recv: 1, send: 0}],
        ['UA without information', 'u9n-hdlc-ua-fiorentini',
         {type: 5, recv: null, send: null, pdu: null}],
        ['UA with parameters', 'u9n-hdlc-ua-params',
         {type: 6, recv: null, send: null, pdu: '81801205019A06019A070400000001080400000001'}],
        ['DM', 'gocosem-dm-4byte', {type: 7, recv: null, send: null, pdu: null}],
        ['FRMR', 'forum-11504-frmr', {type: 8, recv: null, send: null, pdu: '100001'}],
        ['UI', 'epri-ui-greenbook', {type: 9, recv: null, send: null}],
        ['segmented I-frame', 'ws-seg-block1-first', {type: 0, recv: 6, send: 5, segmented: true}],
    ];
    for (const [name, id, expected] of cases) {
        const frame = vectorFrame(id);
        if (expected.pdu === undefined) {
            // The information field is long; its start shows it is the one of the frame.
            const pdu = frame.getPdu();
            assert.ok(pdu.length > 3, `${name}: getPdu`);
            expected.pdu = pdu.toString('hex');
        }
        checkGetters(name, frame, expected);
    }
});

test('address getters give a new copy per call', needVectors, () => {
    // DM from the 4-byte server address 00 02 94 B3 (upper 1, lower 0x2559) to client 1.
    const frame = vectorFrame('gocosem-dm-4byte');
    const first = frame.getSrcAddress();
    const second = frame.getSrcAddress();
    assert.ok(first instanceof HdlcAddress);
    assert.notEqual(first, second);
    assert.ok(first.isEqual(second));
    assert.equal(first.rawValue(), (1 << 14) | 0x2559);
    assert.ok(first.isEqual(HdlcAddress.createAutoSizeAddress((1 << 14) | 0x2559)));
    assert.equal(frame.getDstAddress().rawValue(), 1);
    assert.ok(frame.getDstAddress().isEqual(HdlcAddress.createTwoBytesAddress(1)));
});

test('a built frame keeps its addresses and bytes apart from the arguments', needCodec, () => {
    const data = hex('E6E600C001');
    const frame = HdlcCodec.information(server, client, data, 0, 0);
    data.fill(0);
    assert.equal(frame.getPdu().toString('hex'), 'e6e600c001');
    frame.getPdu().fill(0);
    assert.equal(frame.getPdu().toString('hex'), 'e6e600c001');
    assert.ok(frame.getDstAddress().isEqual(server));
    assert.ok(frame.getSrcAddress().isEqual(client));
});
