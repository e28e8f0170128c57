'use strict';
// DLMS data values from JavaScript: the plain-object form {type, value} both ways, through
// DlmsData.createNapiDataFromObject + CosemCodec.encodeData and CosemCodec.prototype.decodeData,
// with the messages and codes that scripts see.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const util = require('node:util');
const {Worker} = require('node:worker_threads');

const {addon: mp, addonFile} = require('./addon.js');
const {hex, error} = require('./fixtures.js');
const {vectors} = require('./peer_vectors.js');
const {DlmsData, CosemCodec} = mp;

const codec = new CosemCodec();
const decode = (text) => codec.decodeData(hex(text));
const make = (object) => DlmsData.createNapiDataFromObject(object);
const encode = (object) => CosemCodec.encodeData(make(object)).toString('hex').toUpperCase();

function nestedObject(depth) {
    let object = {type: 1, value: []};
    for (let level = 1; level < depth; ++level) object = {type: 1, value: [object]};
    return object;
}

test('decodeData gives plain objects by kind', () => {
    const cases = [
        ['U8', '1122', {type: 17, value: 34}],
        ['None', '00', {type: 0, value: null}],
        ['Boolean', '0301', {type: 3, value: true}],
        ['OctetString', '0902ABCD', {type: 9, value: hex('ABCD')}],
        ['BitString without its bit count', '0410A010', {type: 4, value: hex('A010')}],
        ['DateTime', '19 07E30C1F02170000 00FFC400',
         {type: 25, value: hex('07E30C1F0217000000FFC400')}],
        ['Date', '1A 07E30C1F02', {type: 26, value: hex('07E30C1F02')}],
        ['Time', '1B 17000000', {type: 27, value: hex('17000000')}],
        ['Structure', '0202 1101 120002',
         {type: 2, value: [{type: 17, value: 1}, {type: 18, value: 2}]}],
        ['Array after a BCD of one byte', '0103 0D11 121234 125678',
         {type: 1, value: [{type: 254, value: 'Unable to cast data'}, {type: 18, value: 4660},
                           {type: 18, value: 22136}]}],
        ['UInt64 below 2^63', '15 7FFFFFFFFFFFFFFF', {type: 21, value: 2 ** 63}],
        ['Int64 -1', '14 FFFFFFFFFFFFFFFF', {type: 20, value: -1}],
        ['Int8 -1', '0FFF', {type: 15, value: -1}],
        ['Int16 -2', '10FFFE', {type: 16, value: -2}],
        ['Int32', '05 FFFFFFFE', {type: 5, value: -2}],
        ['UInt32', '06 FFFFFFFF', {type: 6, value: 4294967295}],
        ['UInt16', '12 FFFF', {type: 18, value: 65535}],
        ['Enum', '16 03', {type: 22, value: 3}],
        ['Float32 widened', '17 3DCCCCCD', {type: 23, value: 0.10000000149011612}],
        ['Float64', '18 3FB999999999999A', {type: 24, value: 0.1}],
        ['Float64 keeps the sign of zero', '18 8000000000000000', {type: 24, value: -0}],
        ['Int64 beyond 2^53 to the nearest double', '14 8000000000000001', {type: 20, value: -(2 ** 63)}],
        ['both string tags give String', '0C03616263', {type: 10, value: 'abc'}],
        ['UTF-8 text', '0C02C3A9', {type: 10, value: 'é'}],
        ['CompactArray read as Array', '13011105', {type: 1, value: [{type: 17, value: 5}]}],
        ['RawData gives what it carries', '81021105', {type: 17, value: 5}],
        ['trailing bytes ignored', '1105FF', {type: 17, value: 5}],
    ];
    for (const [name, input, expected] of cases) {
        assert.deepStrictEqual(decode(input), expected, name);
    }
});

