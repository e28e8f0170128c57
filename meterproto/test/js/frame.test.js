'use strict';
// The binding frame as scripts see it: construction rules, receiver and argument class checks,
// argument conversions with their messages and codes, property attributes, the keys of
// `exports`, worker threads, and an add-on that reaches Node-API only through its own table.

const test = require('node:test');
const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const {Worker} = require('node:worker_threads');
const {addon, addonFile} = require('./addon.js');

const {HdlcAddress, HdlcCodec, HdlcFrame} = addon;
const server = HdlcAddress.createOneByteAddress(1);
const client = HdlcAddress.createOneByteAddress(16);
const needCodec = typeof HdlcCodec?.snrm === 'function' ? {} : {skip: 'HdlcCodec not built'};

test('factory-only classes refuse new; native creation passes', () => {
    for (const [Class, message] of [[HdlcFrame, 'Can\'t construct HdlcFrame directly'],
                                    [HdlcAddress, 'Can\'t construct HdlcAddress directly']]) {
        assert.throws(() => new Class(), (error) => {
            assert.ok(error instanceof Error);
            assert.equal(error.message, message);
            assert.equal(error.code, 'Unknown');
            return true;
        });
    }
    assert.ok(server instanceof HdlcAddress);
    assert.equal(Object.getPrototypeOf(server), HdlcAddress.prototype);
});

test('a working constructor gives an instance', needCodec, () => {
    const codec = new HdlcCodec();
    assert.ok(codec instanceof HdlcCodec);
    assert.equal(codec.decode(), null);
    // Called without new, `this` is the exports object (or the global object, or any object
    // named with call): none of them may acquire a native codec.
    const calls = [['as a property of exports', () => addon.HdlcCodec()],
                   ['as a plain function', () => (0, addon.HdlcCodec)()],
                   ['with call on a plain object', () => HdlcCodec.call({})]];
    for (const [name, call] of calls) {
        assert.throws(call, {
            message: 'Class constructor HdlcCodec cannot be invoked without \'new\'',
            code: 'Unknown',
        }, name);
    }
    assert.throws(() => HdlcCodec.prototype.decode.call(addon),
                  {message: 'Failed to unwrap exclusive reference of `NapiHdlcCodec` type from ' +
                            'napi value'});
    assert.throws(() => HdlcCodec.prototype.decode.call(globalThis),
                  {message: 'Failed to unwrap exclusive reference of `NapiHdlcCodec` type from ' +
                            'napi value'});
    // A subclass constructs through new like the class itself.
    class LoggingCodec extends HdlcCodec {}
    assert.equal(new LoggingCodec().decode(), null);
});

test('an instance method with a receiver of another class names its native type', () => {
    const unwrapError = (type) => ({
        message: `Failed to unwrap exclusive reference of \`${type}\` type from napi value`,
        code: 'InvalidArg',
    });
    const cases = [
        ['HdlcAddress.rawValue on a plain object', HdlcAddress.prototype.rawValue, {},
         'NapiHdlcAddress'],
        ['HdlcAddress.rawValue on a number', HdlcAddress.prototype.rawValue, 5, 'NapiHdlcAddress'],
        ['HdlcAddress.isEqual on an object made from its prototype', HdlcAddress.prototype.isEqual,
         Object.create(HdlcAddress.prototype), 'NapiHdlcAddress'],
        ['HdlcFrame.getFrameType on an address', HdlcFrame.prototype.getFrameType, server,
         'NapiHdlcFrame'],
    ];
    if (needCodec.skip === undefined) {
        cases.push(['HdlcCodec.clearBuffer on a frame', HdlcCodec.prototype.clearBuffer,
                    HdlcCodec.snrm(server, client), 'NapiHdlcCodec']);
    }
    for (const [name, method, receiver, type] of cases) {
        assert.throws(() => method.call(receiver, server), unwrapError(type), name);
    }
});

test('a foreign receiver leaves the receiver untouched', needCodec, () => {
    const frame = HdlcCodec.information(server, client, Buffer.from('e6e600', 'hex'), 1, 2);
    assert.throws(() => HdlcCodec.prototype.clearBuffer.call(frame));
    assert.equal(frame.getPdu().toString('hex'), 'e6e600');
    assert.equal(frame.getSendSeq(), 1);
});

