'use strict';
// The meter demo's dialogue through the add-on against the meter simulator, whose frames and
// APDUs are built by code of its own: what the add-on decodes must be what the simulator meant.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const examples = path.join(__dirname, '..', '..', '..', 'examples');
const {loadMeterproto, readMeter, AssociationRejectedError} =
    require(path.join(examples, 'meter-session.js'));
const {startMeterSimulator} = require(path.join(examples, 'meter-simulator.js'));
const {hex} = require('./fixtures.js');

const mp = loadMeterproto();
const NOW = new Date(Date.UTC(2026, 11, 27, 15, 4, 5, 670));
const PASSWORD = 'Mtr-pw-19';

async function withSimulator(t, options = {}) {
    const logs = [];
    const meter = await startMeterSimulator({
        password: PASSWORD,
        now: () => NOW,
        energy: 987654,
        scaler: -1,
        serialNumber: 'E2E-0042',
        ...options,
        log: (level, message) => logs.push(`${level} ${message}`)
    });
    t.after(() => meter.close());
    return {port: meter.port, logs};
}

// Date-time of the profile row `hoursBack` full hours before NOW (Sunday 27 December 2026).
const profileTime = (hour, day = 0x1b, weekday = 7) =>
    Buffer.from([0x07, 0xea, 0x0c, day, weekday, hour, 0, 0, 0, 0, 0, 0]);

test('a reading decodes every value the meter sent', async (t) => {
    const {port, logs} = await withSimulator(t);
    const warnings = [];
    const reading = await readMeter(
        mp,
        {host: '127.0.0.1', port, password: PASSWORD, warn: (message) => warnings.push(message)});

    assert.deepEqual(
        reading.link,
        {maxInfoTransmit: 128, maxInfoReceive: 128, windowTransmit: 1, windowReceive: 1});
    // Conformance: block transfer with GET, GET, selective access; max PDU as the meter offers.
    assert.deepEqual(
        reading.association,
        {lowLevelSecurity: true, dlmsVersion: 6, conformance: 0x001014, maxPduSize: 256});
    assert.deepEqual(
        reading.shortNameAssociation,
        {lowLevelSecurity: true, dlmsVersion: 6, conformance: 0x100220, maxPduSize: 256});

    assert.deepEqual(
        reading.clock,
        {type: mp.DlmsDataType.OctetString, value: hex('07EA 0C 1B 07 0F 04 05 43 0000 00')});
    assert.deepEqual(reading.energy, {type: mp.DlmsDataType.UInt32, value: 987654});
    assert.deepEqual(reading.energyScalerUnit, {
        type: mp.DlmsDataType.Structure,
        value: [
            {type: mp.DlmsDataType.Int8, value: -1},
            {type: mp.DlmsDataType.Enum, value: 30},
        ]
    });
    assert.deepEqual(reading.deviceId, {type: mp.DlmsDataType.String, value: 'E2E-0042'});

    // 24 rows of 23 bytes: three blocks of at most 244 bytes, each in several HDLC segments.
    const {data, blocks} = reading.loadProfile;
    assert.equal(blocks, 3);
    assert.equal(data.type, mp.DlmsDataType.Array);
    assert.equal(data.value.length, 24);
    const row = (time, value) => ({
        type: mp.DlmsDataType.Structure,
        value: [
            {type: mp.DlmsDataType.OctetString, value: time},
            {type: mp.DlmsDataType.UInt8, value: 0},
            {type: mp.DlmsDataType.UInt32, value},
        ]
    });
    assert.deepEqual(data.value[23], row(profileTime(15), 987654));
    // 15:00 consumed 40 + 10 * (15 % 5) = 40, so 14:00 ended 40 lower.
    assert.deepEqual(data.value[22], row(profileTime(14), 987614));
    assert.deepEqual(data.value[0], row(profileTime(16, 0x1a, 6), data.value[0].value[2].value));
    for (let i = 1; i < 24; i++) {
        assert.ok(
            data.value[i].value[2].value > data.value[i - 1].value[2].value, `row ${i} grows`);
    }

    assert.deepEqual(warnings, []);
    assert.deepEqual(logs.filter((line) => line.startsWith('warn')), []);
    assert.ok(logs.every((line) => !line.includes(PASSWORD)));
});

