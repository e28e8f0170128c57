'use strict';
// Eight clients, each with an advised group of 100 changing items at a 10 ms update rate, drained
// by getEvents for a few seconds (PLANTBRIDGE_STRESS_SECONDS, default 3). The queue drops events
// only when it holds 100,000, so a queue that is never full loses nothing; what arrives must be
// whole, in order, and keep every item of a group on the same ramp.

const test = require('node:test');
const assert = require('node:assert');

const { SIM_PROGID, loadWithSimulation, succeed, delay } = require('./client_support.js');

const { Client } = loadWithSimulation();

const CLIENTS = 8;
const ITEMS = 100;
const UPDATE_RATE_MS = 10;
const POLL_MS = 20;
const QUEUE_CAPACITY = 100000;
const SECONDS = Number(process.env.PLANTBRIDGE_STRESS_SECONDS || 3);

async function subscribedClient() {
  const client = new Client('', SIM_PROGID, 0);
  await succeed(client, 'connect');
  const group = await succeed(client, 'addGroup', UPDATE_RATE_MS);
  const handles = await succeed(client, 'addItems', group, Array(ITEMS).fill('Ramp.I4'));
  assert.ok(handles.every((handle) => handle !== 0));
  await succeed(client, 'adviseGroup', group);
  return { client, handles, lastValue: new Map(), counts: new Map(), highestCount: 0 };
}

// Takes what one client has queued and checks it as it comes.
function drain(subscriber) {
  const queued = subscriber.client.getEventCount();
  subscriber.highestCount = Math.max(subscriber.highestCount, queued);
  const events = subscriber.client.getEvents();
  assert.ok(events.length < QUEUE_CAPACITY, 'the queue filled up');
  for (const event of events) {
    assert.strictEqual(event.length, 4);
    const [handle, quality, timestamp, value] = event;
    assert.ok(subscriber.counts.has(handle) || subscriber.handles.includes(handle), `handle ${handle}`);
    assert.strictEqual(quality, 0xc0);
    assert.strictEqual(typeof timestamp, 'number');
    assert.ok(Number.isInteger(value), `value ${value}`);
    const last = subscriber.lastValue.get(handle);
    assert.ok(last === undefined || value > last, `handle ${handle}: ${value} after ${last}`);
    subscriber.lastValue.set(handle, value);
    subscriber.counts.set(handle, (subscriber.counts.get(handle) || 0) + 1);
  }
  return events.length;
}

test(`${CLIENTS} clients x ${ITEMS} items at ${UPDATE_RATE_MS} ms, drained for ${SECONDS} s`, async (t) => {
  const subscribers = await Promise.all(Array.from({ length: CLIENTS }, subscribedClient));
  const deadline = Date.now() + SECONDS * 1000;
  let total = 0;
  while (Date.now() < deadline) {
    await delay(POLL_MS);
    for (const subscriber of subscribers) total += drain(subscriber);
  }
  // Disconnecting lets the groups go; what was queued before stays to be taken.
  await Promise.all(subscribers.map(({ client }) => succeed(client, 'disconnect')));
  for (const subscriber of subscribers) total += drain(subscriber);

  for (const [index, subscriber] of subscribers.entries()) {
    assert.ok(subscriber.highestCount < QUEUE_CAPACITY, `client ${index}: queue full`);
    const counts = subscriber.handles.map((handle) => subscriber.counts.get(handle) || 0);
    const values = subscriber.handles.map((handle) => subscriber.lastValue.get(handle));
    // Every call of the server carries every changed item of the group, so all items follow
    // the same ramp: an item sampled just after a step skips the value the others got before
    // it, but none falls behind, and all end on the same step or one apart.
    assert.ok(Math.min(...counts) >= 10, `client ${index}: ${Math.min(...counts)} events per item`);
    assert.ok(Math.min(...counts) * 2 >= Math.max(...counts), `client ${index}: counts ${counts}`);
    assert.ok(Math.max(...values) - Math.min(...values) <= 1, `client ${index}: last values ${values}`);
    assert.strictEqual(subscriber.client.getEventCount(), 0);
  }
  t.diagnostic(`${total} events received; highest queue count ${Math.max(...subscribers.map((s) => s.highestCount))}`);
});