test('decodeData objects own type then value, at every depth', () => {
    const decoded = decode('0101 0201 1105');
    assert.deepEqual(Object.keys(decoded), ['type', 'value']);
    assert.deepEqual(Object.keys(decoded.value[0]), ['type', 'value']);
    assert.deepEqual(Object.keys(decoded.value[0].value[0]), ['type', 'value']);
    assert.equal(Object.getPrototypeOf(decoded), Object.prototype);
    assert.ok(Array.isArray(decoded.value));
    assert.ok(Buffer.isBuffer(decode('0900').value));
    assert.equal(decode('0900').value.length, 0);
});

test('decodeData defines its fields, whatever Object.prototype carries', () => {
    Object.defineProperty(Object.prototype, 'value', {
        set() { throw new Error('a setter of Object.prototype ran'); },
        configurable: true,
    });
    try {
        const decoded = decode('0101 1105');
        assert.deepEqual(Object.getOwnPropertyDescriptor(decoded.value[0], 'value'),
                         {value: 5, writable: true, enumerable: true, configurable: true});
    } finally {
        delete Object.prototype.value;
    }
});

test('decodeData gives every byte string a Buffer of its own', () => {
    const wire = hex('0204 0902ABCD 1A07E30C1F02 0900 0101 0401FF');
    const decoded = codec.decodeData(wire);
    const buffers = [decoded.value[0].value, decoded.value[1].value, decoded.value[2].value,
                     decoded.value[3].value[0].value];
    for (const buffer of buffers) {
        assert.equal(Object.getPrototypeOf(buffer), Buffer.prototype);
        assert.equal(buffer.byteOffset, 0);
        assert.equal(buffer.buffer.byteLength, buffer.length);
    }
    assert.equal(new Set(buffers.map((buffer) => buffer.buffer)).size, buffers.length);
    // A caller may keep and change them: nothing else changes with them.
    const before = codec.decodeData(wire);
    buffers[0].fill(0);
    buffers[1][4] = 0xEE;
    assert.deepStrictEqual(decoded.value[1].value, hex('07E30C1FEE'));
    assert.deepStrictEqual(codec.decodeData(wire), before);
    assert.deepStrictEqual(before.value[0].value, hex('ABCD'));
});

test('decodeData keeps its result whatever a script does to globals and prototypes', () => {
    const wire = hex('0206 0A03616263 0902ABCD 0101 1105 183FF8000000000000 00 0301');
    const expected = codec.decodeData(wire);
    const trap = function () { throw new Error('a replaced built-in ran'); };
    const RealBuffer = Buffer;
    const replaced = [
        [globalThis, 'Buffer'], [globalThis, 'Array'], [globalThis, 'Float64Array'],
        [globalThis, 'Uint8Array'], [globalThis, 'Object'], [globalThis, 'Reflect'],
        [RealBuffer, 'allocUnsafeSlow'], [RealBuffer, 'alloc'], [RealBuffer, 'from'],
        [Array.prototype, 'push'], [Array.prototype, Symbol.iterator],
        [Object.getPrototypeOf(Uint8Array.prototype), 'set'],
        [Object.getPrototypeOf(Uint8Array.prototype), 'subarray'],
        [Function.prototype, 'call'], [Function.prototype, 'apply'], [Function.prototype, 'bind'],
    ].map(([owner, name]) => [owner, name, Object.getOwnPropertyDescriptor(owner, name)]);
    const {defineProperty, getOwnPropertyDescriptor} = Object;
    const ObjectPrototype = Object.prototype;
    let actual;
    try {
        // Index loops: the array iterator is among the replaced.
        for (let i = 0; i < replaced.length; ++i) {
            defineProperty(replaced[i][0], replaced[i][1],
                           {value: trap, writable: true, configurable: true});
        }
        defineProperty(ObjectPrototype, 'type', {set: trap, configurable: true});
        defineProperty(ObjectPrototype, 'value', {set: trap, configurable: true});
        actual = codec.decodeData(wire);
    } finally {
        delete ObjectPrototype.type;
        delete ObjectPrototype.value;
        for (let i = 0; i < replaced.length; ++i) {
            defineProperty(replaced[i][0], replaced[i][1], replaced[i][2]);
        }
    }
    assert.deepStrictEqual(actual, expected);
    assert.equal(Object.getPrototypeOf(actual.value[1].value), Buffer.prototype);
    assert.deepEqual(getOwnPropertyDescriptor(actual.value[0], 'value'),
                     {value: 'abc', writable: true, enumerable: true, configurable: true});
});

