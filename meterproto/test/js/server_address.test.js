'use strict';
// getServerAddress and getServerAddressFromSerialNumber as a script calls them, with the
// formula cases and the argument conversions.

const test = require('node:test');
const assert = require('node:assert/strict');

const {addon: mp} = require('./addon.js');
const {getServerAddress, getServerAddressFromSerialNumber} = mp;

test('server address from logical and physical addresses', () => {
    const cases = [[1, 17, 145], [1, 200, 16584], [127, 127, 16383], [0, 0, 0], [0x4000, 0, 0],
                   [0x3FFF, 0x3FFF, 0x0FFFFFFF]];
    for (const [logical, physical, expected] of cases) {
        assert.equal(getServerAddress(logical, physical), expected, `${logical}, ${physical}`);
    }
    // The result feeds HdlcAddress.createAutoSizeAddress, which splits it again.
    const address = mp.HdlcAddress.createAutoSizeAddress(getServerAddress(1, 17));
    assert.ok(address instanceof mp.HdlcAddress);
});

test('server address from a serial number', () => {
    const cases = [
        ['default formula', 12345678, 1, '', 23062],
        ['explicit default', 12345678, 0, 'SN % 10000 + 1000', 6678],
        ['modulo', 12345, 0, 'SN % 100', 45],
        ['sum', 0, 0, '+ 5 + 7', 12],
        ['modulo then sum', 123, 0, 'SN % 10 + 5', 8],
        ['sum wraps', 0, 0, '+ 4294967295 + 1', 0],
        ['unusable modulus skipped', 0, 0, 'SN % + 5', 5],
        ['formula bits mix with the logical address', 0, 1, '+ 16384', 16384],
    ];
    for (const [name, serial, logical, formula, expected] of cases) {
        assert.equal(getServerAddressFromSerialNumber(serial, logical, formula), expected, name);
    }
});

test('formula errors throw with code Unknown', () => {
    const afterPlus = 'After \'+\' symbol, this expect a number';
    const invalid = 'Invalid formula given';
    const cases = [['SN % 10000 +', afterPlus], ['+ 0', afterPlus], ['+ -5', afterPlus], ['+ x', afterPlus],
                   ['SN', invalid], ['SN %', invalid], ['SN + 5', invalid], ['SN  % 10', invalid],
                   [' SN % 10', invalid], ['1000', invalid], ['SN % 0 + 5', invalid], ['X', invalid]];
    for (const [formula, message] of cases) {
        assert.throws(() => getServerAddressFromSerialNumber(12345, 1, formula), (e) => {
            assert.equal(e.message, message, JSON.stringify(formula));
            assert.equal(e.code, 'Unknown');
            return true;
        });
    }
});

test('arguments go through the number and string conversions', () => {
    assert.throws(() => getServerAddressFromSerialNumber(1, 1), (e) => {
        assert.ok(e.message.startsWith('Failed to convert JavaScript value `'), e.message);
        assert.equal(e.code, 'StringExpected');
        return true;
    });
    // The message shows what was received: a number or boolean with its value.
    for (const [value, shown] of [[5, 'Number 5'], [-1.5, 'Number -1.5'], [true, 'Boolean true']]) {
        assert.throws(() => getServerAddressFromSerialNumber(1, 1, value), {
            message: `Failed to convert JavaScript value \`${shown}\` into String`,
            code: 'StringExpected',
        });
    }
    assert.throws(() => getServerAddress('1', 17), (e) => {
        assert.ok(e.message.startsWith('Failed to convert napi value String'), e.message);
        assert.equal(e.code, 'NumberExpected');
        return true;
    });
    assert.throws(() => getServerAddress(1), (e) => e.message.startsWith('Failed to convert napi value Undefined'));
    // Extra arguments are ignored.
    assert.equal(getServerAddress(1, 17, 99), 145);
});
