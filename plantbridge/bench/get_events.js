// Time of getEvents on a full queue: 100,000 scalar events converted to JavaScript arrays and
// the queue emptied. Uses the test-only add-on (PLANTBRIDGE_TEST_ADDON, default
// build/plantbridge_test.node). Prints one line per run and the median.
'use strict';

const path = require('node:path');

const addonPath =
  process.env.PLANTBRIDGE_TEST_ADDON || path.join(__dirname, '..', '..', 'build', 'plantbridge_test.node');
const native = require(addonPath);

const runs = Number(process.env.RUNS || 15);
const events = 100000;
const times = [];
for (let run = 0; run < runs; run++) {
  native.queueFill(events);
  const start = process.hrtime.bigint();
  const taken = native.takeEvents();
  const elapsed = Number(process.hrtime.bigint() - start) / 1e6;
  if (taken.length !== events) throw new Error(`expected ${events} events, got ${taken.length}`);
  times.push(elapsed);
  console.log(`run ${run + 1}: getEvents of ${events} events: ${elapsed.toFixed(2)} ms`);
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
console.log(`median: ${median.toFixed(2)} ms (${((median * 1e6) / events).toFixed(0)} ns per event)`);
