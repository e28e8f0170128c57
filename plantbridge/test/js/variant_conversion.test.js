// What JavaScript sees of OLE VARIANTs, SAFEARRAYs and queued events, through the test-only
// add-on plantbridge_test.node (PLANTBRIDGE_TEST_ADDON, or next to PLANTBRIDGE_ADDON).
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');

const addonPath =
  process.env.PLANTBRIDGE_TEST_ADDON ||
  (process.env.PLANTBRIDGE_ADDON
    ? path.join(path.dirname(process.env.PLANTBRIDGE_ADDON), 'plantbridge_test.node')
    : path.join(__dirname, '..', '..', '..', 'build', 'plantbridge_test.node'));
const native = require(addonPath);

const VT = {
  EMPTY: 0, NULL: 1, I2: 2, I4: 3, R4: 4, R8: 5, CY: 6, DATE: 7, BSTR: 8, DISPATCH: 9,
  ERROR: 10, BOOL: 11, VARIANT: 12, UNKNOWN: 13, DECIMAL: 14, I1: 16, UI1: 17, UI2: 18,
  UI4: 19, I8: 20, UI8: 21, INT: 22, UINT: 23, ARRAY: 0x2000, BYREF: 0x4000,
};

const unitsOf = (text) => Array.from({ length: text.length }, (_, i) => text.charCodeAt(i));

test('toVariant: primitives become VT_BOOL, VT_R8 and VT_BSTR, everything else VT_EMPTY', () => {
  const cases = [
    ['true', true, { vt: VT.BOOL, boolBits: 0xffff }],
    ['false', false, { vt: VT.BOOL, boolBits: 0 }],
    ['3.5', 3.5, { vt: VT.R8, number: 3.5 }],
    ['-0', -0, { vt: VT.R8, number: -0 }],
    ['NaN', NaN, { vt: VT.R8, number: NaN }],
    ['empty string', '', { vt: VT.BSTR, textLength: 0, units: [], isNull: false }],
    ['non-ASCII', 'm\u00b3/h \u20ac', { vt: VT.BSTR, textLength: 6, units: unitsOf('m\u00b3/h \u20ac'), isNull: false }],
    ['astral', '\u{1F4A7}', { vt: VT.BSTR, textLength: 2, units: [0xd83d, 0xdca7], isNull: false }],
    ['zero characters kept', 'ab\0cd\0', { vt: VT.BSTR, textLength: 6, units: [0x61, 0x62, 0, 0x63, 0x64, 0], isNull: false }],
    ['lone surrogate', 'a\ud800', { vt: VT.BSTR, textLength: 2, units: [0x61, 0xfffd], isNull: false }],
    ['undefined', undefined, { vt: VT.EMPTY }],
    ['null', null, { vt: VT.EMPTY }],
    ['array', [1], { vt: VT.EMPTY }],
    ['object', { value: 1 }, { vt: VT.EMPTY }],
    ['Boolean wrapper', new Boolean(true), { vt: VT.EMPTY }], // eslint-disable-line no-new-wrappers
    ['Number wrapper', new Number(1), { vt: VT.EMPTY }], // eslint-disable-line no-new-wrappers
    ['String wrapper', new String('x'), { vt: VT.EMPTY }], // eslint-disable-line no-new-wrappers
    ['function', () => 1, { vt: VT.EMPTY }],
    ['symbol', Symbol('s'), { vt: VT.EMPTY }],
    ['BigInt', 10n, { vt: VT.EMPTY }],
    ['Date', new Date(0), { vt: VT.EMPTY }],
  ];
  for (const [name, value, expected] of cases) {
    assert.deepStrictEqual(native.toVariant(value), expected, name);
  }
});

const scalarCases = [
  ['I1 -128', VT.I1, '80', -128],
  ['UI1 255', VT.UI1, 'FF', 255],
  ['I2 -32768', VT.I2, '00 80', -32768],
  ['UI2 65535', VT.UI2, 'FF FF', 65535],
  ['I4 -2147483648', VT.I4, '00 00 00 80', -2147483648],
  ['INT -2', VT.INT, 'FE FF FF FF', -2],
  ['UI4 4294967295', VT.UI4, 'FF FF FF FF', 4294967295],
  ['UINT 4294967295', VT.UINT, 'FF FF FF FF', 4294967295],
  ['I8 -1', VT.I8, 'FF FF FF FF FF FF FF FF', -1],
  ['UI8 all bits', VT.UI8, 'FF FF FF FF FF FF FF FF', 18446744073709551616],
  ['R4 widened', VT.R4, 'CD CC CC BD', Math.fround(-0.1)],
  ['R8 3.5', VT.R8, '00 00 00 00 00 00 0C 40', 3.5],
  ['R8 -0', VT.R8, '00 00 00 00 00 00 00 80', -0],
  ['DATE 25569.0', VT.DATE, '00 00 00 00 40 F8 D8 40', 0],
  ['DATE 25570.5', VT.DATE, '00 00 00 00 A0 F8 D8 40', 129600000],
  ['DATE 44927.25', VT.DATE, '00 00 00 00 E8 EF E5 40', 1672552800000],
  ['DATE 25568.0, before 1970', VT.DATE, '00 00 00 00 00 F8 D8 40', -86400000],
  ['BOOL -1', VT.BOOL, 'FF FF', true],
  ['BOOL 1', VT.BOOL, '01 00', true],
  ['BOOL 0', VT.BOOL, '00 00', false],
  ['BSTR null', VT.BSTR, '00 00 00 00 00 00 00 00', ''],
  ['EMPTY', VT.EMPTY, '', undefined],
  ['NULL', VT.NULL, '', undefined],
  ['CY', VT.CY, '10 27 00 00 00 00 00 00', undefined],
  ['DECIMAL', VT.DECIMAL, '00 00 00 00 01', undefined],
  ['ERROR', VT.ERROR, '05 40 00 80', undefined],
  ['VARIANT', VT.VARIANT, '', undefined],
  ['DISPATCH', VT.DISPATCH, '', undefined],
  ['UNKNOWN', VT.UNKNOWN, '', undefined],
  ['BYREF I4', VT.BYREF | VT.I4, '', undefined],
];

