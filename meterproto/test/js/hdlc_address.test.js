'use strict';
// HdlcAddress from JavaScript: the four creators with their limits, comparison by upper and lower
// part whatever the size, the stored value, and the size each address is written with.

const test = require('node:test');
const assert = require('node:assert/strict');
const {addon} = require('./addon.js');

const {HdlcAddress, HdlcCodec} = addon;
const client = HdlcAddress.createOneByteAddress(16);

// The destination address bytes of an SNRM frame to this address: 7E A0 length, the address,
// then source, control byte, FCS and flag.
function destinationBytes(address) {
    const frame = new HdlcCodec().encode(HdlcCodec.snrm(address, client));
    return frame.subarray(3, frame.length - 5).toString('hex');
}
const needCodec = typeof HdlcCodec?.snrm === 'function' ? {} : {skip: 'HdlcCodec not built'};

const unknownError = (message) => ({message, code: 'Unknown'});

test('creators accept their largest value and refuse the next one', () => {
    const limits = [
        ['createOneByteAddress', 127, 'Can\'t create one byte address with the given value'],
        ['createTwoBytesAddress', 0x3FFF, 'Can\'t create two bytes address with the given value'],
        ['createFourBytesAddress', 0x0FFFFFFF,
         'Can\'t create four bytes address with the given value'],
        ['createAutoSizeAddress', 0x0FFFFFFF, 'Invalid address: 268435456'],
    ];
    for (const [creator, largest, message] of limits) {
        const address = HdlcAddress[creator](largest);
        assert.ok(address instanceof HdlcAddress, creator);
        assert.equal(address.rawValue(), largest, creator);
        assert.equal(HdlcAddress[creator](0).rawValue(), 0, creator);
        assert.throws(() => HdlcAddress[creator](largest + 1), unknownError(message), creator);
    }
    // Node-API reads -1 as the unsigned 32-bit value 4294967295.
    assert.throws(() => HdlcAddress.createOneByteAddress(-1),
                  unknownError('Can\'t create one byte address with the given value'));
    assert.throws(() => HdlcAddress.createAutoSizeAddress(-1),
                  unknownError('Invalid address: 4294967295'));
});

test('a creator argument that is not a number names the kind it got', () => {
    const cases = [['1', 'String'], [undefined, 'Undefined'], [null, 'Null'], [{}, 'Object']];
    for (const [value, kind] of cases) {
        assert.throws(() => HdlcAddress.createTwoBytesAddress(value), (error) => {
            assert.ok(error instanceof Error);
            assert.match(error.message, /^Failed to convert napi value /);
            assert.ok(error.message.includes(kind), error.message);
            assert.ok(error.message.endsWith('u32'), error.message);
            assert.equal(error.code, 'NumberExpected');
            return true;
        }, kind);
    }
    assert.throws(() => HdlcAddress.createAutoSizeAddress(), {code: 'NumberExpected'});
});

test('isEqual compares upper and lower parts, not sizes', () => {
    const {createOneByteAddress: one, createTwoBytesAddress: two,
           createFourBytesAddress: four} = HdlcAddress;
    const cases = [
        ['two-byte 5 and one-byte 5', two(5), one(5), true],
        ['two-byte 0x80 and four-byte 0x4000 (upper 1, lower 0)', two(0x80), four(0x4000), true],
        ['two-byte 0x80 and 0x81', two(0x80), two(0x81), false],
        ['one-byte 1 and four-byte 1', one(1), four(1), true],
        ['two-byte 0x3FFF and four-byte 0x4000', two(0x3FFF), four(0x4000), false],
        ['four-byte 0x4001 and auto-size 0x4001', four(0x4001),
         HdlcAddress.createAutoSizeAddress(0x4001), true],
    ];
    for (const [name, a, b, equal] of cases) {
        assert.equal(a.isEqual(b), equal, name);
        assert.equal(b.isEqual(a), equal, name);
    }
});

test('isEqual refuses anything but an HdlcAddress', () => {
    const address = HdlcAddress.createOneByteAddress(1);
    const others = [{}, 5, undefined, null, Object.create(HdlcAddress.prototype)];
    if (typeof HdlcCodec?.snrm === 'function') {
        others.push(HdlcCodec.snrm(address, address));
    }
    for (const other of others) {
        assert.throws(() => address.isEqual(other), {
            message: 'Failed to recover `NapiHdlcAddress` type from napi value',
            code: 'InvalidArg',
        });
    }
});

test('each creator keeps its size on the wire; auto-size takes the smallest', needCodec, () => {
    const cases = [
        ['one-byte 1', HdlcAddress.createOneByteAddress(1), '03'],
        ['two-byte 5 stays two bytes', HdlcAddress.createTwoBytesAddress(5), '000b'],
        ['four-byte 5 stays four bytes', HdlcAddress.createFourBytesAddress(5), '0000000b'],
        ['auto-size 127', HdlcAddress.createAutoSizeAddress(127), 'ff'],
        ['auto-size 128', HdlcAddress.createAutoSizeAddress(128), '0201'],
        ['auto-size 300', HdlcAddress.createAutoSizeAddress(300), '0459'],
        ['auto-size 0x4000', HdlcAddress.createAutoSizeAddress(0x4000), '00020001'],
    ];
    for (const [name, address, bytes] of cases) {
        assert.equal(destinationBytes(address), bytes, name);
    }
    assert.equal(HdlcAddress.createAutoSizeAddress(300).rawValue(), 300);
});
