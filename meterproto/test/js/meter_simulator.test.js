'use strict';
// The meter simulator's own wire code, checked against the CRC check value and real frames, and
// its answers on a TCP connection driven byte by byte (no add-on involved).

const test = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');
const path = require('node:path');

const {startMeterSimulator, hdlc, cosem} =
    require(path.join(__dirname, '..', '..', '..', 'examples', 'meter-simulator.js'));

const {hex} = require('./fixtures.js');
const {needVectors, vectors} = require('./peer_vectors.js');

const frameHex = (vector) => vector.hex_with_flags ?? vector.hex;
function realFrame(text) {
    const found = vectors.find((vector) => frameHex(vector).toUpperCase() === text.toUpperCase());
    assert.ok(found, `${text} is not among the peer vectors`);
    return hex(frameHex(found));
}

test('FCS-16 of "123456789" is the CRC-16/X-25 check value', () => {
    assert.equal(hdlc.fcs16(Buffer.from('123456789', 'ascii')), 0x906e);
});

test('frames the simulator builds equal real meter frames', needVectors, () => {
    const lnContext = hex('60857405080101');
    const cases = [
        {
            name: 'UA with 1-byte negotiation parameters',
            frame: {
                destination: hex('03'),
                source: hex('03'),
                control: hdlc.controlByte.unnumberedAck,
                information: hdlc.encodeNegotiation({
                    maxInfoTransmit: 128,
                    maxInfoReceive: 128,
                    windowTransmit: 1,
                    windowReceive: 1
                })
            },
            real: '7EA01E03037340CC818012050180060180070400000001080400000001533B7E',
        },
        {
            name: 'UA without information',
            frame: {
                destination: hex('21'),
                source: hex('03'),
                control: hdlc.controlByte.unnumberedAck
            },
            real: '7EA00721037301407E',
        },
        {
            name: 'I-frame with an accepted logical-name AARE',
            frame: {
                destination: hex('21'),
                source: hdlc.encodeServerAddress(1, 17),
                control: hdlc.controlByte.information(0, 1),
                information: Buffer.concat([
                    hex('E6E700'), cosem.buildAare({
                        contextName: lnContext,
                        result: 0,
                        diagnostic: 0,
                        userInformation: cosem.buildInitiateResponse(
                            {conformance: 0x001e1d, maxPduSize: 0x04c8, shortNames: false}),
                    })
                ])
            },
            real:
                '7EA0382102233034E7E6E7006129A109060760857405080101A203020100A305A103020100BE10040E' +
                '0800065F1F0400001E1D04C80007B86A7E',
        },
        {
            name: 'I-frame with an AARE refusing a wrong password',
            frame: {
                destination: hex('21'),
                source: hdlc.encodeServerAddress(1, 0),
                control: hdlc.controlByte.information(0, 1),
                information: Buffer.concat([
                    hex('E6E700'),
                    cosem.buildAare({contextName: lnContext, result: 1, diagnostic: 13})
                ])
            },
            real:
                '7EA026210201304F22E6E7006117A109060760857405080101A203020101A305A10302010DAE4F7E',
        },
        {
            name: 'I-frame N(S) 6 N(R) 7 with a data-access error',
            frame: {
                destination: hex('21'),
                source: hex('03'),
                control: hdlc.controlByte.information(6, 7),
                information: hex('E6E700 C401C10103')
            },
            real: '7EA0112103FCC5B4E6E700C401C1010373827E',
        },
    ];
    for (const {name, frame, real} of cases) {
        assert.equal(
            hdlc.encodeFrame(frame).toString('hex'), realFrame(real).toString('hex'), name);
    }
});

test(
    'every real frame parses and re-encodes byte for byte unless its checks fail', needVectors,
    () => {
        let parsed = 0;
        for (const vector of vectors.filter((v) => v.layer === 'hdlc')) {
            const bytes = hex(frameHex(vector));
            const checksHold =
                vector.crc_ok !== false && vector.hcs_ok !== false && vector.fcs_ok !== false;
            const result = hdlc.parseFrame(bytes);
            assert.equal(Boolean(result.frame), checksHold, `${vector.id}: ${result.error}`);
            if (!result.frame) continue;
            const {destination, source, control, information, segmented} = result.frame;
            const again = hdlc.encodeFrame({
                destination: destination.bytes,
                source: source.bytes,
                control,
                information,
                segmented
            });
            assert.equal(again.toString('hex'), bytes.toString('hex'), vector.id);
            parsed++;
        }
        assert.ok(parsed > 50);
    });

