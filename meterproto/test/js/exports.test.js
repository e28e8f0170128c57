'use strict';
// What `exports` holds and in which order: the two functions, the 14 class names, then the
// seven further enumeration objects.

const test = require('node:test');
const assert = require('node:assert/strict');

const {addon: mp} = require('./addon.js');

const CLASSES = ['DlmsData', 'HdlcAddress', 'HdlcFrame', 'HdlcCodec', 'CosemAttributeDescriptor',
                 'ParameterizedAccess', 'VariableAccess', 'CosemPduType', 'NapiBitString', 'DlmsSettings',
                 'GetRequestParameters', 'CosemCodec', 'DlmsAuthentication', 'DlmsInterfaceType'];
const LATER_ENUMS = ['DlmsDataType', 'DlmsAssociationResult', 'DlmsSourceDiagnostic',
                     'VariableAccessSpecification', 'DlmsObjectType', 'DlmsDataAccessResult', 'ControlFrameTypes'];

test('exports keys come in their fixed order', () => {
    const keys = Object.keys(mp);
    assert.equal(keys.length, 2 + 14 + 7);
    assert.deepEqual(keys.slice(0, 2), ['getServerAddressFromSerialNumber', 'getServerAddress']);
    assert.deepEqual([...keys.slice(2, 16)].sort(), [...CLASSES].sort());
    assert.deepEqual(keys.slice(16), LATER_ENUMS);
});

test('classes are functions, except the two names the enumeration objects took over', () => {
    for (const name of CLASSES) {
        const expected = name === 'DlmsAuthentication' || name === 'DlmsInterfaceType' ? 'object' : 'function';
        assert.equal(typeof mp[name], expected, name);
    }
    assert.equal(typeof mp.getServerAddress, 'function');
    assert.equal(mp.getServerAddress.name, 'getServerAddress');
    assert.equal(mp.getServerAddressFromSerialNumber.name, 'getServerAddressFromSerialNumber');
});

test('CosemPduType has its four getters on the prototype', () => {
    const proto = mp.CosemPduType.prototype;
    assert.deepEqual(Object.keys(proto), ['getBlockNumber', 'getLastBlock', 'getParams', 'getUnparsedData']);
    for (const name of Object.keys(proto)) {
        const descriptor = Object.getOwnPropertyDescriptor(proto, name);
        assert.ok(descriptor.writable && descriptor.enumerable && descriptor.configurable, name);
    }
});