// Decodes in a worker thread, which loads its own instance of the add-on.
function decodeInWorker(wireHex) {
    const source = `
        const {parentPort, workerData} = require('node:worker_threads');
        const {CosemCodec} = require(workerData.addonFile);
        const decoded = new CosemCodec().decodeData(Buffer.from(workerData.wireHex, 'hex'));
        parentPort.postMessage({json: JSON.stringify(decoded),
                                isBuffer: Buffer.isBuffer(decoded.value[1].value)});`;
    return new Promise((resolve, reject) => {
        const worker = new Worker(source, {eval: true, workerData: {addonFile, wireHex}});
        worker.once('message', resolve);
        worker.once('error', reject);
    });
}

test('decodeData in worker threads, while and after they run', async () => {
    const wireHex = '0203 0A0161 0902ABCD 1105'.replace(/\s+/g, '');
    const expected = {json: JSON.stringify(decode(wireHex)), isBuffer: true};
    assert.deepStrictEqual(await Promise.all([decodeInWorker(wireHex), decodeInWorker(wireHex)]),
                           [expected, expected]);
    assert.deepStrictEqual(await decodeInWorker(wireHex), expected);
    assert.equal(JSON.stringify(decode(wireHex)), expected.json);
});

test('decodeData failures', () => {
    const cases = [
        ['UInt64 of 2^63', '15 8000000000000000', 'Invalid value', 'GenericFailure'],
        ['UInt64 of 2^63 inside a structure', '0201 15 FFFFFFFFFFFFFFFF', 'Invalid value',
         'GenericFailure'],
        ['empty input', '', 'Unexpected end of A-XDR data [Needed=1, Available=0]', 'Unknown'],
        ['short octet string', '0905 010203', 'Unexpected end of A-XDR data [Needed=5, Available=3]',
         'Unknown'],
        ['BCD', '0D', 'Binary Coded Decimal data type not implemented yet', 'Unknown'],
        ['ByRef', '80', 'ByRef data type  not implemented yet', 'Unknown'],
        ['tag 254', 'FE', 'Unknown Data Type code : 254', 'Unknown'],
        ['structure with a bad element', '0202 07 1105', 'Unknown Data Type code : 7', 'Unknown'],
        ['array with an unknown tag', '0102 07 1105', 'Unknown Data Type code : 7', 'Unknown'],
        ['bad UTF-8', '0C01FF', 'invalid utf-8 sequence of 1 bytes from index 0', 'Unknown'],
        ['100000 nested array tags', '0101'.repeat(100000), 'Nesting depth limit exceeded [Max=64]',
         'Unknown'],
    ];
    for (const [name, input, message, code] of cases) {
        assert.throws(() => decode(input), error(message, code), name);
    }
    assert.throws(() => codec.decodeData(5),
                  error('Failed to create reference from Buffer', 'InvalidArg'));
    assert.throws(() => codec.decodeData({}),
                  error('Failed to get Buffer pointer and length', 'InvalidArg'));
    assert.throws(() => CosemCodec.prototype.decodeData.call({}, hex('1105')),
                  error('Failed to unwrap exclusive reference of `NapiCosemCodec` type from napi value',
                        'InvalidArg'));
});

// The same bytes as the first element of an array whose second element fails with a known
// extent (a BCD): such a value goes through the DlmsData tree, whatever the value is. As raw data
// (chunks of at most 255 bytes), the bytes after the value stay ignored there too.
function throughTree(bytes) {
    const parts = [hex('0102 81')];
    for (let at = 0; at === 0 || at < bytes.length; at += 255) {
        if (at > 0) parts.push(hex('81'));
        const chunk = bytes.subarray(at, at + 255);
        parts.push(Buffer.from([chunk.length]), chunk);
    }
    parts.push(hex('0D00'));
    return codec.decodeData(Buffer.concat(parts));
}