test('client frames are read field by field', () => {
    const cases = [
        {
            name: 'SNRM to a 2-byte server address',
            frame: '7EA00802232193BD647E',
            expect: {kind: 'SNRM', pf: 1, server: [1, 17], client: 16, information: null}
        },
        {
            name: 'SNRM with negotiation to a 4-byte address',
            frame: '7EA023000234692193B018818014050205DC060205DC070400000001080400000001A90D7E',
            expect: {
                kind: 'SNRM',
                pf: 1,
                server: [1, 3380],
                client: 16,
                negotiation: {
                    maxInfoTransmit: 1500,
                    maxInfoReceive: 1500,
                    windowTransmit: 1,
                    windowReceive: 1
                }
            }
        },
        {
            name: 'RR N(R) 6',
            frame: '7EA0070303D19A707E',
            expect: {kind: 'RR', pf: 1, nr: 6, server: [1, null], client: 1}
        },
        {
            name: 'I-frame with GET-Request-Next',
            frame: '7EA0130303FC303BE6E600C002C10000000151BE7E',
            expect: {kind: 'I', pf: 1, nr: 7, ns: 6, information: 'e6e600c002c100000001'}
        },
        {
            name: 'DISC to a 4-byte address',
            frame: '7EA00A00020023215314B77E',
            expect: {kind: 'DISC', pf: 1, server: [1, 17], client: 16}
        },
    ];
    for (const {name, frame, expect} of cases) {
        const {frame: parsed, error} = hdlc.parseFrame(hex(frame));
        assert.ok(parsed, `${name}: ${error}`);
        assert.equal(parsed.kind, expect.kind, name);
        assert.equal(parsed.pf, expect.pf, name);
        if ('nr' in expect) assert.equal(parsed.nr, expect.nr, name);
        if ('ns' in expect) assert.equal(parsed.ns, expect.ns, name);
        if (expect.server) {
            assert.deepEqual(
                [parsed.destination.upper, parsed.destination.lower], expect.server, name);
        }
        if ('client' in expect) assert.equal(parsed.source.upper, expect.client, name);
        if (expect.information === null) assert.equal(parsed.information, null, name);
        if (typeof expect.information === 'string') {
            assert.equal(parsed.information.toString('hex'), expect.information, name);
        }
        if (expect.negotiation) {
            assert.deepEqual(hdlc.decodeNegotiation(parsed.information), expect.negotiation, name);
        }
    }
});

test('the frame reader finds frames in a stream and refuses broken ones early', () => {
    const snrm = hex('7EA00802232193BD647E');
    const rr = hex('7EA0070303D19A707E');
    const collect = (chunks) => {
        const reader = new hdlc.FrameReader();
        const out = [];
        for (const chunk of chunks) {
            reader.push(chunk);
            for (let r = reader.next(); r; r = reader.next())
                out.push(r.frame ? r.frame.kind : r.error);
        }
        return {out, left: reader.buffer.toString('hex')};
    };
    const cases = [
        {name: 'noise before a frame', chunks: [hex('0011227E'), snrm], out: ['SNRM']},
        {
            name: 'a frame split byte by byte',
            chunks: [...snrm].map((b) => Buffer.from([b])),
            out: ['SNRM']
        },
        {
            name: 'two frames sharing one flag',
            chunks: [Buffer.concat([snrm, rr.subarray(1)])],
            out: ['SNRM', 'RR']
        },
        {
            name: 'an FCS error, then a good frame',
            chunks: [hex('7EA00802232193BD657E'), snrm],
            out: ['FCS mismatch', 'SNRM']
        },
        // Announces 0x7FF bytes; the wrong HCS shows as soon as the header is in.
        {
            name: 'a bad header with a huge length',
            chunks: [hex('7EA7FF02232110AAAA'), snrm],
            out: ['HCS mismatch', 'SNRM']
        },
        {
            name: 'a three-byte address',
            chunks: [hex('7EA009020203219300007E'), snrm],
            out: ['invalid destination address', 'SNRM']
        },
    ];
    for (const {name, chunks, out} of cases) {
        assert.deepEqual(collect(chunks).out, out, name);
    }
    assert.equal(collect([snrm.subarray(0, 5)]).left, snrm.subarray(0, 5).toString('hex'));
});

