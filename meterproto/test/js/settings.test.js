'use strict';
// DlmsSettings and the authentication object {tag, password} as scripts pass it, with the
// messages and codes of every refusal.

const test = require('node:test');
const assert = require('node:assert/strict');

const {addon: mp} = require('./addon.js');
const {error, startsWith} = require('./cosem_request_support.js');
const {DlmsSettings, CosemCodec} = mp;

test('getConformance gives the default proposed conformance of the referencing', () => {
    const cases = [
        ['logical names', [true, 0, {tag: 0}], 0x00BA7846],
        ['short names', [false, 0, {tag: 0}], 0x0004C038],
        ['logical names, Low with a password', [true, 9, {tag: 1, password: 'secret'}], 12220486],
        ['short names, Low with an empty password', [false, 3, {tag: 1, password: ''}], 311352],
        ['a high-level mechanism', [true, 1, {tag: 7}], 12220486],
    ];
    for (const [name, args, conformance] of cases) {
        const settings = new DlmsSettings(...args);
        assert.ok(settings instanceof DlmsSettings, name);
        assert.equal(settings.getConformance(), conformance, name);
        assert.equal(settings.resetMaxPduSize(), undefined, name);
        assert.equal(settings.getConformance(), conformance, name);
    }
});

test('DlmsSettings refuses its arguments in their order', () => {
    const cases = [
        // The interface type is checked before the authentication object is read.
        ['interface type 10', [true, 10, {tag: 99}], error('Type not supported', 'Unknown')],
        ['interface type 256', [true, 256, {tag: 0}], error('Failed to convert u32 to u8', 'GenericFailure')],
        ['interface type missing', [true], startsWith('Failed to convert napi value Undefined', 'NumberExpected')],
        ['referencing not a boolean', ['yes', 0, {tag: 0}], startsWith('Failed to convert napi value', 'BooleanExpected')],
        ['authentication without tag', [true, 0, {}], error('Field tag not found', 'Unknown')],
        ['tag 8', [true, 0, {tag: 8}], error('Invalid authentication tag received', 'Unknown')],
        ['tag -1', [true, 0, {tag: -1}], error('Invalid authentication tag received', 'Unknown')],
        ['tag a string', [true, 0, {tag: '0'}], startsWith('Failed to convert napi value String', 'NumberExpected')],
        ['tag null', [true, 0, {tag: null}], startsWith('Failed to convert napi value Null', 'NumberExpected')],
        ['Low without password', [true, 0, {tag: 1}], error('Password field not found', 'GenericFailure')],
        ['Low with a numeric password', [true, 0, {tag: 1, password: 1234}],
         startsWith('Failed to convert JavaScript value `', 'StringExpected')],
    ];
    for (const [name, args, check] of cases) assert.throws(() => new DlmsSettings(...args), check, name);
    // Node-API cannot read a property of null or undefined: its own TypeError is what remains.
    assert.throws(() => new DlmsSettings(true, 0, null), TypeError);
    assert.throws(() => new DlmsSettings(true, 0), TypeError);
});

test('the password of a refused authentication object never shows in the message', () => {
    const codec = new CosemCodec();
    const attempts = [
        () => new DlmsSettings(true, 0, {tag: 1, password: {toString: () => 'Pw-1234'}}),
        () => codec.aarqPdu(0, true, false, {tag: 1, password: 'Pw-1234'.repeat(40)}, 0, false, 0, 0),
        () => codec.aarqPdu(0, true, false, {tag: 1, password: 'Pw-1234'}, 0x1000000, false, 0, 0),
    ];
    for (const attempt of attempts) {
        assert.throws(attempt, (e) => !e.message.includes('Pw-1234'));
    }
});

test('settings methods refuse a foreign receiver', () => {
    for (const method of ['getConformance', 'resetMaxPduSize']) {
        assert.throws(() => DlmsSettings.prototype[method].call(new CosemCodec()),
                      error('Failed to unwrap exclusive reference of `NapiDlmsSettings` type from napi value',
                            'InvalidArg'), method);
    }
});