const outcome = (run) => {
    try {
        return {value: run()};
    } catch (e) {
        return {message: e.message, code: e.code};
    }
};

// What decodeData gives straight from the bytes, the tree gives; where it throws, the tree
// fails on the same value (an Unknown in the array, or the same error for the whole array).
// Returns whether the value decoded.
function assertSameAsTree(bytes, name) {
    const direct = outcome(() => codec.decodeData(bytes));
    const tree = outcome(() => throughTree(bytes));
    if ('value' in direct) {
        assert.ok('value' in tree, `${name}: the tree fails with ${tree.message}`);
        assert.ok(util.isDeepStrictEqual(tree.value.value[0], direct.value), name);
        assert.deepStrictEqual(tree.value.value[1], {type: 254, value: 'Unable to cast data'}, name);
        return true;
    }
    if ('value' in tree) {
        assert.deepStrictEqual(tree.value.value[0], {type: 254, value: 'Unable to cast data'}, name);
    } else {
        assert.deepStrictEqual(tree, direct, name);
    }
    return false;
}

test('decodeData straight from the bytes gives what the DlmsData tree gives', () => {
    const octets = (length) => Buffer.alloc(length, 0x5A).toString('hex');
    const cases = [
        '00', '0300', '0302', '0F80', '10 8000', '11FF', '12 FFFF', '05 80000000', '05 7FFFFFFF',
        '06 7FFFFFFF', '06 80000000', '06 FFFFFFFF', '16 07', '14 FFFFFFFF7FFFFFFF',
        '14 FFFFFFFF80000000', '14 0000000080000000', '14 8000000000000000', '15 7FFFFFFFFFFFFFFF',
        '15 0000000000000001', '15 8000000000000000', '17 3DCCCCCD', '17 80000000', '17 7FC00000',
        '17 40A00000', '18 8000000000000000', '18 3FF0000000000000', '18 7FF0000000000000',
        '04 00', '04 0C A010', '04 08 A0 1105', '09 01 AB 1105', '04 81 80' + octets(16), '09 00', '09 03 010203',
        '0A 03 616263', '0C 00', '0C 02 C3A9', '0A 01 80', '0C 02 C328',
        '19 07E30C1F0217000000FFC400', '1A 07E30C1F02', '1B 17000000', '0100', '1300',
        '0202 1101 120002', '0102 07 1105', '0103 0D11 1212 341256', '0202 07 1105', '0201 15 8000000000000000',
        '0101 0101 0101 0100', '0101'.repeat(61) + '0100',
        '81 02 1105', '81 01 11 81 01 05', '81 03 0C 01 61', '81 04 0C 03 61 62', '81 00',
        '0D', '80 00', 'FE', '07', '', '09 05 010203', '01 05 1101', '01 82 0003 1101 1102 1103',
        '09 7F' + octets(127),
        '09 80' + octets(128), '09 81 80' + octets(128), '09 81 82' + octets(130),
        '09 81 FF' + octets(255), '09 82 0100' + octets(256), '0A 81 80' + octets(128),
        '0C 81 82' + octets(130), '02 81 80' + '1101'.repeat(128),
        '02 81 82' + '0F7F'.repeat(130),
        // Descriptions beyond the memory kept between calls, and back.
        '01 84 000493E0' + '1105'.repeat(300000), '0102 1105 09 02 ABCD',
    ];
    for (const text of cases) assertSameAsTree(hex(text), text.slice(0, 40));
    // The wrapping adds two levels: the nesting limit is checked on its own.
    let deepest = decode('0101'.repeat(63) + '0100');
    for (let level = 1; level < 64; ++level) deepest = deepest.value[0];
    assert.deepStrictEqual(deepest, {type: 1, value: []});
    assert.throws(() => decode('0101'.repeat(64) + '0100'),
                  error('Nesting depth limit exceeded [Max=64]', 'Unknown'));

    const random = randomValues(300);
    const decoded = random.filter((bytes, index) => assertSameAsTree(bytes, `random value ${index}`));
    assert.ok(decoded.length > random.length / 3, `only ${decoded.length} random values decode`);

    const corpus = path.join(__dirname, '..', '..', 'fuzz', 'corpus', 'axdr_decode');
    for (const file of fs.readdirSync(corpus)) {
        assertSameAsTree(fs.readFileSync(path.join(corpus, file)), file);
    }
    for (const vector of vectors ?? []) {
        if (vector.layer === 'axdr') assertSameAsTree(hex(vector.hex), vector.id);
        if (vector.layer !== 'apdu') continue;
        const response = outcome(() => new CosemCodec().decode(hex(vector.hex)).getUnparsedData());
        if ('value' in response) assertSameAsTree(response.value, vector.id);
    }
});