test('variantScalarToJs and variantToJs: every VARTYPE', () => {
  for (const [name, vt, hex, expected] of scalarCases) {
    assert.deepStrictEqual(native.scalar(vt, hex), expected, `scalar ${name}`);
    assert.deepStrictEqual(native.variant(vt, hex), expected, `variant ${name}`);
  }
  // Arrays that are not there, or only referenced, are undefined.
  assert.strictEqual(native.variant(VT.ARRAY | VT.I4, ''), undefined);
  assert.strictEqual(native.variant(VT.BYREF | VT.ARRAY | VT.I4, ''), undefined);
});

test('text rule: a BSTR becomes a string of all its units, zero units too', () => {
  const cases = [
    ['null BSTR', null, ''],
    ['empty', [], ''],
    ['non-ASCII', unitsOf('Durchfluss m\u00b3/h'), 'Durchfluss m\u00b3/h'],
    ['surrogate pair', [0xd83d, 0xdca7], '\u{1F4A7}'],
    ['embedded zero', [0x61, 0, 0x62], 'a\0b'],
    ['zero at the end', [0x61, 0], 'a\0'],
    ['lone surrogate', [0x61, 0xdc00], 'a\ufffd'],
  ];
  for (const [name, units, expected] of cases) {
    assert.strictEqual(native.bstr(units), expected, name);
  }
});

test('safeArrayToJs: one-dimensional arrays by element type, other shapes undefined', () => {
  const cases = [
    ['I4 from lower bound 1', VT.I4, [[1, 3]], [1, 2, 3], [1, 2, 3]],
    ['I4 from lower bound 0', VT.I4, [[0, 3]], [1, 2, 3], [1, 2, 3]],
    ['empty', VT.I4, [[1, 0]], [], []],
    ['two dimensions', VT.I4, [[0, 2], [0, 2]], null, undefined],
    ['VARIANT elements', VT.VARIANT, [[0, 2]], [1.5, 'x'], [undefined, undefined]],
    ['BSTR elements', VT.BSTR, [[0, 3]], ['on', '', '\u00e9'], ['on', '', '\u00e9']],
    ['BOOL elements', VT.BOOL, [[0, 2]], [1, 0], [true, false]],
    ['UI1 elements', VT.UI1, [[0, 2]], [255, 7], [255, 7]],
    ['R4 elements', VT.R4, [[0, 1]], [0.5], [0.5]],
    ['DATE elements', VT.DATE, [[0, 2]], [25569, 25568], [0, -86400000]],
    ['I8 elements', VT.I8, [[0, 1]], [-5], [-5]],
  ];
  for (const [name, vt, dims, elements, expected] of cases) {
    assert.deepStrictEqual(native.safeArray(vt, dims, elements), expected, name);
  }
});

const epochTicks = 116444736000000000n;

test('getEvents: [handle, quality, timestamp, value] per event, oldest first, then empty', () => {
  assert.deepStrictEqual(native.takeEvents(), []);
  native.queueChange([
    [1, 0xc0, epochTicks, 3.5],
    [2, 0x40, 132000000000000000n, 'open'],
    [3, 0x00, 0n, undefined],
  ]);
  native.queueChange([[1, 0xc0, epochTicks + 10000000n, true]]);
  assert.strictEqual(native.eventCount(), 4);
  assert.deepStrictEqual(native.takeEvents(), [
    [1, 0xc0, 0, 3.5],
    [2, 0x40, 1555526400000, 'open'],
    [3, 0, -11644473600000, undefined],
    [1, 0xc0, 1000, true],
  ]);
  assert.strictEqual(native.eventCount(), 0);
  assert.deepStrictEqual(native.takeEvents(), []);
});

test('getEvents: a full queue drops the surplus of a data change silently', () => {
  native.queueFill(99995);
  const change = [];
  for (let handle = 1; handle <= 10; handle++) change.push([1000000 + handle, 0xc0, epochTicks, handle]);
  native.queueChange(change);
  assert.strictEqual(native.eventCount(), 100000);
  const events = native.takeEvents();
  assert.strictEqual(events.length, 100000);
  assert.deepStrictEqual(events[99999], [1000005, 0xc0, 0, 5]);
  assert.strictEqual(native.eventCount(), 0);
});
