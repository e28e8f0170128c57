'use strict';
// Timing of the JavaScript benchmarks: nanoseconds per call of a loop body, as the median of
// several runs after one warm-up run.

const RUNS = 7;

function nsPerCall(count, body) {
    const start = process.hrtime.bigint();
    body(count);
    return Number(process.hrtime.bigint() - start) / count;
}

// body(count) makes `count` calls.
function medianNs(count, body) {
    nsPerCall(count, body);
    const runs = [];
    for (let run = 0; run < RUNS; run++) runs.push(nsPerCall(count, body));
    runs.sort((a, b) => a - b);
    return runs[RUNS >> 1];
}

module.exports = {RUNS, medianNs};
