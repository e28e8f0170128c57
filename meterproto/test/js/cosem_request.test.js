'use strict';
// COSEM requests as a script builds them: CosemAttributeDescriptor, GetRequestParameters,
// VariableAccess and ParameterizedAccess, turned into PDUs by CosemCodec and encoded, with the
// messages and codes of every refusal.

const test = require('node:test');
const assert = require('node:assert/strict');
const {spawnSync} = require('node:child_process');

const {addon: mp, addonFile} = require('./addon.js');
const {hex, clean, error, startsWith} = require('./cosem_request_support.js');
const {CosemAttributeDescriptor, GetRequestParameters, VariableAccess, ParameterizedAccess,
       CosemCodec, CosemPduType, DlmsData, HdlcAddress} = mp;

const codec = new CosemCodec();
const encodeHex = (pdu) => codec.encode(pdu).toString('hex').toUpperCase();
const data = (object) => DlmsData.createNapiDataFromObject(object);
const clock = () => new CosemAttributeDescriptor(8, [0, 0, 1, 0, 0, 255], 2);

test('attribute descriptors encode themselves as a GET request writes them', () => {
    const cases = [
        ['clock time', [8, [0, 0, 1, 0, 0, 255], 2], '0008 0000010000FF 02'],
        ['empty instance id', [1, [], 2], '0001 02'],
        ['any instance id length', [1, [1, 2, 3, 4, 5, 6, 7, 8], 3], '0001 0102030405060708 03'],
        ['attribute -56 is C8', [3, [1, 0, 1, 8, 0, 255], -56], '0003 0100010800FF C8'],
        ['largest class id', [65535, [0], -128], 'FFFF 00 80'],
    ];
    for (const [name, args, expected] of cases) {
        const descriptor = new CosemAttributeDescriptor(...args);
        assert.ok(descriptor instanceof CosemAttributeDescriptor, name);
        const bytes = descriptor.encodeToBuffer();
        assert.ok(Buffer.isBuffer(bytes), name);
        assert.equal(bytes.toString('hex').toUpperCase(), clean(expected), name);
    }
});

test('constructors refuse arguments of the wrong kind or range', () => {
    const cases = [
        ['attribute id 200', () => new CosemAttributeDescriptor(1, [], 200),
         error('Failed to convert i32 to i8', 'GenericFailure')],
        ['class id 65536', () => new CosemAttributeDescriptor(65536, [], 2),
         error('Failed to convert u32 to u16', 'GenericFailure')],
        ['instance id element 256', () => new CosemAttributeDescriptor(1, [0, 256], 2),
         error('Failed to convert u32 to u8', 'GenericFailure')],
        ['instance id element a string', () => new CosemAttributeDescriptor(1, ['a'], 2),
         startsWith('Failed to convert napi value String', 'NumberExpected')],
        ['instance id a Buffer', () => new CosemAttributeDescriptor(1, hex('0000010000FF'), 2),
         error('Given napi value is not an array', 'InvalidArg')],
        ['instance id a string', () => new CosemAttributeDescriptor(1, '0.0.1.0.0.255', 2),
         error('Given napi value is not an array', 'InvalidArg')],
        ['class id missing', () => new CosemAttributeDescriptor(),
         startsWith('Failed to convert napi value Undefined', 'NumberExpected')],
        ['short name 64000', () => new VariableAccess(64000, 0),
         error('Failed to convert i32 to i16', 'GenericFailure')],
        ['index 65536', () => new VariableAccess(0, 65536),
         error('Failed to convert u32 to u16', 'GenericFailure')],
        ['parameterized access without a VariableAccess',
         () => new ParameterizedAccess({shortName: 1}, 1, data({type: 17, value: 0})),
         error('Failed to recover `NapiVariableAccess` type from napi value', 'InvalidArg')],
        ['parameterized access with a descriptor as variable',
         () => new ParameterizedAccess(clock(), 1, data({type: 17, value: 0})),
         error('Failed to recover `NapiVariableAccess` type from napi value', 'InvalidArg')],
        ['parameterized access selector 256',
         () => new ParameterizedAccess(new VariableAccess(1, 0), 256, data({type: 17, value: 0})),
         error('Failed to convert u32 to u8', 'GenericFailure')],
        ['parameterized access with a plain parameter',
         () => new ParameterizedAccess(new VariableAccess(1, 0), 1, {type: 0, value: null}),
         error('Failed to recover `NapiData` type from napi value', 'InvalidArg')],
        ['GetRequestParameters from JavaScript', () => new GetRequestParameters(),
         error("Can't construct CosemPdu directly", 'Unknown')],
    ];
    for (const [name, make, check] of cases) assert.throws(make, check, name);
});

