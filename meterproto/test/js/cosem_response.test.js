'use strict';
// Received APDUs as a script decodes them with CosemCodec.decode, and the CosemPduType getters:
// the messages and codes of every refusal, the empty receive buffer after each call, the AARE
// parameters with their own key set, and the real responses of the peer vectors.

const test = require('node:test');
const assert = require('node:assert/strict');

const {addon: mp} = require('./addon.js');
const {hex, error: exactError} = require('./fixtures.js');
const {vectors, vectorsFile} = require('./peer_vectors.js');
const {CosemCodec, CosemPduType, NapiBitString, HdlcCodec} = mp;

// Refusals carry code Unknown unless a case names another.
const error = (message, code = 'Unknown') => exactError(message, code);

const AARE = '61 29 A1 09 06 07 60 85 74 05 08 01 01 A2 03 02 01 00 A3 05 A1 03 02 01 00 ' +
             'BE 10 04 0E 08 00 06 5F 1F 04 00 00 10 14 00 EF 00 07';
const GET_OK = 'E6 E7 00 C4 01 C1 00 11 05';

test('refused responses throw the top-level message with code Unknown', () => {
    const cases = [
        ['empty', '', 'Bad LLC bytes received'],
        ['two LLC bytes', 'E6 E7', 'Bad LLC bytes received'],
        ['request LLC', 'E6 E6 00 C4 01 C1 00 09 00', 'Bad LLC bytes received'],
        ['no tag', 'E6 E7 00', 'Response ends before its tag'],
        ['tag 2', 'E6 E7 00 02', 'Unsupported Dlms Command: 2'],
        ['tag 255', 'E6 E7 00 FF', 'Unsupported Dlms Command: 255'],
        ['AARQ tag', 'E6 E7 00 60 00', 'Unexpected command received'],
        ['SET-Response', 'E6 E7 00 C5 01 C1 00', 'Unexpected command received'],
        ['read-write denied', 'E6 E7 00 C4 01 C1 01 03', 'Data access error: Read/Write denied'],
        ['success as error', 'E6 E7 00 C4 01 C1 01 00', 'Data access error: Success'],
        ['other reason', 'E6 E7 00 C4 01 C1 01 FA', 'Data access error: Other'],
        // Causes stay native: only the wrapping message reaches the script.
        ['code 5', 'E6 E7 00 C4 01 C1 01 05', 'Unsupported data received'],
        ['code 10', 'E6 E7 00 C4 01 C1 01 0A', 'Unsupported data received'],
        ['with list', 'E6 E7 00 C4 03 C1 02 00 11 05 00 11 06', 'Unsupported data received'],
        ['choice 0', 'E6 E7 00 C4 00', 'Unsupported data received'],
        ['result choice 2', 'E6 E7 00 C4 01 C1 02', 'Unsupported data received'],
        ['block error', 'E6 E7 00 C4 02 C1 01 00 00 00 13 01 01', 'Data access error: Hardware fault'],
        ['truncated block number', 'E6 E7 00 C4 02 C1 01 00 00', 'Response ends before its block number'],
        ['block shorter than declared', 'E6 E7 00 C4 02 C1 01 00 00 00 07 00 82 00 04 AA BB',
         'Response ends before its raw data'],
        ['AARE long-form length short', 'E6 E7 00 61 81 80 A1 01 00', 'Invalid pdu length'],
        ['read denied', 'E6 E7 00 0C 01 01 03', 'Data access error: Read/Write denied'],
        ['read block number', 'E6 E7 00 0C 01 03 00 01', 'Unsupported data received'],
        ['read choice 4', 'E6 E7 00 0C 01 04', 'Unsupported data received'],
        ['AARE four of five bytes', 'E6 E7 00 61 05 A1 00 A2 00', 'Invalid pdu length'],
        ['AARE without length', 'E6 E7 00 61', 'Invalid pdu length'],
        ['AARE without result', 'E6 E7 00 61 0B A1 09 06 07 60 85 74 05 08 01 01', 'Error parsing aare object'],
    ];
    const codec = new CosemCodec();
    for (const [name, input, message] of cases) {
        assert.throws(() => codec.decode(hex(input)), error(message), name);
        // Nothing stays behind: a valid response decodes right after.
        assert.deepEqual(codec.decode(hex(GET_OK)).getUnparsedData(), hex('11 05'), name);
    }
});