// Well-formed values of every kind, nested, with lengths in every A-XDR form, from a seeded
// generator; then followed by further bytes (a value that reads too far still decodes), cut
// short, and with single bytes changed.
function randomValues(count) {
    let seed = 12345;
    const random = (n) => {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        return seed % n;
    };
    const length = (n) => n < 128 ? [n] : n < 256 ? [0x81, n] : [0x82, n >> 8, n & 0xFF];
    const bytes = (n, ascii) => Array.from({length: n}, () => (ascii ? 0x20 + random(95) : random(256)));
    const sizes = [0, 1, 5, 127, 128, 130, 255, 300];
    function value(depth) {
        const kind = random(depth > 3 ? 17 : 20);
        const fixed = [[3, 1], [5, 4], [6, 4], [15, 1], [16, 2], [17, 1], [18, 2], [20, 8], [21, 8],
                       [22, 1], [23, 4], [24, 8], [25, 12], [26, 5], [27, 4]];
        if (kind < fixed.length) return [fixed[kind][0], ...bytes(fixed[kind][1])];
        if (kind === 15) return [0];
        if (kind === 16) {
            const tag = [9, 10, 12][random(3)];
            const n = sizes[random(sizes.length)];
            return [tag, ...length(n), ...bytes(n, tag !== 9 || random(2) === 0)];
        }
        if (kind === 17) {
            const n = random(4);
            return [4, ...length(8 * n), ...bytes(n)];
        }
        if (kind === 18) {
            const inner = value(depth + 1);
            return [0x81, inner.length, ...inner];
        }
        const n = random(5) === 0 ? 130 : random(5);
        const elements = Array.from({length: n}, () => value(depth + 1));
        return [[1, 2, 19][random(3)], ...length(n), ...elements.flat()];
    }
    const values = [];
    for (let i = 0; i < count; ++i) {
        const wire = Buffer.from(value(0));
        values.push(wire);
        values.push(Buffer.concat([wire, Buffer.from(bytes(4))]));
        values.push(wire.subarray(0, random(wire.length + 1)));
        const changed = Buffer.from(wire);
        changed[random(changed.length)] = random(256);
        values.push(changed);
    }
    return values;
}