test('A-XDR lengths of 128 and more take the form 81 LL', () => {
    const cases = [
        [cosem.axdr.octetString(Buffer.alloc(127)), '097f', 129],
        [cosem.axdr.octetString(Buffer.alloc(128)), '098180', 131],
        [cosem.axdr.visibleString('x'.repeat(130)), '0a8182', 133],
        [cosem.axdr.visibleString('x'.repeat(255)), '0a81ff', 258],
        [cosem.axdr.structure(new Array(200).fill(cosem.axdr.unsigned(0))), '0281c8', 403],
    ];
    for (const [bytes, head, length] of cases) {
        assert.equal(bytes.subarray(0, head.length / 2).toString('hex'), head);
        assert.equal(bytes.length, length, head);
        assert.equal(cosem.axdrValueLength(bytes, 0), length, head);
    }
});

test('A-XDR values are stepped over by their length', () => {
    const cases = [
        ['11 05', 2],
        ['09 03 010203', 5],
        ['01 02 1101 120200', 7],
        ['02 02 0F FF 16 1E', 6],
        ['01 81 80', -1],
        ['09 05 0102', -1],
        ['07', -1],
        ['19 00', -1],
    ];
    for (const [value, length] of cases)
        assert.equal(cosem.axdrValueLength(hex(value), 0), length, value);
});

// A raw client: frames built and read with the simulator's own pieces, one answer per request.
async function rawClient(port) {
    const socket = net.connect(port, '127.0.0.1');
    await new Promise((resolve, reject) => socket.once('connect', resolve).once('error', reject));
    const reader = new hdlc.FrameReader();
    const frames = [];
    let waiting = null;
    socket.on('data', (chunk) => {
        reader.push(chunk);
        for (let r = reader.next(); r; r = reader.next()) frames.push(r);
        if (waiting && frames.length) waiting();
    });
    const server = hdlc.encodeServerAddress(1, 17);
    const client = hex('21');
    const link = {
        send(control, information = null, segmented = false) {
            socket.write(hdlc.encodeFrame(
                {destination: server, source: client, control, information, segmented}));
        },
        sendRaw(bytes) { socket.write(bytes); },
        async receive() {
            if (!frames.length) {
                await new Promise((resolve, reject) => {
                    const timer = setTimeout(() => reject(new Error('no answer')), 3000);
                    waiting = () => {
                        clearTimeout(timer);
                        waiting = null;
                        resolve();
                    };
                });
            }
            const {frame, error} = frames.shift();
            assert.ok(frame, error);
            return frame;
        },
        // One APDU in an I-frame; returns the answer with segments joined through RR.
        vs: 0,
        vr: 0,
        async request(apdu) {
            this.send(
                hdlc.controlByte.information(this.vs, this.vr),
                Buffer.concat([hex('E6E600'), apdu]));
            this.vs = (this.vs + 1) % 8;
            const parts = [];
            let segments = 0;
            for (;;) {
                const frame = await this.receive();
                assert.equal(frame.kind, 'I');
                assert.equal(frame.ns, this.vr);
                assert.equal(frame.nr, this.vs);
                this.vr = (this.vr + 1) % 8;
                parts.push(frame.information);
                segments++;
                if (!frame.segmented) break;
                this.send(hdlc.controlByte.receiveReady(this.vr));
            }
            const joined = Buffer.concat(parts);
            assert.equal(joined.subarray(0, 3).toString('hex'), 'e6e700');
            return {apdu: joined.subarray(3), segments};
        },
        close: () => socket.destroy(),
    };
    return link;
}

const SNRM = 0x93;
const DISC = 0x53;
const aarq = (contextId, password) => {
    const auth = password === undefined ?
        '' :
        `8A020780 8B0760857405080201 AC${(password.length + 2).toString(16).padStart(2, '0')}80` +
            `${password.length.toString(16).padStart(2, '0')}${
                Buffer.from(password).toString('hex')}`;
    const body =
        hex(`A1090607608574050801 0${contextId} ${auth} BE10040E01000000065F1F0400FFFFFF0100`);
    return Buffer.concat([Buffer.from([0x60, body.length]), body]);
};

