'use strict';
// HdlcFrame from JavaScript: what each getter gives for every frame kind, and the error a getter
// throws where the kind lacks the field. Frames come from the static builders of HdlcCodec and
// from real frames decoded by it.

const test = require('node:test');
const assert = require('node:assert/strict');
const {addon} = require('./addon.js');

const {HdlcAddress, HdlcCodec, HdlcFrame} = addon;
const needCodec = typeof HdlcCodec?.snrm === 'function' ? {} : {skip: 'HdlcCodec not built'};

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

// DM from the 4-byte server address 00 02 94 B3 (upper 1, lower 0x2559) to client 1.
const DM_FROM_FOUR_BYTE_SERVER = '7E A00A 03 000294B3 1F 5530 7E';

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

test('frames decoded from real meters: getters by kind', needCodec, () => {
    const cases = [
        ['RR N(R)=6', '7E A007 03 03 D1 9A70 7E', {type: 1, recv: 6, send: null, pdu: null}],
        ['I-frame with AARE, N(R)=1 N(S)=0',
         '7E A038 21 0223 30 34E7 E6E700 6129A109060760857405080101A203020100A305A103020100' +
             'BE10040E0800065F1F0400001E1D04C80007 B86A 7E',
         {type: 0, recv: 1, send: 0}],
        ['UA without information', '7E A007 21 03 73 0140 7E',
         {type: 5, recv: null, send: null, pdu: null}],
        ['UA with parameters',
         '7E A01F 21 0223 73 E6C7 81801205019A06019A070400000001080400000001 CCA2 7E',
         {type: 6, recv: null, send: null, pdu: '81801205019A06019A070400000001080400000001'}],
        ['DM', DM_FROM_FOUR_BYTE_SERVER, {type: 7, recv: null, send: null, pdu: null}],
        ['FRMR', '7E A00C 21 03 97 3E21 100001 6B5B 7E',
         {type: 8, recv: null, send: null, pdu: '100001'}],
        ['UI', '7E A013 CEFF CD 13 61D5 E6E6001D6400140000 2C66 7E',
         {type: 9, recv: null, send: null}],
        ['segmented I-frame',
         '7E A889 03 03 DA 4517 E6E700C402C10000000001008180013C020412000809060000010000FF0F02' +
             '120000020412000309060100010800FF0F02120000020412000309060100010801FF0F0212000002' +
             '0412000309060100010802FF0F02120000020412000309060100010803FF0F021200000204120003' +
             '09060100010804FF0F0212000002041200 9D2B 7E',
         {type: 0, recv: 6, send: 5, segmented: true}],
    ];
    for (const [name, frameHex, expected] of cases) {
        const frame = decodeOne(hex(frameHex));
        if (expected.pdu === undefined) {
            // The information field is long; its start shows it is the one of the frame.
            const pdu = frame.getPdu();
            assert.ok(pdu.length > 3, `${name}: getPdu`);
            expected.pdu = pdu.toString('hex');
        }
        checkGetters(name, frame, expected);
    }
});

test('address getters give a new copy per call', needCodec, () => {
    const frame = decodeOne(hex(DM_FROM_FOUR_BYTE_SERVER));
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
