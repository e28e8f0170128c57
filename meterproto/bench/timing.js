'use strict';
// Timing of the JavaScript benchmarks: nanoseconds per call of a loop body, as the median of
// several runs after one warm-up run.

const {setImmediate: nextTurn} = require('node:timers/promises');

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
    return median(runs);
}

function median(runs) {
    runs.sort((a, b) => a - b);
    return runs[RUNS >> 1];
}

// As medianNs, with the calls spread over turns of the event loop, `perTurn` calls each, as a
// socket's data events would deliver them: work that the host defers to later turns (such as the
// finalizers of wrapped objects) runs inside the timed span, and garbage does not pile up over
// the whole run.
async function medianNsInTurns(count, perTurn, body) {
    const run = async () => {
        const start = process.hrtime.bigint();
        for (let done = 0; done < count; done += perTurn) {
            body(perTurn);
            await nextTurn();
        }
        return Number(process.hrtime.bigint() - start) / count;
    };
    await run();
    const runs = [];
    for (let i = 0; i < RUNS; i++) runs.push(await run());
    return median(runs);
}

module.exports = {RUNS, medianNs, medianNsInTurns};