test('decoded responses expose their data, block number and last-block flag', () => {
    const codec = new CosemCodec();
    const cases = [
        ['GET normal', GET_OK, '11 05', null, true],
        ['GET normal, no data', 'E6 E7 00 C4 01 C1 00', '', null, true],
        ['last block', 'E6 E7 00 C4 02 C1 01 00 00 00 07 00 82 00 02 AA BB', 'AA BB', 7, true],
        ['bytes after the declared block', 'E6 E7 00 C4 02 C1 01 00 00 00 07 00 01 AA BB', 'AA', 7, true],
        ['not last block', 'E6 E7 00 C4 02 C1 00 00 01 00 00 00 01 AA', 'AA', 65536, false],
        ['read data', 'E6 E7 00 0C 01 00 11 05', '11 05', null, true],
        ['read data block result', 'E6 E7 00 0C 01 02 01 00 01 02 11 05', '11 05', null, true],
        ['read items after a data block result', 'E6 E7 00 0C 02 02 01 00 01 02 11 05 00 11 06',
         '11 05 00 11 06', null, true],
    ];
    for (const [name, input, data, blockNumber, last] of cases) {
        const pdu = codec.decode(hex(input));
        assert.ok(pdu instanceof CosemPduType, name);
        assert.deepEqual(pdu.getUnparsedData(), hex(data), name);
        assert.equal(pdu.getLastBlock(), last, name);
        if (blockNumber === null) {
            assert.throws(() => pdu.getBlockNumber(), error('This CosemPdu doesn\'t contain block number'), name);
        } else {
            assert.equal(pdu.getBlockNumber(), blockNumber, name);
        }
        assert.throws(() => pdu.getParams(), error('This CosemPdu doesn\'t contain params'), name);
    }
    assert.deepEqual(codec.decodeData(codec.decode(hex(GET_OK)).getUnparsedData()), {type: 17, value: 5});
});

test('an AARE reads back with its own key set', () => {
    const codec = new CosemCodec();
    const pdu = codec.decode(hex('E6 E7 00' + AARE + ' 01 02'));
    assert.equal(pdu.getLastBlock(), true);
    assert.throws(() => pdu.getBlockNumber(), error('This CosemPdu doesn\'t contain block number'));
    assert.throws(() => pdu.getUnparsedData(), error('This CosemPdu doesn\'t contain data'));
    assert.throws(() => codec.encode(pdu), (e) => e instanceof Error && e.code === 'Unknown');

    const params = pdu.getParams();
    assert.deepEqual(Object.keys(params),
                     ['protocolVersion', 'applicationContextName', 'result', 'resultSrcDiagnostic', 'UserInformation']);
    assert.equal(params.protocolVersion, 0);
    assert.deepEqual(params.applicationContextName, hex('60 85 74 05 08 01 01'));
    assert.equal(params.result, mp.DlmsAssociationResult.Accepted);
    assert.equal(params.resultSrcDiagnostic, mp.DlmsSourceDiagnostic.None);
    assert.deepEqual(params.UserInformation, hex('08 00 06 5F 1F 04 00 00 10 14 00 EF 00 07'));
    assert.notEqual(pdu.getParams(), params, 'a new object per call');
});

test('an AARE with every optional component gives every key, in order', () => {
    const components = 'A1 09 06 07 60 85 74 05 08 01 01 A2 03 02 01 01 A3 05 A1 03 02 01 0D ' +
        '80 02 07 80 A4 0A 04 08 4D 45 4C 64 70 B7 1B 11 A5 03 02 01 07 A6 03 02 01 05 A7 03 02 01 09 ' +
        '88 02 07 80 89 07 60 85 74 05 08 02 05 AA 0A 80 08 50 36 77 52 4A 32 31 46 BD 02 41 42 BE 03 04 01 AA';
    const length = hex(components).length.toString(16).padStart(2, '0');
    const params = new CosemCodec().decode(hex(`E6 E7 00 61 ${length} ${components}`)).getParams();
    assert.deepEqual(Object.keys(params), [
        'protocolVersion', 'applicationContextName', 'result', 'resultSrcDiagnostic',
        'respondingAeQualifier', 'respondingApInvocationId', 'respondingAeInvocationId',
        'responderAcseRequirements', 'mechanismName', 'respondingAuthenticationValue',
        'implementationInformation', 'UserInformation',
    ]);
    assert.equal(params.protocolVersion, 1);
    assert.equal(params.result, mp.DlmsAssociationResult.PermanentRejected);
    assert.equal(params.resultSrcDiagnostic, mp.DlmsSourceDiagnostic.AuthenticationFailure);
    assert.deepEqual(params.respondingAeQualifier, hex('02 01 07'));
    assert.equal(params.respondingApInvocationId, 5);
    assert.equal(params.respondingAeInvocationId, 9);
    assert.ok(params.responderAcseRequirements instanceof NapiBitString);
    assert.equal(params.responderAcseRequirements.getBit(0), true);
    assert.deepEqual(params.mechanismName, [0x60, 0x85, 0x74, 0x05, 0x08, 0x02, 0x05]);
    assert.ok(params.respondingAuthenticationValue instanceof NapiBitString);
    assert.deepEqual(params.implementationInformation, [0x41, 0x42]);
    assert.deepEqual(params.UserInformation, hex('AA'));
});

