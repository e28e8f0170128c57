'use strict';
// The meter demo and its dialogue through the add-on against the meter simulator, whose frames
// and APDUs are built by code of its own: what the add-on decodes must be what the simulator
// meant, and the demo must print it and go on or stop as a meter engineer needs.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const {execFile} = require('node:child_process');

const examples = path.join(__dirname, '..', '..', '..', 'examples');
const {EventEmitter} = require('node:events');
const {loadMeterproto, readMeter, MeterSession} = require(path.join(examples, 'meter-session.js'));
const {startMeterSimulator, hdlc} = require(path.join(examples, 'meter-simulator.js'));

const mp = loadMeterproto();
const NOW = new Date(Date.UTC(2026, 11, 27, 15, 4, 5, 670));
const PASSWORD = 'Mtr-pw-19';
const NAMEPLATE = `Nameplate ${'0123456789'.repeat(13)}.`;  // 141 bytes

async function withSimulator(t, options = {}) {
    const logs = [];
    const meter = await startMeterSimulator({
        password: PASSWORD,
        now: () => NOW,
        energy: 987654,
        scaler: -1,
        serialNumber: 'E2E-0042',
        nameplate: NAMEPLATE,
        ...options,
        log: (level, message) => logs.push(`${level} ${message}`)
    });
    t.after(() => meter.close());
    return {port: meter.port, logs};
}

function runDemo(args) {
    return new Promise((resolve) => {
        execFile(
            process.execPath, [path.join(examples, 'meter-demo.js'), ...args], {
                env: {...process.env, METERPROTO_ADDON: process.env.METERPROTO_ADDON ?? ''},
                timeout: 60000
            },
            (error, stdout, stderr) => resolve({code: error ? error.code : 0, stdout, stderr}));
    });
}

const CLOCK = '2026-12-27 15:04:05.67 (date-time, deviation 0 min, status 0x00)';
const RELEASED = 'Released (DISC answered by UA with parameters)';

// Each run: the simulator's options, the demo's arguments, the exit code, lines the output must
// hold (stdout, in this order) and the one line on stderr.
const RUNS = [
    {
        name: 'logical names with a password: the object list and the clock',
        args: ['--password', PASSWORD],
        lines: [
            'Association accepted (AARQ/AARE): logical names, low-level security, DLMS version 6, ' +
                'conformance 001014, max PDU 256 bytes',
            '15:0.0.40.0.0.255:2: object list of 6 objects',
            '    0.0.40.0.0.255       AssociationLogicalName (15), version 1',
            '    0.0.1.0.0.255        Clock (8), version 0',
            `8:0.0.1.0.0.255:2: ${CLOCK}`,
            RELEASED,
        ],
    },
    {
        name: 'logical names without authentication; an object the meter lacks is passed by',
        args: ['--read', '3:9.9.9.9.9.9:2,3:1.0.1.8.0.255:2,3:1.0.1.8.0.255:3,7:1.0.99.1.0.255:2'],
        lines: [
            'Association accepted (AARQ/AARE): logical names, no authentication',
            '3:9.9.9.9.9.9:2: not read: Data access error: Undefined object',
            '3:1.0.1.8.0.255:2: 987654 (UInt32)',
            '3:1.0.1.8.0.255:3: {-1 (Int8), 30 (Enum)}',
            '7:1.0.99.1.0.255:2: array of 24 elements, 3 data blocks',
            '    {2026-12-26 16:00:00.00 (date-time, deviation 0 min, status 0x00), 0 (UInt8), ',
            '    ... 14 more',
            RELEASED,
        ],
    },
    {
        name: 'short names with a password: the object list, and the clock found through it',
        args: ['--referencing', 'sn', '--password', PASSWORD],
        lines: [
            'Association accepted (AARQ/AARE): short names, low-level security',
            '0xFA08: object list of 5 objects',
            '    0.0.1.0.0.255        Clock (8), version 0  0x2000',
            `0.0.1.0.0.255:2 (0x2008): ${CLOCK}`,
            RELEASED,
        ],
    },
    {
        name: 'short names without authentication: long text, names the meter lacks',
        args: ['--referencing', 'sn', '--read', '0.0.96.1.1.255:2,0x2208,7.7.7.7.7.7:2,12040'],
        lines: [
            `0.0.96.1.1.255:2 (0x2408): "${NAMEPLATE}" (String, 141 bytes)`,
            '0x2208: "E2E-0042" (String, 8 bytes)',
            '7.7.7.7.7.7:2: not read: Not in the association\'s object list',
            '0x2F08: not read: Data access error: Undefined object',
            RELEASED,
        ],
    },
    {
        name: 'a request longer than the meter takes in one frame goes in segments',
        meter: {maxInfoLength: 40},
        args: ['--password', PASSWORD, '--read', '8:0.0.1.0.0.255:2'],
        lines: [
            'Link up (SNRM/UA): the meter sends up to 40 and takes up to 40 bytes',
            'Association accepted (AARQ/AARE): logical names, low-level security',
            `8:0.0.1.0.0.255:2: ${CLOCK}`,
        ],
    },
    {
        name: 'a wrong password',
        args: ['--password', 'Zq-not-it'],
        code: 1,
        stderr: 'The meter refused the association: PermanentRejected (AuthenticationFailure)',
        meterLog: 'DISC from client 16',
    },
    {
        name: 'short names to a meter that speaks logical names only',
        meter: {referencing: 'ln'},
        args: ['--referencing', 'sn'],
        code: 1,
        stderr: 'The meter answered the AARQ with a frame reject (FRMR, no information field)',
        meterLog: 'DISC from client 16',
    },
    {
        name: 'a client address that HDLC cannot carry ends the demo and its connection',
        args: ['--client', '200'],
        code: 1,
        stderr: 'The client address must be below 128',
    },
    {
        name: 'a meter at another address',
        meter: {serverAddress: {logical: 1, physical: 18}},
        args: ['--timeout', '300'],
        code: 1,
        stderr: 'No answer from the meter to the SNRM within 300 ms',
    },
];