test('createNapiDataFromObject + encodeData write the value', () => {
    const cases = [
        ['UInt8 255', {type: 17, value: 255}, '11FF'],
        ['Int8 -128', {type: 15, value: -128}, '0F80'],
        ['UInt32 -1 wraps', {type: 6, value: -1}, '06FFFFFFFF'],
        ['UInt32 2^32 wraps to 0', {type: 6, value: 4294967296}, '0600000000'],
        ['Int32 drops the fraction', {type: 5, value: 3.9}, '0500000003'],
        ['Int16', {type: 16, value: -2}, '10FFFE'],
        ['UInt16', {type: 18, value: 65535}, '12FFFF'],
        ['Enum', {type: 22, value: 3}, '1603'],
        ['Int64', {type: 20, value: 5000000000}, '1400000001 2A05F200'],
        ['UInt64', {type: 21, value: 5}, '150000000000000005'],
        ['Float32 rounded to single precision', {type: 23, value: 0.1}, '173DCCCCCD'],
        ['Float32 beyond its range', {type: 23, value: 1e300}, '177F800000'],
        ['Float64', {type: 24, value: 0.5}, '183FE0000000000000'],
        ['String', {type: 10, value: 'abc'}, '0A03616263'],
        ['StringUTF8 counts UTF-8 bytes', {type: 12, value: 'é'}, '0C02C3A9'],
        ['OctetString', {type: 9, value: hex('0102')}, '09020102'],
        ['BitString counts 8 bits a byte', {type: 4, value: Buffer.from([0xA0])}, '0408A0'],
        ['DateTime', {type: 25, value: hex('07E30C1F0217000000FFC400')},
         '1907E30C1F0217000000FFC400'],
        ['Date', {type: 26, value: hex('07E30C1F02')}, '1A07E30C1F02'],
        ['Time', {type: 27, value: hex('17000000')}, '1B17000000'],
        ['empty Array', {type: 1, value: []}, '0100'],
        ['Structure', {type: 2, value: [{type: 17, value: 1}, {type: 1, value: []}]},
         '020211010100'],
        ['deepest nesting allowed', nestedObject(64), '0101'.repeat(63) + '0100'],
        ['further properties ignored', {type: 17, value: 1, note: 'x'}, '1101'],
        ['inherited type and value', Object.create({type: 17, value: 2}), '1102'],
    ];
    for (const [name, object, expected] of cases) {
        assert.equal(encode(object), expected.replace(/\s+/g, ''), name);
    }
});

test('createNapiDataFromObject failures', () => {
    const instance = make({type: 17, value: 1});
    const selfContaining = [];
    selfContaining.push({type: 1, value: selfContaining});
    const cases = [
        ['UInt8 256', {type: 17, value: 256}, 'Failed to convert u32 to u8', 'GenericFailure'],
        ['UInt8 -1', {type: 17, value: -1}, 'Failed to convert u32 to u8', 'GenericFailure'],
        ['Int8 128', {type: 15, value: 128}, 'Failed to convert i32 to i8', 'GenericFailure'],
        ['Int16 40000', {type: 16, value: 40000}, 'Failed to convert i32 to i16', 'GenericFailure'],
        ['UInt16 65536', {type: 18, value: 65536}, 'Failed to convert u32 to u16',
         'GenericFailure'],
        ['UInt64 negative', {type: 21, value: -1}, 'Invalid value', 'GenericFailure'],
        ['Boolean', {type: 3, value: true}, 'Unsupported data type', 'Unknown'],
        ['None', {type: 0}, 'Unsupported data type', 'Unknown'],
        ['RawData', {type: 129, value: Buffer.alloc(1)}, 'Unsupported data type', 'Unknown'],
        ['CompactArray', {type: 19, value: []}, 'Unsupported data type', 'Unknown'],
        ['BCD', {type: 13, value: Buffer.alloc(1)}, 'Unsupported data type', 'Unknown'],
        ['ByRef', {type: 128, value: 1}, 'Unsupported data type', 'Unknown'],
        ['unassigned code', {type: 7, value: 1}, 'Unknown Data Type code : 7', 'Unknown'],
        ['Unknown code', {type: 254, value: 'x'}, 'Unknown Data Type code : 254', 'Unknown'],
        ['type above 255', {type: 300, value: 1}, 'Failed to convert u32 to u8', 'GenericFailure'],
        ['no type', {value: 1}, "Field 'type' not found", 'Unknown'],
        ['undefined type', {type: undefined, value: 1}, "Field 'type' not found", 'Unknown'],
        ['no value', {type: 17}, "Field 'value' not found", 'Unknown'],
        ['undefined value', {type: 17, value: undefined}, "Field 'value' not found", 'Unknown'],
        ['array value not an array', {type: 1, value: {}}, 'Given napi value is not an array',
         'InvalidArg'],
        ['array element not an object', {type: 1, value: [5]}, "Field 'type' not found",
         'Unknown'],
        ['error two levels down',
         {type: 2, value: [{type: 17, value: 1}, {type: 1, value: [{type: 17, value: 300}]}]},
         'Failed to convert u32 to u8', 'GenericFailure'],
        ['bytes from a string', {type: 9, value: '0102'}, 'Failed to create reference from Buffer',
         'InvalidArg'],
        ['bytes from an object', {type: 9, value: {}}, 'Failed to get Buffer pointer and length',
         'InvalidArg'],
        ['a DlmsData instance', instance, "Field 'type' not found", 'Unknown'],
        ['a number', 5, "Field 'type' not found", 'Unknown'],
        ['one level too deep', nestedObject(65), 'Nesting depth limit exceeded [Max=64]',
         'Unknown'],
        ['100000 levels deep', nestedObject(100000), 'Nesting depth limit exceeded [Max=64]',
         'Unknown'],
        ['an array that contains itself', {type: 1, value: selfContaining},
         'Nesting depth limit exceeded [Max=64]', 'Unknown'],
    ];
    for (const [name, object, message, code] of cases) {
        assert.throws(() => make(object), error(message, code), name);
    }
    // The readers name what they found and what they wanted; the codes are Node-API's.
    const kinds = [
        [{type: 17, value: null}, /Null/, /u8/, 'NumberExpected'],
        [{type: '17', value: 1}, /String/, /u8/, 'NumberExpected'],
        [{type: 5, value: 'x'}, /String/, /i32/, 'NumberExpected'],
        [{type: 20, value: true}, /Boolean/, /i64/, 'NumberExpected'],
        [{type: 24, value: null}, /Null/, /f64/, 'NumberExpected'],
        [{type: 10, value: 5}, /Number/, /String/, 'StringExpected'],
    ];
    for (const [object, found, wanted, code] of kinds) {
        assert.throws(() => make(object), (e) => {
            assert.match(e.message, found);
            assert.match(e.message, wanted);
            assert.equal(e.code, code);
            return true;
        }, JSON.stringify(object));
    }
    // Without an object to read from, reading `type` itself throws.
    assert.throws(() => make(undefined), TypeError);
    assert.throws(() => make(null), TypeError);
    // A hole is undefined too; the array's length alone allocates nothing.
    assert.throws(() => make({type: 1, value: new Array(2 ** 32 - 1)}), TypeError);
});

