'use strict';
// The enumeration objects: name to number and number to name, their members and order.

const test = require('node:test');
const assert = require('node:assert/strict');

const {addon: mp} = require('./addon.js');

// name -> number, as listed in insertion order.
const MEMBERS = {
    DlmsAuthentication: ['None', 'Low', 'High', 'HighMd5', 'HighSha1', 'HighGmac', 'HighSha256', 'HighEcdsa']
        .map((name, i) => [name, i]),
    DlmsInterfaceType: ['Hdlc', 'Wrapper', 'Pdu', 'WirelessMbus', 'HdlcWithModeE', 'Plc', 'PlcHdlc', 'Lpwan',
                        'WiSun', 'PlcPrime'].map((name, i) => [name, i]),
    DlmsDataType: [['None', 0], ['Boolean', 3], ['BitString', 4], ['Int32', 5], ['UInt32', 6], ['OctetString', 9],
                   ['String', 10], ['BinaryCodedDesimal', 13], ['StringUTF8', 12], ['Int8', 15], ['Int16', 16],
                   ['UInt8', 17], ['UInt16', 18], ['Int64', 20], ['UInt64', 21], ['Enum', 22], ['Float32', 23],
                   ['Float64', 24], ['DateTime', 25], ['Date', 26], ['Time', 27], ['Array', 1], ['Structure', 2],
                   ['CompactArray', 19], ['ByRef', 128], ['RawData', 129], ['Unknown', 254]],
    DlmsAssociationResult: [['Accepted', 0], ['PermanentRejected', 1], ['TransientRejected', 2]],
    DlmsSourceDiagnostic: ['None', 'NoReasonGiven', 'ApplicationContextNameNotSupported',
                           'CallingApTitleNotRecognized', 'CallingApInvocationIdentifierNotRecognized',
                           'CallingAeQualifierNotRecognized', 'CallingAeInvocationIdentifierNotRecognized',
                           'CalledApTitleNotRecognized', 'CalledApInvocationIdentifierNotRecognized',
                           'CalledAeQualifierNotRecognized', 'CalledAeInvocationIdentifierNotRecognized',
                           'AuthenticationMechanismNameNotRecognised', 'AuthenticationMechanismNameRequired',
                           'AuthenticationFailure', 'AuthenticationRequired'].map((name, i) => [name, i]),
    VariableAccessSpecification: [['VariableName', 2], ['ParameterizedAccess', 4], ['BlockNumberAccess', 5],
                                  ['ReadDataBlockAccess', 6], ['WriteDataBlockAccess', 7]],
    DlmsDataAccessResult: [['Success', 0], ['HardwareFault', 1], ['TemporaryFailure', 2], ['ReadWriteDenied', 3],
                           ['ObjectUndefined', 4], ['ObjectClassInconsistent', 9], ['ObjectUnavailable', 11],
                           ['TypeUnmatched', 12], ['ScopeOfAccessViolated', 13], ['DataBlocUnavailable', 14],
                           ['LongGetAborted', 15], ['NoLongGetInProgress', 16], ['LongSetAborted', 17],
                           ['NoLongSetInProgress', 18], ['DataBlockNumberInvalid', 19], ['OtherReason', 250]],
    ControlFrameTypes: ['Information', 'ReceiveReady', 'ReceiveNotReady', 'Snrm', 'Disconnect', 'UnnumberedAck',
                        'UnnumberedAckWithInformation', 'DisconnectedMode', 'FrameRejected',
                        'UnnumberedInformation'].map((name, i) => [name, i]),
};

test('each object holds exactly its members both ways, numbers first, names in table order', () => {
    for (const [object, members] of Object.entries(MEMBERS)) {
        const e = mp[object];
        assert.equal(typeof e, 'object', object);
        assert.equal(Object.getPrototypeOf(e), Object.prototype, object);
        const numbers = members.map(([, n]) => n).sort((a, b) => a - b).map(String);
        assert.deepEqual(Object.keys(e), [...numbers, ...members.map(([name]) => name)], object);
        for (const [name, number] of members) {
            assert.equal(e[name], number, `${object}.${name}`);
            assert.equal(typeof e[name], 'number');
            assert.equal(e[String(number)], name, `${object}[${number}]`);
            const descriptor = Object.getOwnPropertyDescriptor(e, name);
            assert.ok(descriptor.writable && descriptor.enumerable && descriptor.configurable);
        }
    }
});

test('DlmsObjectType has 75 members, 150 own properties', () => {
    const e = mp.DlmsObjectType;
    assert.equal(Object.getOwnPropertyNames(e).length, 150);
    assert.equal(e.TariffPlan, 8192);
    assert.equal(e['8192'], 'TariffPlan');
    assert.equal(e.Clock, 8);
    assert.equal(e.Iec61334_4_32LlcSetup, 55);
    assert.equal(e.DataProtection, 30);
    const names = Object.keys(e).filter((k) => !/^\d+$/.test(k));
    assert.equal(names.length, 75);
    assert.deepEqual(names.slice(0, 4), ['None', 'Data', 'Register', 'ExtendedRegister']);
    assert.equal(names.at(-1), 'TariffPlan');
    for (const name of names) assert.equal(e[String(e[name])], name, name);
});

test('edge cases of single objects', () => {
    assert.equal(mp.ControlFrameTypes.Information, 0);
    assert.equal(mp.ControlFrameTypes['0'], 'Information');
    assert.equal(mp.DlmsDataAccessResult.OtherReason, 250);
    assert.equal(mp.DlmsDataAccessResult['250'], 'OtherReason');
    assert.equal(mp.DlmsDataAccessResult['5'], undefined);
    assert.equal(mp.DlmsDataAccessResult['20'], undefined);
    assert.equal(mp.DlmsDataType.StringUTF8, 12);
    assert.equal(mp.DlmsDataType.BinaryCodedDesimal, 13);
    for (const missing of ['0', '1', '3']) assert.equal(mp.VariableAccessSpecification[missing], undefined);
    // The names resolve to the enumeration objects, not to the classes of the same names.
    assert.equal(mp.DlmsAuthentication.HighGmac, 5);
    assert.equal(mp.DlmsInterfaceType.PlcPrime, 9);
    assert.equal(typeof mp.DlmsAuthentication, 'object');
    assert.equal(typeof mp.DlmsInterfaceType, 'object');
});

test('a script that changes an object changes only its own view', () => {
    const {DlmsAssociationResult} = mp;
    DlmsAssociationResult.Accepted = 99;
    try {
        const codec = new mp.CosemCodec();
        const params = codec.decode(Buffer.from(
            'E6E7006129A109060760857405080101A203020100A305A103020100BE10040E0800065F1F040000101400EF0007',
            'hex')).getParams();
        assert.equal(params.result, 0);
    } finally {
        DlmsAssociationResult.Accepted = 0;
    }
});
