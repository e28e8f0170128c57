'use strict';
// What a client costs the process, each run in a child process of its own: a list of item IDs
// that cannot fit in memory fails with an Error instead of ending the process.

const test = require('node:test');
const assert = require('node:assert');

const { runScript } = require('./client_support.js');

test('an item list that cannot fit in memory throws "Item list too large"; the client goes on', async () => {
  const script = `
    const { Client } = require(process.env.PLANTBRIDGE_ENTRY);
    const client = new Client('', 'Plantbridge.Simulation.1', 0);
    let calledBack = false;
    for (const items of [new Array(2 ** 32 - 1), Object.assign(new Array(2 ** 31), { 0: 'Static.I4' })]) {
      try {
        client.addItems(1, items, () => (calledBack = true));
        console.log('queued');
      } catch (error) {
        console.log(error.constructor.name + ': ' + error.message);
      }
    }
    client.addItems(1, ['Static.I4'], (error) => console.log('then: ' + error.message));
    setTimeout(() => console.log(calledBack ? 'called back' : 'no callback'), 100);`;
  const { code, signal, stdout, stderr } = await runScript(script, { virtualMemoryKb: 4 * 1024 * 1024 });
  assert.strictEqual(signal, null, stderr);
  assert.strictEqual(code, 0, stderr);
  assert.strictEqual(stdout, [
    'Error: Item list too large',
    'Error: Item list too large',
    'then: Not connected (0x0)',
    'no callback',
    '',
  ].join('\n'));
});