test('on TCP the simulator answers link, association and data requests', async (t) => {
    const logs = [];
    const now = new Date(Date.UTC(2026, 11, 27, 15, 4, 5));
    const meter = await startMeterSimulator({
        password: 'secret-7',
        now: () => now,
        log: (level, message) => logs.push(`${level} ${message}`)
    });
    t.after(() => meter.close());
    const client = await rawClient(meter.port);
    t.after(() => client.close());

    // A corrupted frame and an I-frame before any SNRM.
    client.sendRaw(hex('7EA00802232193BD657E'));
    client.send(hdlc.controlByte.information(0, 0), hex('E6E600C001C100080000010000FF0200'));
    assert.equal((await client.receive()).kind, 'DM');
    assert.ok(logs.some((line) => line.startsWith('warn malformed frame dropped (FCS mismatch)')));

    client.send(SNRM);
    const ua = await client.receive();
    assert.equal(ua.kind, 'UA');
    assert.deepEqual(
        hdlc.decodeNegotiation(ua.information),
        {maxInfoTransmit: 128, maxInfoReceive: 128, windowTransmit: 1, windowReceive: 1});

    const refused = await client.request(aarq(1, 'guess-1'));
    assert.equal(
        refused.apdu.toString('hex'),
        cosem.buildAare({contextName: hex('60857405080101'), result: 1, diagnostic: 13})
            .toString('hex'));

    // A damaged frame holding the password: dropped, and logged without the password.
    const damaged = hdlc.encodeFrame({
        destination: hdlc.encodeServerAddress(1, 17),
        source: hex('21'),
        control: hdlc.controlByte.information(1, 1),
        information: Buffer.concat([hex('E6E600'), aarq(1, 'secret-7')])
    });
    damaged[damaged.length - 2] ^= 0xff;
    client.sendRaw(damaged);

    const accepted = await client.request(aarq(1, 'secret-7'));
    assert.equal(
        accepted.apdu.toString('hex'),
        '6136a109060760857405080101a203020100a305a103020100880207808907608574050802' +
            '01be10040e0800065f1f040000101401000007');

    const clock = await client.request(hex('C001C100080000010000FF0200'));
    assert.equal(
        clock.apdu.toString('hex'), `c401c100090c${cosem.encodeDateTime(now).toString('hex')}`);
    assert.equal(
        cosem.encodeDateTime(now).toString('hex'),
        '07ea0c1b070f0405000000' +
            '00');

    const cases = [
        ['unknown object', 'C001C200030000636363FF0200', 'c401c20104'],
        ['wrong class', 'C001C300010100010800FF0200', 'c401c30109'],
        ['attribute without read access', 'C001C400030100010800FF0900', 'c401c40103'],
        ['next block without a transfer', 'C002C500000001', 'c401c50110'],
        ['short-name read in a logical-name association', '050102 2108', 'd80101'],
    ];
    for (const [name, request, answer] of cases) {
        assert.equal((await client.request(hex(request))).apdu.toString('hex'), answer, name);
    }

    // The profile needs data blocks, and each block HDLC segments fetched with RR.
    let response = await client.request(hex('C001C1000701006301 00FF0200'));
    const raw = [];
    let blocks = 0;
    for (;;) {
        const apdu = response.apdu;
        assert.equal(apdu.subarray(0, 3).toString('hex'), 'c402c1');
        if (apdu[3] === 0) assert.ok(response.segments > 1, 'a full block travels in segments');
        const blockNumber = apdu.readUInt32BE(4);
        assert.equal(blockNumber, ++blocks);
        assert.equal(apdu[8], 0);
        const length = apdu[9] === 0x81 ? apdu[10] : apdu[9];
        const data = apdu.subarray(apdu[9] === 0x81 ? 11 : 10);
        assert.equal(data.length, length);
        raw.push(data);
        if (apdu[3] === 1) break;
        const next = Buffer.from([0xc0, 0x02, 0xc1, 0, 0, 0, 0]);
        next.writeUInt32BE(blockNumber, 3);
        response = await client.request(next);
    }
    const buffer = Buffer.concat(raw);
    assert.ok(blocks >= 2);
    assert.equal(buffer.subarray(0, 2).toString('hex'), '0118');
    assert.equal(cosem.axdrValueLength(buffer, 0), buffer.length);
    // The last row is the last full hour, the register value at that time.
    assert.equal(
        buffer.subarray(-23).toString('hex'),
        '0203090c07ea0c1b070f000000000000110006' + (1234567).toString(16).padStart(8, '0'));

    // The association's object list: class 15 at 0.0.40.0.0.255 lists itself first.
    const objectList = await client.request(hex('C001C1000F0000280000FF0200'));
    assert.ok(objectList.apdu.toString('hex').startsWith(
        'c401c100' +
        '0106' +
        '0204 12000f 1101 0906 0000280000ff'.replace(/ /g, '') +
        '0202 0102 0203 0f01 1601 00 0203 0f02 1601 00 0100'.replace(/ /g, '')));

    // RLRQ (reason normal) ends the association; the link stays up.
    assert.equal((await client.request(hex('6203800100'))).apdu.toString('hex'), '6303800100');
    assert.equal(
        (await client.request(hex('C001C100080000010000FF0200'))).apdu.toString('hex'), 'd80101');

    client.send(DISC);
    const released = await client.receive();
    assert.equal(released.kind, 'UA');
    assert.deepEqual(
        hdlc.decodeNegotiation(released.information),
        {maxInfoTransmit: 128, maxInfoReceive: 128, windowTransmit: 1, windowReceive: 1});
    client.send(DISC);
    assert.equal((await client.receive()).kind, 'DM');

    // A short-name association: ReadRequest by name, GET refused.
    client.vs = 0;
    client.vr = 0;
    client.send(SNRM);
    assert.equal((await client.receive()).kind, 'UA');
    const sn = await client.request(aarq(2));
    assert.equal(sn.apdu[0], 0x61);
    assert.equal(sn.apdu.subarray(-2).toString('hex'), 'fa00');
    const read = await client.request(hex('0503 022208 022108 022008'));
    assert.equal(
        read.apdu.toString('hex'),
        '0c03' +
            '000a0b' + Buffer.from('SIM00012345').toString('hex') + '0006' +
            (1234567).toString(16).padStart(8, '0') + '00090c' +
            cosem.encodeDateTime(now).toString('hex'));
    assert.equal((await client.request(hex('0501022210'))).apdu.toString('hex'), '0c010103');
    // The object list of class 12 at base name 0xFA00, and a text of 148 bytes (length 81 94).
    assert.ok(
        (await client.request(hex('050102FA08')))
            .apdu.toString('hex')
            .startsWith(
                '0c0100 0105 0204 10fa00 12000c 1102 0906 0000280000ff 0204 102000 120008'.replace(
                    / /g, '')));
    const nameplate = (await client.request(hex('0501022408'))).apdu;
    assert.equal(nameplate.subarray(0, 6).toString('hex'), '0c01000a8194');
    assert.equal(nameplate.length, 6 + 148);
    assert.equal(
        (await client.request(hex('C001C100080000010000FF0200'))).apdu.toString('hex'), 'd80101');

    assert.equal(logs.filter((line) => line.includes('malformed frame dropped')).length, 2);
    const secrets = ['secret-7', 'guess-1'].flatMap((p) => [p, Buffer.from(p).toString('hex')]);
    assert.ok(logs.every((line) => secrets.every((secret) => !line.includes(secret))));
});