test('DlmsData instances are opaque and made only by the add-on', () => {
    assert.throws(() => new DlmsData(), error("Type can't be constructed directly", 'GenericFailure'));
    const value = make({type: 17, value: 7});
    assert.ok(value instanceof DlmsData);
    assert.deepEqual(Object.keys(value), []);
    assert.deepEqual(Object.keys(DlmsData), []);
    for (const name of ['createAccessParameters', 'createNapiDataFromObject']) {
        const descriptor = Object.getOwnPropertyDescriptor(DlmsData, name);
        assert.equal(typeof descriptor.value, 'function', name);
        assert.equal(descriptor.enumerable, false, name);
        assert.equal(descriptor.writable, false, name);
    }
    // The value is copied in: changing the Buffer afterwards changes nothing.
    const bytes = hex('0102');
    const octets = make({type: 9, value: bytes});
    bytes[0] = 0xFF;
    assert.equal(CosemCodec.encodeData(octets).toString('hex'), '09020102');
    assert.equal(CosemCodec.encodeData(octets).toString('hex'), '09020102');
});

test('createAccessParameters builds the range descriptor', () => {
    const restricting = make({type: 17, value: 7});
    const range = DlmsData.createAccessParameters(restricting, Buffer.from([1, 2]), Buffer.alloc(0));
    assert.ok(range instanceof DlmsData);
    assert.equal(CosemCodec.encodeData(range).toString('hex').toUpperCase(),
                 '0204110709020102090001 00'.replace(/\s+/g, ''));
    assert.equal(CosemCodec.encodeData(restricting).toString('hex'), '1107');

    const from = hex('07E2020C0500000000800000');
    const to = hex('07E2020D0500000000800000');
    assert.deepStrictEqual(codec.decodeData(CosemCodec.encodeData(
                               DlmsData.createAccessParameters(make({type: 1, value: []}), from, to))),
                           {type: 2, value: [{type: 1, value: []}, {type: 9, value: from},
                                             {type: 9, value: to}, {type: 1, value: []}]});

    const buffer = Buffer.alloc(1);
    const failures = [
        [[{type: 17, value: 7}, buffer, buffer], 'Failed to recover `NapiData` type from napi value',
         'InvalidArg'],
        [[undefined, buffer, buffer], 'Failed to recover `NapiData` type from napi value',
         'InvalidArg'],
        [[codec, buffer, buffer], 'Failed to recover `NapiData` type from napi value',
         'InvalidArg'],
        [[restricting, 5, buffer], 'Failed to create reference from Buffer', 'InvalidArg'],
        [[restricting, buffer, {}], 'Failed to get Buffer pointer and length', 'InvalidArg'],
        [[restricting, buffer], 'Failed to create reference from Buffer', 'InvalidArg'],
    ];
    for (const [args, message, code] of failures) {
        assert.throws(() => DlmsData.createAccessParameters(...args), error(message, code));
    }
});

