'use strict';
// Lifetime of Client objects under the garbage collector: a queued operation keeps its client
// alive until the callback has run; a reclaimed client closes its connection and lets every
// simulated server object go, also while the server is still pushing data changes to it.
// plantbridge/test/lifetime.sh runs this file under AddressSanitizer, which also finds leaks.
// On Windows the server objects live in the COM test server's process, out of this test's sight:
// there the clients' lifetime is checked, not the release of the server's objects.

const test = require('node:test');
const assert = require('node:assert');
const crypto = require('node:crypto');
const v8 = require('node:v8');
const vm = require('node:vm');

const {
  SIM_PROGID, NEEDS_SIMULATION, loadWithSimulation, succeed, delay,
} = require('./client_support.js');

const { Client, simulation } = loadWithSimulation();

if (typeof global.gc !== 'function') v8.setFlagsFromString('--expose-gc');
const gc = global.gc || vm.runInNewContext('gc');

const TIMEOUT_MS = Number(process.env.PLANTBRIDGE_LIFETIME_TIMEOUT_MS || 30000);

// Collects garbage between turns of the event loop until `done()` holds.
async function collectUntil(done, what) {
  const deadline = Date.now() + TIMEOUT_MS;
  while (!done()) {
    assert.ok(Date.now() < deadline, `timed out waiting for ${what}`);
    await delay(5);
    gc();
  }
}

async function allObjectsReleased() {
  if (NEEDS_SIMULATION) return;
  await collectUntil(() => simulation.liveObjects() === 0, 'the simulated objects to be released');
}

// Keeps every thread of the pool busy for a while, so that operations queued meanwhile wait.
function occupyThreadPool() {
  const threads = Number(process.env.UV_THREADPOOL_SIZE || 4);
  return Promise.all(Array.from({ length: threads }, () =>
    new Promise((resolve) => crypto.pbkdf2('pool', 'busy', 200000, 64, 'sha512', resolve))));
}

test('clients dropped right after connect live until their callback has run', async () => {
  const COUNT = 16;
  const refs = [];
  const outcomes = [];
  // No reference to a client survives its function: only the queued operation holds it.
  const connectAndDrop = (id) => {
    const client = new Client('', SIM_PROGID, 0);
    client.connect((error) => {
      outcomes.push({ id, error, alive: refs[id].deref() !== undefined });
    });
    return new WeakRef(client);
  };
  const poolFree = occupyThreadPool();
  for (let id = 0; id < COUNT; id++) refs.push(connectAndDrop(id));
  // Collections while the operations still wait for a thread.
  for (let i = 0; i < 5; i++) {
    await delay(1);
    gc();
  }
  await poolFree;
  await collectUntil(() => outcomes.length === COUNT, 'the callbacks');
  for (const { id, error, alive } of outcomes) {
    assert.strictEqual(error, undefined, `client ${id}`);
    assert.ok(alive, `client ${id} was reclaimed before its callback`);
  }
  await collectUntil(() => refs.every((ref) => ref.deref() === undefined), 'the clients to be reclaimed');
  await allObjectsReleased();
});

test('a client with several operations queued is kept until the last callback', async () => {
  const callbacks = [];
  let ref;
  (() => {
    const client = new Client('', SIM_PROGID, 0);
    ref = new WeakRef(client);
    client.connect(() => {
      callbacks.push('connect');
      client.addGroup(100, (error, group) => {
        callbacks.push(`group ${group}`);
        client.addItems(group, ['Static.String', 'Static.ArrayString'], () => {
          client.readItems(group, 1, (readError) => callbacks.push(readError ? readError.message : 'read'));
        });
      });
    });
  })();
  await collectUntil(() => ref.deref() === undefined, 'the client to be reclaimed');
  assert.deepStrictEqual(callbacks, ['connect', 'group 1', 'read']);
  await allObjectsReleased();
});

// A subscribed client, known to the caller only through a weak reference; with `drained` its
// events have been taken once. Its queue holds strings and arrays when it is dropped.
async function subscribedClient(drained) {
  const client = new Client('', SIM_PROGID, 0);
  await succeed(client, 'connect');
  const group = await succeed(client, 'addGroup', 10);
  const ids = ['Ramp.I4', 'Ramp.R8', 'Ramp.Bool', 'Ramp.String', 'Static.String', 'Static.ArrayString', 'Static.ArrayR8'];
  await succeed(client, 'addItems', group, ids);
  await succeed(client, 'adviseGroup', group);
  if (drained) {
    await delay(30);
    client.getEvents();
  }
  return new WeakRef(client);
}

test('clients dropped while subscribed, with the server still pushing, release everything', async () => {
  const COUNT = 8;
  const refs = [];
  for (let i = 0; i < COUNT; i++) refs.push(await subscribedClient(i % 2 === 0));
  await delay(50);
  if (!NEEDS_SIMULATION) assert.ok(simulation.liveObjects() > 0, 'the servers are running');
  await collectUntil(() => refs.every((ref) => ref.deref() === undefined), 'the clients to be reclaimed');
  await allObjectsReleased();
});

test('clients that never connected, or disconnected, are reclaimed too', async () => {
  const refs = [];
  for (let i = 0; i < 50; i++) refs.push(new WeakRef(new Client('', SIM_PROGID, i % 2)));
  refs.push(await (async () => {
    const client = new Client('', SIM_PROGID, 0);
    await succeed(client, 'connect');
    await succeed(client, 'addGroup', 100);
    await succeed(client, 'disconnect');
    return new WeakRef(client);
  })());
  await collectUntil(() => refs.every((ref) => ref.deref() === undefined), 'the clients to be reclaimed');
  await allObjectsReleased();
});
