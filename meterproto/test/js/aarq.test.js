'use strict';
// The association request as a script builds it: CosemCodec.aarqPdu with its eight arguments,
// then encode, byte for byte, and every refusal with its message and code.

const test = require('node:test');
const assert = require('node:assert/strict');

const {addon: mp} = require('./addon.js');
const {clean, error, startsWith} = require('./cosem_request_support.js');
const {CosemCodec, CosemPduType, DlmsSettings} = mp;

const codec = new CosemCodec();
const NONE = {tag: 0};
const LN_CONFORMANCE = new DlmsSettings(true, 0, NONE).getConformance();
const SN_CONFORMANCE = new DlmsSettings(false, 0, NONE).getConformance();

// protocolVersion, useLogicalName, ciphered, authentication, conformance, responseAllowed,
// qualityOfService, maxPduSize
const EXAMPLE = [0, true, false, NONE, LN_CONFORMANCE, false, 0, 0xFFFF];
const withArgs = (changes) => EXAMPLE.map((value, i) => (i in changes ? changes[i] : value));
const aarqHex = (args) => codec.encode(codec.aarqPdu(...args)).toString('hex').toUpperCase();

const EXAMPLE_HEX = 'E6E600 601D A109060760857405080101 BE10040E 01 00 00 00 06 5F1F0400 621E5D FFFF';
const INITIATE = (conformance, maxPdu = 'FFFF') => `BE10040E 01000000 06 5F1F0400 ${conformance} ${maxPdu}`;

test('aarqPdu encodes the association request byte for byte', () => {
    const cases = [
        ['the example', EXAMPLE, EXAMPLE_HEX],
        ['short-name default conformance', withArgs({4: SN_CONFORMANCE}),
         `E6E600 601D A109060760857405080101 ${INITIATE('1C0320')}`],
        ['short names', withArgs({1: false}), `E6E600 601D A109060760857405080102 ${INITIATE('621E5D')}`],
        ['logical names, ciphered', withArgs({2: true}),
         `E6E600 601D A109060760857405080103 ${INITIATE('621E5D')}`],
        ['short names, ciphered', withArgs({1: false, 2: true}),
         `E6E600 601D A109060760857405080104 ${INITIATE('621E5D')}`],
        ['largest conformance', withArgs({4: 0xFFFFFF}),
         `E6E600 601D A109060760857405080101 ${INITIATE('FFFFFF')}`],
        ['maximum PDU size 0', withArgs({7: 0}),
         `E6E600 601D A109060760857405080101 ${INITIATE('621E5D', '0000')}`],
        ['quality of service 7', withArgs({6: 7}),
         'E6E600 601E A109060760857405080101 BE11040F 01 00 00 0107 06 5F1F0400 621E5D FFFF'],
        ['response allowed', withArgs({5: true}),
         'E6E600 601E A109060760857405080101 BE11040F 01 00 01FF 00 06 5F1F0400 621E5D FFFF'],
        ['protocol version 1', withArgs({0: 1}),
         `E6E600 6021 80020780 A109060760857405080101 ${INITIATE('621E5D')}`],
        ['low-level security', withArgs({3: {tag: 1, password: '12345678'}}),
         'E6E600 6036 A109060760857405080101 8A020780 8B0760857405080201 AC0A80083132333435363738 ' +
             INITIATE('621E5D')],
        ['low-level security, empty password', withArgs({3: {tag: 1, password: ''}}),
         `E6E600 602E A109060760857405080101 8A020780 8B0760857405080201 AC028000 ${INITIATE('621E5D')}`],
        ['password in UTF-8', withArgs({3: {tag: 1, password: 'é'}}),
         `E6E600 6030 A109060760857405080101 8A020780 8B0760857405080201 AC048002C3A9 ${INITIATE('621E5D')}`],
        ['other properties of the authentication object are ignored',
         withArgs({3: {tag: 0, password: 'unused', extra: 1}}), EXAMPLE_HEX],
    ];
    for (const [name, args, expected] of cases) {
        const pdu = codec.aarqPdu(...args);
        assert.ok(pdu instanceof CosemPduType, name);
        assert.equal(aarqHex(args), clean(expected), name);
        assert.deepEqual(codec.encode(pdu), codec.encode(pdu), name);
    }
});

test('every high-level mechanism gives the request of no authentication', () => {
    for (let tag = 2; tag <= 7; ++tag) {
        assert.equal(aarqHex(withArgs({3: {tag, password: 'ignored'}})), clean(EXAMPLE_HEX), `tag ${tag}`);
    }
});