test('association without authentication and a refused password', async (t) => {
    const {port, logs} = await withSimulator(t);
    const open = await readMeter(mp, {host: '127.0.0.1', port});
    assert.equal(open.association.lowLevelSecurity, false);
    assert.deepEqual(open.energy, {type: mp.DlmsDataType.UInt32, value: 987654});

    const cases = [
        {name: 'wrong password', password: 'Mtr-pw-18'},
        {name: 'empty password', password: ''},
        {name: 'password with a trailing blank', password: `${PASSWORD} `},
    ];
    for (const {name, password} of cases) {
        await assert.rejects(readMeter(mp, {host: '127.0.0.1', port, password}), (error) => {
            assert.ok(error instanceof AssociationRejectedError, name);
            assert.equal(error.result, mp.DlmsAssociationResult.PermanentRejected, name);
            assert.equal(error.diagnostic, mp.DlmsSourceDiagnostic.AuthenticationFailure, name);
            assert.equal(
                error.message,
                'The meter refused the association: PermanentRejected (AuthenticationFailure)');
            assert.ok(!error.message.includes(password) || password === '', name);
            return true;
        });
    }
    // After each refusal the session released the link: the meter saw a DISC, not a dead socket.
    assert.equal(logs.filter((line) => line.includes('DISC from client')).length, 2 + cases.length);
});

test('a meter at another server address does not answer', async (t) => {
    const {port, logs} = await withSimulator(t, {serverAddress: {logical: 1, physical: 18}});
    await assert.rejects(
        readMeter(mp, {host: '127.0.0.1', port, timeoutMs: 300}),
        {message: 'SNRM: No answer from the meter within 300 ms'});
    assert.ok(logs.some((line) => line.includes('frame for server 0223 ignored')));
});

test('the simulator and the demo agree on a four-byte server address', async (t) => {
    const {port} = await withSimulator(t, {serverAddress: {logical: 1, physical: 300}});
    const reading = await readMeter(mp, {host: '127.0.0.1', port, serverPhysical: 300});
    assert.deepEqual(reading.deviceId, {type: mp.DlmsDataType.String, value: 'E2E-0042'});
});

test('the demo program prints the reading and never the password', async () => {
    const {execFile} = require('node:child_process');
    const run = (args) => new Promise((resolve) => {
        execFile(
            process.execPath, [path.join(examples, 'meter-demo.js'), ...args], {
                env: {...process.env, METERPROTO_ADDON: process.env.METERPROTO_ADDON ?? ''},
                timeout: 60000
            },
            (error, stdout, stderr) => resolve({code: error ? error.code : 0, stdout, stderr}));
    });
    const {DEFAULT_PASSWORD} = require(path.join(examples, 'meter-simulator.js'));
    const good = await run(['--password', DEFAULT_PASSWORD]);
    assert.equal(good.code, 0, good.stderr);
    for (const line
             of ['Association, logical names (AARQ/AARE): accepted, low-level security',
                 'Load profile 1.0.99.1.0.255: 24 entries in 3 data blocks',
                 'Device ID (short name 0x2208): "SIM00012345"']) {
        assert.ok(good.stdout.includes(line), line);
    }
    const bad = await run(['--password', 'Zq-not-it']);
    assert.equal(bad.code, 1);
    assert.equal(
        bad.stderr.trim(),
        'meter-demo: The meter refused the association: PermanentRejected ' +
            '(AuthenticationFailure)');
    for (const output of [good.stdout, good.stderr, bad.stdout, bad.stderr]) {
        assert.ok(!output.includes(DEFAULT_PASSWORD) && !output.includes('Zq-not-it'));
    }
});