test('an AARE with empty bit strings in [0] and in the bitstring choice of [10] decodes', () => {
    const components = 'A1 09 06 07 60 85 74 05 08 01 01 A2 03 02 01 00 A3 05 A1 03 02 01 00 ' +
        '80 01 00 AA 03 81 01 00';
    const length = hex(components).length.toString(16).padStart(2, '0');
    const params = new CosemCodec().decode(hex(`E6 E7 00 61 ${length} ${components}`)).getParams();
    assert.equal(params.protocolVersion, 0);
    assert.ok(params.respondingAuthenticationValue instanceof NapiBitString);
    assert.throws(() => params.respondingAuthenticationValue.getBit(0),
                  error('index out of bounds', 'GenericFailure'));
});

test('a PDU built for sending has no data and counts as the last block', () => {
    const pdu = new CosemCodec().aarqPdu(0, true, false, {tag: 0}, 0x00BA7846, false, 0, 0xFFFF);
    assert.equal(pdu.getLastBlock(), true);
    assert.throws(() => pdu.getBlockNumber(), error('This CosemPdu doesn\'t contain block number'));
    assert.throws(() => pdu.getUnparsedData(), error('This CosemPdu doesn\'t contain data'));
});

test('misuse of the classes and arguments', () => {
    assert.throws(() => new CosemPduType(), error('Can\'t construct CosemPdu directly'));
    const codec = new CosemCodec();
    const pdu = codec.decode(hex(GET_OK));
    assert.throws(() => CosemPduType.prototype.getUnparsedData.call(codec),
                  error('Failed to unwrap exclusive reference of `NapiCosemPdu` type from napi value', 'InvalidArg'));
    assert.throws(() => CosemCodec.prototype.decode.call(pdu, hex(GET_OK)),
                  error('Failed to unwrap exclusive reference of `NapiCosemCodec` type from napi value', 'InvalidArg'));
    assert.throws(() => codec.decode(5), (e) => e.message === 'Failed to create reference from Buffer');
    assert.throws(() => codec.decode({}), (e) => e.message === 'Failed to get Buffer pointer and length');
    assert.deepEqual(codec.decode(hex(GET_OK)).getUnparsedData(), hex('11 05'));
    // Two halves of one response are not joined.
    const whole = hex('E6 E7 00' + AARE);
    assert.throws(() => codec.decode(whole.subarray(0, 20)), error('Invalid pdu length'));
    assert.throws(() => codec.decode(whole.subarray(20)), error('Bad LLC bytes received'));
});

test('real responses of the peer vectors', () => {
    assert.ok(vectors, `peer vectors not found at ${vectorsFile}`);
    const codec = new CosemCodec();
    const hdlc = new HdlcCodec();
    let seen = 0;
    for (const v of vectors) {
        let info;
        if (v.layer === 'apdu' && (v.kind.startsWith('aare-') || v.kind.startsWith('get-response-normal') ||
                                   v.kind === 'get-response-datablock')) {
            info = Buffer.concat([hex('E6 E7 00'), hex(v.hex)]);
        } else if (['hdlc-i-aare', 'hdlc-i-readresponse'].includes(v.kind)) {
            hdlc.clearBuffer();
            hdlc.appendBuffer(hex(v.hex_with_flags || v.hex));
            info = hdlc.decode().getPdu();
        } else {
            continue;
        }
        if (v.meaning.startsWith('Negative vector')) {
            assert.throws(() => codec.decode(info), error('Response ends before its raw data'), v.id);
            continue;
        }
        const pdu = codec.decode(info);
        if (v.kind.includes('aare')) {
            const params = pdu.getParams();
            assert.equal(params.result === 0, !v.id.includes('rejected'), v.id);
        } else {
            assert.ok(pdu.getUnparsedData().length > 0, v.id);
        }
        seen++;
    }
    assert.ok(seen >= 35, `only ${seen} vectors`);
});