test('long passwords take the long length form up to the limits', () => {
    const lls = (length, qos = 0) => withArgs({3: {tag: 1, password: 'p'.repeat(length)}, 6: qos});
    const head = 'A109060760857405080101 8A020780 8B0760857405080201';
    // password length, quality of service, AARQ content length, start of the request
    const cases = [
        [127, 0, 0xAE, `E6E600 6081AE ${head} AC8181 807F`],
        [128, 0, 0xB0, `E6E600 6081B0 ${head} AC8183 808180`],
        [207, 0, 0xFF, `E6E600 6081FF ${head} AC81D2 8081CF`],
        [206, 1, 0xFF, `E6E600 6081FF ${head} AC81D1 8081CE`],
    ];
    for (const [length, qos, content, prefix] of cases) {
        const bytes = aarqHex(lls(length, qos));
        assert.ok(bytes.startsWith(clean(prefix)), `${length}: ${bytes.slice(0, 80)}`);
        assert.equal(bytes.length / 2, 3 + 3 + content, `${length}`);
    }
    // Built, but the request would not fit its 255-byte content.
    for (const [length, qos] of [[208, 0], [207, 1], [253, 0]]) {
        const pdu = codec.aarqPdu(...lls(length, qos));
        assert.throws(() => codec.encode(pdu),
                      error('out of range integral type conversion attempted', 'Unknown'), `${length}`);
    }
});

test('aarqPdu refuses bad arguments in their order', () => {
    const secret = 'S3cr3t-'.repeat(40);  // 280 bytes
    const cases = [
        ['password of 254 bytes', withArgs({3: {tag: 1, password: 'x'.repeat(254)}}),
         error('Error creating AARQ parameters', 'Unknown')],
        ['password of 256 bytes', withArgs({3: {tag: 1, password: 'x'.repeat(256)}}),
         error('Error creating AARQ parameters', 'Unknown')],
        ['conformance above 24 bits', withArgs({4: 0x1000000}), error('Invalid conformance value', 'Unknown')],
        ['conformance above 24 bits with a password', withArgs({3: {tag: 1, password: 'a'}, 4: 0x1000000}),
         error('Invalid conformance value', 'Unknown')],
        // The authentication object is read before the conformance is looked at.
        ['bad authentication before bad conformance', withArgs({3: {tag: 9}, 4: 0x1000000}),
         error('Invalid authentication tag received', 'Unknown')],
        ['authentication without tag', withArgs({3: {}}), error('Field tag not found', 'Unknown')],
        ['Low without password', withArgs({3: {tag: 1}}), error('Password field not found', 'GenericFailure')],
        // ... and after every other argument has been converted.
        ['bad authentication and bad max PDU size', withArgs({3: {}, 7: 65536}),
         error('Failed to convert u32 to u16', 'GenericFailure')],
        ['protocol version 256', withArgs({0: 256}), error('Failed to convert u32 to u8', 'GenericFailure')],
        ['quality of service 256', withArgs({6: 256}), error('Failed to convert u32 to u8', 'GenericFailure')],
        ['useLogicalName not a boolean', withArgs({1: 1}), startsWith('Failed to convert napi value', 'BooleanExpected')],
        ['conformance a string', withArgs({4: '1'}),
         startsWith('Failed to convert napi value String', 'NumberExpected')],
        ['missing arguments', [0, true, false, NONE],
         startsWith('Failed to convert napi value Undefined', 'NumberExpected')],
        ['a very long password', withArgs({3: {tag: 1, password: secret}}),
         error('Error creating AARQ parameters', 'Unknown')],
    ];
    for (const [name, args, check] of cases) {
        assert.throws(() => codec.aarqPdu(...args), (e) => {
            assert.ok(!e.message.includes('S3cr3t'), name);
            return check(e);
        }, name);
    }
});

test('the AARQ fields read back through getParams', () => {
    const none = codec.aarqPdu(...EXAMPLE).getParams();
    assert.deepEqual(Object.keys(none), ['protocolVersion', 'applicationContextName', 'userInformation']);
    assert.equal(none.protocolVersion, 0);
    assert.equal(none.applicationContextName.toString('hex').toUpperCase(), '60857405080101');
    assert.equal(none.userInformation.toString('hex').toUpperCase(), clean(INITIATE('621E5D')));

    const low = codec.aarqPdu(...withArgs({0: 3, 3: {tag: 1, password: 'ab'}})).getParams();
    assert.deepEqual(Object.keys(low), ['protocolVersion', 'applicationContextName', 'senderAcseRequirements',
                                        'mechanismName', 'callingAuthValue', 'userInformation']);
    assert.equal(low.protocolVersion, 3);
    assert.equal(low.mechanismName.toString('hex').toUpperCase(), '60857405080201');
    assert.equal(low.callingAuthValue.toString('hex').toUpperCase(), 'AC0480026162');
    assert.equal(low.senderAcseRequirements.getBit(0), true);
});