test('each receiver reaches its own native object, whatever was made or called before',
     needCodec, () => {
    const unwrapError = {
        message: 'Failed to unwrap exclusive reference of `NapiHdlcFrame` type from napi value',
        code: 'InvalidArg',
    };
    const frames = [1, 2, 3].map((n) => HdlcCodec.information(server, client, Buffer.from([n]),
                                                              n, 0));
    for (const index of [0, 2, 1, 2, 0]) {
        assert.equal(frames[index].getPdu()[0], index + 1, `frame ${index}`);
        assert.throws(() => HdlcFrame.prototype.getPdu.call(Object.create(HdlcFrame.prototype)),
                      unwrapError);
    }
    // Frames made and dropped, collected, finalized; the instances left still read their own.
    const script = `
        const {HdlcAddress, HdlcCodec} = require(process.argv[1]);
        const a = HdlcAddress.createOneByteAddress(1);
        const kept = HdlcCodec.information(a, a, Buffer.from([7]), 0, 0);
        const made = () => HdlcCodec.information(a, a, Buffer.from([9]), 1, 0).getSendSeq();
        for (let i = 0; i < 1000; i++) made();
        globalThis.gc();
        setImmediate(() => {
            if (made() !== 1 || kept.getPdu()[0] !== 7) process.exit(1);
            globalThis.gc();
            setImmediate(() => process.exit(kept.getSendSeq() === 0 ? 0 : 1));
        });`;
    const child = childProcess.spawnSync(process.execPath, ['--expose-gc', '-e', script,
                                                            addonFile]);
    assert.equal(child.status, 0, child.stderr.toString());
});

test('a class-typed argument of another class', needCodec, () => {
    const frame = HdlcCodec.snrm(server, client);
    assert.throws(() => server.isEqual(frame), {
        message: 'Failed to recover `NapiHdlcAddress` type from napi value',
        code: 'InvalidArg',
    });
    assert.throws(() => new HdlcCodec().encode(server), {
        message: 'Failed to recover `NapiHdlcFrame` type from napi value',
        code: 'InvalidArg',
    });
});

test('u8 arguments: range, kind of value, missing argument', needCodec, () => {
    const recvSeq = (value) => () => HdlcCodec.receiverReady(server, client, value);
    const byKind = (kind) => (error) => {
        assert.match(error.message, /^Failed to convert napi value /);
        assert.ok(error.message.includes(kind), error.message);
        assert.ok(error.message.endsWith('u8'), error.message);
        assert.equal(error.code, 'NumberExpected');
        return true;
    };
    assert.throws(recvSeq(256), {message: 'Failed to convert u32 to u8', code: 'GenericFailure'});
    assert.throws(recvSeq('3'), byKind('String'));
    assert.throws(() => HdlcCodec.receiverReady(server, client), byKind('Undefined'));
    // 255 passes the conversion and reaches the builder's own check.
    assert.throws(recvSeq(255), {
        message: 'Receive sequence out of range [Max=7, Actual=255]',
        code: 'Unknown',
    });
    // Arguments are converted left to right: the address fails before the number is looked at.
    assert.throws(() => HdlcCodec.receiverReady({}, client, 256),
                  {message: 'Failed to recover `NapiHdlcAddress` type from napi value'});
});

test('extra arguments are ignored', needCodec, () => {
    const codec = new HdlcCodec();
    assert.deepEqual(codec.encode(HdlcCodec.snrm(server, client, 'extra', 7)),
                     codec.encode(HdlcCodec.snrm(server, client)));
    assert.equal(HdlcAddress.createOneByteAddress(5, 'extra').rawValue(), 5);
});

test('static methods are fixed and hidden; instance methods are ordinary, in name order', () => {
    for (const name of ['createAutoSizeAddress', 'createFourBytesAddress', 'createOneByteAddress',
                        'createTwoBytesAddress']) {
        const descriptor = Object.getOwnPropertyDescriptor(HdlcAddress, name);
        assert.equal(descriptor.value.name, name);
        assert.deepEqual([descriptor.writable, descriptor.enumerable, descriptor.configurable],
                         [false, false, false], name);
    }
    assert.deepEqual(Object.keys(HdlcAddress), []);
    const prototypes = [
        [HdlcAddress, ['isEqual', 'rawValue']],
        [HdlcFrame, ['getDstAddress', 'getFrameType', 'getPdu', 'getRecvSeq', 'getSendSeq',
                     'getSrcAddress', 'isSegmented']],
    ];
    for (const [Class, names] of prototypes) {
        assert.deepEqual(Object.keys(Class.prototype), names, Class.name);
        for (const name of names) {
            const descriptor = Object.getOwnPropertyDescriptor(Class.prototype, name);
            assert.deepEqual([descriptor.writable, descriptor.enumerable, descriptor.configurable],
                             [true, true, true], `${Class.name}.${name}`);
            assert.equal(descriptor.value.name, name);
        }
    }
});

test('a core error reaches JavaScript as its top-level message only', needCodec, () => {
    // SNRM whose destination address has three bytes: the decoder's report wraps the address
    // reader's "Invalid address size" as its cause.
    const codec = new HdlcCodec();
    codec.appendBuffer(Buffer.from('7EA0090000012193B88A7E', 'hex'));
    assert.throws(() => codec.decode(), (error) => {
        assert.ok(error instanceof Error);
        assert.equal(error.message, 'Invalid destination address');
        assert.equal(error.code, 'Unknown');
        return true;
    });
});