test('what the meter cannot take is answered by a frame reject without information', async (t) => {
    const logs = [];
    const meter = await startMeterSimulator(
        {referencing: 'ln', maxInfoLength: 64, log: (level, message) => logs.push(message)});
    t.after(() => meter.close());
    const client = await rawClient(meter.port);
    t.after(() => client.close());
    client.send(SNRM);
    assert.deepEqual(
        hdlc.decodeNegotiation((await client.receive()).information),
        {maxInfoTransmit: 64, maxInfoReceive: 64, windowTransmit: 1, windowReceive: 1});

    const cases = [
        [
            'an AARQ for short names', hdlc.controlByte.information(0, 0),
            Buffer.concat([hex('E6E600'), aarq(2)])
        ],
        [
            'an information field over the 64 bytes offered', hdlc.controlByte.information(1, 0),
            Buffer.alloc(65)
        ],
        ['an unknown control byte', 0x33, null],
    ];
    for (const [name, control, information] of cases) {
        client.send(control, information);
        const reject = await client.receive();
        assert.equal(reject.kind, 'FRMR', name);
        // As the field meters send it: 7E A0 08, addresses, 97, FCS, 7E; no HCS.
        const bytes = hdlc.encodeFrame({
            destination: reject.destination.bytes,
            source: reject.source.bytes,
            control: reject.control,
            information: reject.information
        });
        assert.equal(bytes.toString('hex'), '7ea0082102239750e27e', name);
    }
    assert.equal(logs.filter((line) => line.startsWith('frame rejected (FRMR)')).length, 3);
});