test('the demo against the simulator', async (t) => {
    for (const run of RUNS) {
        await t.test(run.name, async (t) => {
            const {port, logs} = await withSimulator(t, run.meter);
            const result =
                await runDemo(['--host', '127.0.0.1', '--port', String(port), ...run.args]);
            assert.equal(result.code, run.code ?? 0, result.stderr);
            let at = 0;
            for (const line of run.lines ?? []) {
                const found = result.stdout.indexOf(line, at);
                assert.ok(found >= 0, `"${line}" missing or out of order in:\n${result.stdout}`);
                at = found + line.length;
            }
            assert.equal(result.stderr.trim(), run.stderr ? `meter-demo: ${run.stderr}` : '');
            if (run.code) assert.ok(!result.stdout.includes('Released'));
            if (run.meterLog)
                assert.ok(logs.some((line) => line.includes(run.meterLog)), logs.join('\n'));
            for (const secret of [PASSWORD, 'Zq-not-it']) {
                assert.ok(!result.stdout.includes(secret) && !result.stderr.includes(secret));
            }
        });
    }
});

test('without --host the demo reads its own simulator', async () => {
    const {code, stdout, stderr} = await runDemo([]);
    assert.equal(code, 0, stderr);
    assert.match(stdout, /^No --host given: started the meter simulator on 127\.0\.0\.1:\d+$/m);
    assert.match(stdout, /^15:0\.0\.40\.0\.0\.255:2: object list of 6 objects$/m);
    assert.match(
        stdout, /^8:0\.0\.1\.0\.0\.255:2: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d\d \(date-time/m);
    assert.ok(stdout.endsWith(`${RELEASED}\n`));
});

test('values decode to what the simulator holds', async (t) => {
    const {port, logs} = await withSimulator(t, {serverAddress: {logical: 1, physical: 300}});
    const read = async (referencing, reads) => {
        const events = [];
        const summary = await readMeter(
            mp, {host: '127.0.0.1', port, serverPhysical: 300, referencing, reads},
            (event) => events.push(event));
        return {summary, values: events.filter((event) => event.kind === 'value')};
    };
    const ln = await read('ln', [
        {classId: 15, obis: [0, 0, 40, 0, 0, 255], attribute: 2},
        {classId: 1, obis: [0, 0, 96, 1, 1, 255], attribute: 2},
    ]);
    assert.deepEqual(ln.summary, {values: 2, errors: 0});
    assert.deepEqual(ln.values[0].objects.map((object) => object.obis.join('.')), [
        '0.0.40.0.0.255', '0.0.1.0.0.255', '1.0.1.8.0.255', '0.0.96.1.0.255', '0.0.96.1.1.255',
        '1.0.99.1.0.255'
    ]);
    // Access rights of the clock: attributes 1 and 2 read-only, no method.
    const access = (id) => ({
        type: mp.DlmsDataType.Structure,
        value: [
            {type: mp.DlmsDataType.Int8, value: id},
            {type: mp.DlmsDataType.Enum, value: 1},
            {type: mp.DlmsDataType.None, value: null},
        ]
    });
    assert.deepEqual(ln.values[0].data.value[1].value[3].value, [
        {type: mp.DlmsDataType.Array, value: [access(1), access(2)]},
        {type: mp.DlmsDataType.Array, value: []},
    ]);
    assert.deepEqual(ln.values[1].data, {type: mp.DlmsDataType.String, value: NAMEPLATE});

    const sn = await read('sn', [{obis: [0, 0, 1, 0, 0, 255], attribute: 2}, {shortName: 0xfa08}]);
    assert.deepEqual(sn.values[0].item.shortName, 0x2008);
    assert.deepEqual(
        sn.values[0].data,
        {type: mp.DlmsDataType.OctetString, value: Buffer.from('07ea0c1b070f040543000000', 'hex')});
    assert.deepEqual(
        sn.values[1].objects.map((object) => object.shortName),
        [0xfa00, 0x2000, 0x2100, 0x2200, 0x2400]);
    assert.deepEqual(logs.filter((line) => line.startsWith('warn')), []);
});

test('a segment the meter does not acknowledge ends the request', async () => {
    // A meter that answers every segment with RR N(R) 0: it still waits for the first one.
    const socket = new EventEmitter();
    const sent = [];
    socket.write = (bytes) => {
        sent.push(hdlc.parseFrame(Buffer.from(bytes)).frame);
        const rr = hdlc.encodeFrame({
            destination: Buffer.from([0x21]),
            source: hdlc.encodeServerAddress(1, 17),
            control: hdlc.controlByte.receiveReady(0),
        });
        setImmediate(() => socket.emit('data', rr));
    };
    const session = new MeterSession(mp, socket, {timeoutMs: 300});
    session.link = {maxInfoReceive: 8};
    await assert.rejects(
        session.exchange(Buffer.alloc(20, 0xe6), 'GET'),
        {message: 'The meter did not take a segment of the GET (RR N(R) 0, expected 1)'});
    assert.deepEqual(sent.map((frame) => [frame.ns, frame.segmented]), [[0, true]]);
});
