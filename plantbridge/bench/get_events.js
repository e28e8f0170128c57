'use strict';
// Time of Client.getEvents on a full queue (100,000 events pushed by the simulated server), in ns
// per event, next to building the same [handle, quality, timestamp, value] arrays from the same
// values in plain JavaScript in the same run. The values are numbers (VT_R8), which plain
// JavaScript holds unboxed; strings would have to be made anew by getEvents but not by the loop.
//
//   PLANTBRIDGE_ADDON=build/plantbridge.node node plantbridge/bench/get_events.js   (RUNS=7)

const v8 = require('node:v8');
const vm = require('node:vm');
const { Client } = require('../index.js');

// Each timed section starts from a collected heap, so neither pays for the other's garbage.
if (typeof global.gc !== 'function') v8.setFlagsFromString('--expose-gc');
const gc = global.gc || vm.runInNewContext('gc');

const SERVER = 'Plantbridge.Simulation.1';
const CAPACITY = 100000;
const ITEMS = 5000;
const RUNS = Number(process.env.RUNS || 7);

const call = (client, method, ...args) =>
  new Promise((resolve, reject) => {
    client[method](...args, (error, result) => (error ? reject(error) : resolve(result)));
  });
const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Lets the server fill the queue of a new connection with changes of `itemId`, then closes the
// connection so that nothing more arrives while getEvents runs.
async function fullQueue(client, itemId) {
  await call(client, 'connect');
  const group = await call(client, 'addGroup', 10);
  await call(client, 'addItems', group, Array(ITEMS).fill(itemId));
  await call(client, 'adviseGroup', group);
  while (client.getEventCount() < CAPACITY) await delay(5);
  await call(client, 'disconnect');
}

function buildInJavaScript(fields) {
  const { handles, qualities, timestamps, values } = fields;
  const events = new Array(handles.length);
  for (let i = 0; i < handles.length; i++) {
    events[i] = [handles[i], qualities[i], timestamps[i], values[i]];
  }
  return events;
}

function fieldsOf(events) {
  return {
    handles: events.map((event) => event[0]),
    qualities: events.map((event) => event[1]),
    timestamps: events.map((event) => event[2]),
    values: events.map((event) => event[3]),
  };
}

const nsPerEvent = (start, end) => Number(end - start) / CAPACITY;
const median = (numbers) => [...numbers].sort((a, b) => a - b)[Math.floor(numbers.length / 2)];

async function measure(label, itemId) {
  const client = new Client('', SERVER, 0);
  const native = [];
  const plain = [];
  for (let run = 1; run <= RUNS; run++) {
    await fullQueue(client, itemId);
    gc();
    const nativeStart = process.hrtime.bigint();
    const events = client.getEvents();
    const nativeEnd = process.hrtime.bigint();
    if (events.length !== CAPACITY) throw new Error(`expected ${CAPACITY} events, got ${events.length}`);

    const fields = fieldsOf(events);
    gc();
    const plainStart = process.hrtime.bigint();
    const built = buildInJavaScript(fields);
    const plainEnd = process.hrtime.bigint();
    if (built.length !== CAPACITY) throw new Error('plain JavaScript built the wrong count');

    native.push(nsPerEvent(nativeStart, nativeEnd));
    plain.push(nsPerEvent(plainStart, plainEnd));
    console.log(`${label} run ${run}: getEvents ${native.at(-1).toFixed(1)} ns/event, ` +
      `plain JavaScript ${plain.at(-1).toFixed(1)} ns/event`);
  }
  const nativeMedian = median(native);
  const plainMedian = median(plain);
  console.log(`${label} median: getEvents ${nativeMedian.toFixed(1)} ns/event, plain JavaScript ` +
    `${plainMedian.toFixed(1)} ns/event, ratio ${(nativeMedian / plainMedian).toFixed(2)}`);
}

(async () => {
  // Progress lines of the add-on go to standard output too; the figures are the lines above.
  await measure('numbers (VT_R8)', 'Ramp.R8');
})().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
