'use strict';
// What a client costs the process, each run in a child process of its own: a list of item IDs
// that cannot fit in memory fails with an Error instead of ending the process, and the native
// memory of clients dropped by the script is given back without an explicit collection.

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

test('1,000 dropped clients, collected without --expose-gc, keep resident memory bounded', async () => {
  // Each client holds a 4 MB event queue outside the JavaScript heap: unseen by the collector,
  // these would reach 4 GB while the heap stays at a few megabytes.
  const script = `
    const { Client } = require(process.env.PLANTBRIDGE_ENTRY);
    let peak = 0;
    for (let i = 0; i < 1000; i++) {
      new Client('', 'Plantbridge.Simulation.1', 0);
      if (i % 10 === 9) peak = Math.max(peak, process.memoryUsage().rss);
    }
    console.log(JSON.stringify({ peakMb: peak / 2 ** 20, gc: typeof gc }));`;
  const { code, stdout, stderr } = await runScript(script);
  assert.strictEqual(code, 0, stderr);
  const { peakMb, gc } = JSON.parse(stdout);
  assert.strictEqual(gc, 'undefined');
  assert.ok(peakMb < 1024, `peak resident memory ${peakMb.toFixed(0)} MB`);
});
