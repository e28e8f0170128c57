'use strict';
// What getEvents costs the server: the longest OnDataChange call of a server thread that calls
// the sink without pause while getEvents takes a full queue (100,000 VT_R8 events), next to the
// longest call over an idle stretch of the same length in the same run. Through the test-only
// add-on plantbridge_test.node, which owns one queue and its sink.
//
//   PLANTBRIDGE_TEST_ADDON=build/plantbridge_test.node node plantbridge/bench/sink_wait.js   (RUNS=7)

const path = require('node:path');

const native = require(process.env.PLANTBRIDGE_TEST_ADDON ||
  path.join(__dirname, '..', '..', 'build', 'plantbridge_test.node'));

const CAPACITY = 100000;
const RUNS = Number(process.env.RUNS || 7);
const median = (numbers) => [...numbers].sort((a, b) => a - b)[Math.floor(numbers.length / 2)];
const ms = (ns) => (ns / 1e6).toFixed(3);

function idleStretch(durationNs) {
  const end = process.hrtime.bigint() + BigInt(Math.ceil(durationNs));
  while (process.hrtime.bigint() < end);
}

const during = [];
const idle = [];
for (let run = 1; run <= RUNS; run++) {
  native.takeEvents();
  native.queueFill(CAPACITY);
  native.startSinkProbe();
  const start = process.hrtime.bigint();
  const events = native.takeEvents();
  const takeNs = Number(process.hrtime.bigint() - start);
  const [callsDuring, longestDuring] = native.stopSinkProbe();
  if (events.length < CAPACITY) throw new Error(`expected ${CAPACITY} events, got ${events.length}`);

  native.takeEvents();
  native.startSinkProbe();
  idleStretch(takeNs);
  const [callsIdle, longestIdle] = native.stopSinkProbe();
  during.push(longestDuring);
  idle.push(longestIdle);
  console.log(`run ${run}: getEvents ${ms(takeNs)} ms; longest sink call during it ${ms(longestDuring)} ms ` +
    `(${callsDuring} calls), over an idle stretch as long ${ms(longestIdle)} ms (${callsIdle} calls)`);
}
console.log(`median longest sink call: during getEvents ${ms(median(during))} ms, idle ${ms(median(idle))} ms`);