test('an exception already pending is the one JavaScript receives', (t) => {
    if (typeof addon.DlmsData?.createNapiDataFromObject !== 'function') {
        t.skip('DlmsData not built');
        return;
    }
    const thrown = new RangeError('from the getter');
    const value = {get type() { throw thrown; }};
    assert.throws(() => addon.DlmsData.createNapiDataFromObject(value), (error) => error === thrown);
});

const CLASS_NAMES = [
    'CosemAttributeDescriptor', 'CosemCodec', 'CosemPduType', 'DlmsAuthentication', 'DlmsData',
    'DlmsInterfaceType', 'DlmsSettings', 'GetRequestParameters', 'HdlcAddress', 'HdlcCodec',
    'HdlcFrame', 'NapiBitString', 'ParameterizedAccess', 'VariableAccess',
];
const FUNCTION_NAMES = ['getServerAddressFromSerialNumber', 'getServerAddress'];
const ENUM_NAMES = [
    'DlmsDataType', 'DlmsAssociationResult', 'DlmsSourceDiagnostic',
    'VariableAccessSpecification', 'DlmsObjectType', 'DlmsDataAccessResult', 'ControlFrameTypes',
];

test('exports: functions first, then the 14 classes, then the enumeration objects', () => {
    const keys = Object.keys(addon);
    const functions = keys.filter((key) => FUNCTION_NAMES.includes(key));
    const classes = keys.filter((key) => CLASS_NAMES.includes(key));
    const enums = keys.filter((key) => ENUM_NAMES.includes(key));
    assert.deepEqual(keys, [...functions, ...classes, ...enums]);
    assert.deepEqual(functions, FUNCTION_NAMES.filter((name) => name in addon));
    assert.deepEqual([...classes].sort(), CLASS_NAMES);
    assert.deepEqual(enums, ENUM_NAMES.filter((name) => name in addon));
    for (const name of ['DlmsAuthentication', 'DlmsInterfaceType']) {
        // The enumeration objects replace the classes of the same names once the hook exists.
        const expected = enums.length ? 'object' : 'function';
        assert.equal(typeof addon[name], expected, name);
    }
});

// Loads the add-on in a worker and reports what that worker's classes make of its instances.
function runWorker() {
    const source = `
        const {parentPort} = require('node:worker_threads');
        const {addon} = require(${JSON.stringify(path.join(__dirname, 'addon.js'))});
        const {HdlcAddress, HdlcCodec} = addon;
        const address = HdlcAddress.createOneByteAddress(1);
        const report = {keys: Object.keys(addon), address: address instanceof HdlcAddress};
        if (typeof HdlcCodec?.snrm === 'function') {
            const frame = HdlcCodec.snrm(address, HdlcAddress.createOneByteAddress(16));
            report.frame = frame instanceof addon.HdlcFrame;
            report.frameAddress = frame.getDstAddress() instanceof HdlcAddress;
        }
        parentPort.postMessage(report);`;
    return new Promise((resolve, reject) => {
        const worker = new Worker(source, {eval: true});
        worker.once('message', resolve);
        worker.once('error', reject);
    });
}

test('workers get instances of their own classes', async () => {
    const reports = await Promise.all([runWorker(), runWorker(), runWorker()]);
    for (const report of reports) {
        assert.deepEqual(report.keys, Object.keys(addon));
        assert.equal(report.address, true);
        if ('frame' in report) {
            assert.equal(report.frame, true);
            assert.equal(report.frameAddress, true);
        }
    }
    // The workers' registrations left the main thread's classes in place.
    assert.ok(HdlcAddress.createOneByteAddress(2) instanceof HdlcAddress);
    if (needCodec.skip === undefined) {
        assert.ok(HdlcCodec.snrm(server, client).getDstAddress() instanceof HdlcAddress);
    }
});

test('the add-on imports no Node-API function by name', (t) => {
    const header = fs.readFileSync(addonFile).subarray(0, 4);
    if (!header.equals(Buffer.from([0x7f, 0x45, 0x4c, 0x46]))) {
        t.skip('not an ELF file');
        return;
    }
    const listed = childProcess.spawnSync('nm', ['-D', '--undefined-only', addonFile],
                                          {encoding: 'utf8'});
    if (listed.error) {
        t.skip('nm is not available');
        return;
    }
    assert.equal(listed.status, 0, listed.stderr);
    const napiSymbols = listed.stdout.split('\n').filter((line) => /\bnapi_/.test(line));
    assert.deepEqual(napiSymbols, []);
});
