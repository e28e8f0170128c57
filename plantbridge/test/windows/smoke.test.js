'use strict';
// The Windows plantbridge.node in the Windows Node.js, before any server is involved: the
// library registers itself and loads, a Client is made, and a connect to a ProgID that nothing
// registered fails as Windows fails it: no registry entry, and no OPCEnum to ask (class not
// registered).

const test = require('node:test');
const assert = require('node:assert');

const { invoke } = require('../js/client_support.js');

const plantbridge = require('../../index.js');

test('the add-on loads with Client and without the simulation control', () => {
  assert.deepStrictEqual(Object.keys(plantbridge), ['Client']);
  assert.strictEqual(typeof plantbridge.Client, 'function');
});

test('a connect to an unknown ProgID fails with REGDB_E_CLASSNOTREG from the OPCEnum lookup', async () => {
  const client = new plantbridge.Client('', 'No.Such.Server.1', 0);
  assert.deepStrictEqual(client.status(), { status: 6, groupCount: 0, majorVersion: 0 });
  const results = await invoke(client, 'connect');
  assert.strictEqual(results.length, 1);
  assert.ok(results[0] instanceof Error);
  assert.strictEqual(results[0].message,
    'Unable to resolve CLSID, CoCreateInstanceEx failed (0x80040154)');
  assert.strictEqual(client.connected, false);
});

test('an item list that cannot fit in memory is refused with an Error, not an abort', () => {
  const client = new plantbridge.Client('', 'No.Such.Server.1', 0);
  assert.throws(() => client.addItems(1, new Array(2 ** 32 - 1), () => {}),
    { name: 'Error', message: 'Item list too large' });
});