test('encodeData is static and takes only DlmsData instances', () => {
    assert.equal(typeof CosemCodec.encodeData, 'function');
    assert.equal(codec.encodeData, undefined);
    assert.equal(Object.getOwnPropertyDescriptor(CosemCodec, 'encodeData').enumerable, false);
    for (const argument of [{type: 17, value: 1}, undefined, codec]) {
        assert.throws(() => CosemCodec.encodeData(argument),
                      error('Failed to recover `NapiData` type from napi value', 'InvalidArg'));
    }
    const failures = [
        [{type: 9, value: Buffer.alloc(256)}, 'out of range integral type conversion attempted'],
        [{type: 10, value: 'é'.repeat(128)}, 'out of range integral type conversion attempted'],
        [{type: 1, value: Array.from({length: 256}, () => ({type: 17, value: 0}))},
         'out of range integral type conversion attempted'],
        [{type: 26, value: Buffer.alloc(3)}, 'Invalid Date length [Expected=5, Actual=3]'],
        [{type: 25, value: Buffer.alloc(0)}, 'Invalid DateTime length [Expected=12, Actual=0]'],
    ];
    for (const [object, message] of failures) {
        const value = make(object);  // made without a length check; the encoder refuses it
        assert.throws(() => CosemCodec.encodeData(value), error(message, 'Unknown'));
    }
});

test('what decodeData returns, createNapiDataFromObject takes back', () => {
    const wire = '0102 0204 090C07E2020C0500000000800000 06000186A0 0600000007 120001' +
        '     0204 090C07E2020C0501000000800000 0600018840 0600000008 120002';
    const plain = decode(wire);
    assert.equal(encode(plain), wire.replace(/\s+/g, ''));
    assert.equal(plain.value[1].value[1].value, 100416);
});

test('octet-strings, strings and structures of 127 to 255 carry an A-XDR length both ways', () => {
    const lengths = [[127, '7F'], [128, '8180'], [130, '8182'], [255, '81FF']];
    for (const [count, length] of lengths) {
        const forms = [
            [{type: 9, value: Buffer.alloc(count, 0xAB)}, '09', 'AB'],
            [{type: 10, value: 'a'.repeat(count)}, '0A', '61'],
            [{type: 12, value: 'a'.repeat(count)}, '0C', '61'],
            [{type: 2, value: Array.from({length: count}, () => ({type: 17, value: 1}))}, '02', '1101'],
        ];
        for (const [object, tag, content] of forms) {
            const wire = tag + length + content.repeat(count);
            assert.equal(encode(object), wire, `${tag} of ${count}`);
            // Both string tags come back as visible strings (type 10).
            const back = object.type === 12 ? {...object, type: 10} : object;
            assert.deepStrictEqual(decode(wire), back, `${tag} of ${count}`);
        }
    }
});
