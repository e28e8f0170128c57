'use strict';
// NapiBitString as scripts meet it: the bit-string fields of getParams of an AARQ and an AARE,
// read one bit at a time.

const test = require('node:test');
const assert = require('node:assert/strict');

const {addon: mp} = require('./addon.js');
const {hex, error, startsWith} = require('./cosem_request_support.js');
const {NapiBitString, CosemCodec} = mp;

const codec = new CosemCodec();

// An accepted AARE with responder-acse-requirements [8] inserted before the user information.
const aareWith = (component) => {
    const head = 'A109060760857405080101 A203020100 A305A103020100';
    const tail = 'BE10040E0800065F1F040000101400EF0007';
    const content = hex(head + component + tail);
    return Buffer.concat([hex('E6E700 61'), Buffer.from([content.length]), content]);
};
const responderRequirements = (component) =>
    codec.decode(aareWith(component)).getParams().responderAcseRequirements;

test('NapiBitString cannot be constructed from JavaScript', () => {
    assert.throws(() => new NapiBitString(), error("Type can't be constructed directly", 'GenericFailure'));
});

test('getBit reads bits from the most significant bit of the first byte', () => {
    // 12 bits over A0 10: 1010 0000 0001
    const bits = responderRequirements('8803 04 A010');
    assert.ok(bits instanceof NapiBitString);
    const expected = [true, false, true, false, false, false, false, false, false, false, false, true];
    assert.deepEqual(expected.map((_, index) => bits.getBit(index)), expected);

    const cases = [
        ['the bit after the last', () => bits.getBit(12), error('index out of bounds', 'GenericFailure')],
        ['far beyond the data', () => bits.getBit(0xFFFFFFFF), error('index out of bounds', 'GenericFailure')],
        ['no bits at all', () => responderRequirements('8802 08 00').getBit(0),
         error('index out of bounds', 'GenericFailure')],
        ['index a string', () => bits.getBit('a'),
         startsWith('Failed to convert napi value String', 'NumberExpected')],
        ['index missing', () => bits.getBit(),
         startsWith('Failed to convert napi value Undefined', 'NumberExpected')],
        ['a foreign receiver', () => NapiBitString.prototype.getBit.call(codec, 0),
         error('Failed to unwrap exclusive reference of `NapiBitString` type from napi value', 'InvalidArg')],
    ];
    for (const [name, call, check] of cases) assert.throws(call, check, name);
});

test('the sender ACSE requirements of a low-level-security AARQ hold one bit', () => {
    const params = codec.aarqPdu(0, true, false, {tag: 1, password: 'pw'}, 0x00BA7846, false, 0, 0xFFFF)
                       .getParams();
    const requirements = params.senderAcseRequirements;
    assert.ok(requirements instanceof NapiBitString);
    assert.equal(requirements.getBit(0), true);
    assert.throws(() => requirements.getBit(1), error('index out of bounds', 'GenericFailure'));
    // Each getParams makes its own instance.
    const again = codec.aarqPdu(0, true, false, {tag: 1, password: 'pw'}, 0, false, 0, 0).getParams();
    assert.notEqual(again.senderAcseRequirements, requirements);
});