test('GET request bodies encode behind the LLC header', () => {
    const range = data({type: 2, value: [{type: 17, value: 5}, {type: 9, value: hex('0102')}]});
    const cases = [
        ['normal, clock time', GetRequestParameters.newNormalRequest(true, true, 1, clock()),
         'E6E600 C001 C1 0008 0000010000FF 02 00'],
        ['next, block 5', GetRequestParameters.newNextRequest(true, true, 1, 5),
         'E6E600 C002 C1 00000005'],
        ['next, largest block', GetRequestParameters.newNextRequest(false, false, 0, 0xFFFFFFFF),
         'E6E600 C002 00 FFFFFFFF'],
        ['normal with access selector 1',
         GetRequestParameters.newNormalRequestWithAccessSelector(true, true, 1, clock(), range),
         'E6E600 C001 C1 0008 0000010000FF 02 01 01 0202 1105 09020102'],
        // A plain 8-bit sum: invoke ids from 64 on carry into the upper bits.
        ['invoke 64 with service class', GetRequestParameters.newNormalRequest(false, true, 64, clock()),
         'E6E600 C001 80 0008 0000010000FF 02 00'],
        ['invoke 255 with priority', GetRequestParameters.newNormalRequest(true, false, 255, clock()),
         'E6E600 C001 7F 0008 0000010000FF 02 00'],
        ['invoke 15, no flags', GetRequestParameters.newNextRequest(false, false, 15, 1),
         'E6E600 C002 0F 00000001'],
    ];
    for (const [name, parameters, expected] of cases) {
        assert.ok(parameters instanceof GetRequestParameters, name);
        const pdu = codec.getRequestPdu(parameters);
        assert.ok(pdu instanceof CosemPduType, name);
        assert.equal(encodeHex(pdu), clean(expected), name);
        // The same PDU encodes to the same bytes again, and the parameters can be used again.
        assert.equal(encodeHex(pdu), clean(expected), name);
        assert.equal(encodeHex(codec.getRequestPdu(parameters)), clean(expected), name);
    }
});

test('GET request factories refuse arguments of the wrong kind or range', () => {
    const cases = [
        ['next without block number', () => GetRequestParameters.newNextRequest(true, true, 1),
         startsWith('Failed to convert napi value Undefined', 'NumberExpected')],
        ['invoke id 256', () => GetRequestParameters.newNextRequest(true, true, 256, 1),
         error('Failed to convert u32 to u8', 'GenericFailure')],
        ['priority not a boolean', () => GetRequestParameters.newNextRequest(1, true, 1, 1),
         startsWith('Failed to convert napi value', 'BooleanExpected')],
        ['descriptor a VariableAccess',
         () => GetRequestParameters.newNormalRequest(true, true, 1, new VariableAccess(1, 0)),
         error('Failed to recover `NapiCosemAttributeDescriptor` type from napi value', 'InvalidArg')],
        ['descriptor a plain object', () => GetRequestParameters.newNormalRequest(true, true, 1, {}),
         error('Failed to recover `NapiCosemAttributeDescriptor` type from napi value', 'InvalidArg')],
        ['access parameters a plain object',
         () => GetRequestParameters.newNormalRequestWithAccessSelector(true, true, 1, clock(),
                                                                       {type: 0, value: null}),
         error('Failed to recover `NapiData` type from napi value', 'InvalidArg')],
        ['encodeToBuffer on another instance',
         () => CosemAttributeDescriptor.prototype.encodeToBuffer.call(new VariableAccess(1, 0)),
         error('Failed to unwrap exclusive reference of `NapiCosemAttributeDescriptor` type from napi value',
               'InvalidArg')],
        ['getRequestPdu with an address',
         () => codec.getRequestPdu(HdlcAddress.createOneByteAddress(1)),
         error('Failed to recover `NapiGetRequestParameters` type from napi value', 'InvalidArg')],
        ['getRequestPdu on a foreign receiver',
         () => CosemCodec.prototype.getRequestPdu.call(clock(),
                                                       GetRequestParameters.newNextRequest(true, true, 1, 1)),
         error('Failed to unwrap exclusive reference of `NapiCosemCodec` type from napi value', 'InvalidArg')],
    ];
    for (const [name, make, check] of cases) assert.throws(make, check, name);
});

test('short-name reads encode the variable names with their 16-bit wrap-around', () => {
    const variables = (...pairs) => pairs.map(([name, index]) => new VariableAccess(name, index));
    const cases = [
        ['FA08', variables([-1536, 1]), 'E6E600 05 01 02FA08'],
        ['no variables', [], 'E6E600 05 00'],
        ['two names', variables([-768, 1], [-256, 1]), 'E6E600 05 02 02FD08 02FF08'],
        ['index 0x2000 wraps to offset 0', variables([0x100, 0x2000]), 'E6E600 05 01 020100'],
        ['index 0x8000 counts as 0x0FFF', variables([0x100, 0x8000]), 'E6E600 05 01 0280F8'],
        ['index 0xFFFF counts as 0x0FFF', variables([0x100, 0xFFFF]), 'E6E600 05 01 0280F8'],
        ['sum wraps past 0xFFFF', variables([-8, 1]), 'E6E600 05 01 020000'],
    ];
    for (const [name, list, expected] of cases) {
        assert.equal(encodeHex(codec.readReqPdu(list)), clean(expected), name);
    }
    const most = codec.encode(codec.readReqPdu(variables(...Array(255).fill([0x100, 0]))));
    assert.equal(most.length, 3 + 2 + 3 * 255);
    assert.equal(most[4], 0xFF);
});

test('a parameterized read always counts one access', () => {
    const cases = [
        ['selector 1, U32 parameter', [-1536, 2], 1, {type: 6, value: 7}, 'E6E600 05 01 04 FA10 01 0600000007'],
        ['selector 0, U8 parameter', [0x100, 0x8000], 0, {type: 17, value: 0}, 'E6E600 05 01 04 80F8 00 1100'],
        ['selector 255, structure', [0x3848, 0], 255,
         {type: 2, value: [{type: 18, value: 0x0102}, {type: 15, value: -1}]},
         'E6E600 05 01 04 3848 FF 0202 120102 0FFF'],
    ];
    for (const [name, [shortName, index], selector, parameter, expected] of cases) {
        const access = new ParameterizedAccess(new VariableAccess(shortName, index), selector, data(parameter));
        assert.ok(access instanceof ParameterizedAccess, name);
        assert.equal(encodeHex(codec.readRequestPduFromParameterizedAccess(access)), clean(expected), name);
    }
});

test('read requests and encode refuse what they cannot take', () => {
    const tooMany = Array.from({length: 256}, () => new VariableAccess(1, 0));
    const cases = [
        ['an array holding a plain object', () => codec.readReqPdu([new VariableAccess(1, 0), {}]),
         error('Failed to recover `NapiVariableAccess` type from napi value', 'InvalidArg')],
        ['an array holding a descriptor', () => codec.readReqPdu([clock()]),
         error('Failed to recover `NapiVariableAccess` type from napi value', 'InvalidArg')],
        ['not an array', () => codec.readReqPdu(new VariableAccess(1, 0)),
         error('Given napi value is not an array', 'InvalidArg')],
        ['a parameterized read from a VariableAccess',
         () => codec.readRequestPduFromParameterizedAccess(new VariableAccess(1, 0)),
         error('Failed to recover `NapiParameterizedAccess` type from napi value', 'InvalidArg')],
        ['256 variables', () => codec.encode(codec.readReqPdu(tooMany)),
         error('Unable to read more than 255 variables [Found=256]', 'Unknown')],
        ['encode of a DlmsData', () => codec.encode(data({type: 17, value: 0})),
         error('Failed to recover `NapiCosemPdu` type from napi value', 'InvalidArg')],
        ['encode of a plain object', () => codec.encode({}),
         error('Failed to recover `NapiCosemPdu` type from napi value', 'InvalidArg')],
        ['encode of parameters not yet a PDU',
         () => codec.encode(GetRequestParameters.newNextRequest(true, true, 1, 1)),
         error('Failed to recover `NapiCosemPdu` type from napi value', 'InvalidArg')],
    ];
    for (const [name, make, check] of cases) assert.throws(make, check, name);
});

// Each call in a child process whose address space cannot hold what the claimed length would
// reserve: the call must throw its conversion error, not end the process on a failed allocation.
const noMemoryLimit = process.platform === 'win32' ? 'ulimit is a POSIX shell command'
    : /asan/.test(process.env.LD_PRELOAD || '') ? 'AddressSanitizer needs more address space'
    : false;
test('arrays of a huge claimed length throw instead of aborting the process', {skip: noMemoryLimit}, () => {
    const cases = [
        ['new mp.CosemCodec().readReqPdu(new Array(2 ** 32 - 1))',
         'Failed to recover `NapiVariableAccess` type from napi value', 'InvalidArg'],
        ['new mp.CosemAttributeDescriptor(1, new Array(2 ** 32 - 1), 2)',
         'Failed to convert napi value Undefined into u8', 'NumberExpected'],
    ];
    for (const [call, message, code] of cases) {
        const script = `const mp = require(${JSON.stringify(addonFile)});
            try { ${call}; console.log('returned'); }
            catch (e) { console.log(JSON.stringify({message: e.message, code: e.code})); }`;
        const child = spawnSync('bash', ['-c', 'ulimit -v 4194304; exec "$0" -e "$1"',
                                         process.execPath, script], {encoding: 'utf8'});
        assert.equal(child.status, 0, `${call}: ${child.stderr}`);
        assert.deepStrictEqual(JSON.parse(child.stdout), {message, code}, call);
    }
});

test('PDUs keep copies of what they were made from', () => {
    const variable = new VariableAccess(-1536, 1);
    const first = codec.readReqPdu([variable]);
    const second = codec.readReqPdu([variable, variable]);
    assert.equal(encodeHex(first), 'E6E600050102FA08');
    assert.equal(encodeHex(second), 'E6E600050202FA0802FA08');
    const parameters = GetRequestParameters.newNextRequest(true, true, 1, 5);
    const a = codec.getRequestPdu(parameters);
    const b = codec.getRequestPdu(parameters);
    assert.notEqual(a, b);
    assert.deepEqual(codec.encode(a), codec.encode(b));
});
