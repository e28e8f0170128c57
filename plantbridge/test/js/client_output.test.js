'use strict';
// The progress lines that operations write to the process's standard output, compared byte for
// byte. Each case runs in a process of its own, since only the first connect of a process sets
// COM security; the script marks its own lines with "> ".
//
// On Windows too the progress lines end in "\n" alone: a process that Node.js starts receives its
// standard output for the C runtime in binary mode (started from a console it would write "\r\n").

const test = require('node:test');
const assert = require('node:assert');

const {
  SIM_PROGID, SIM_CLSID, HOST_ONLY_PROGID, HOST_ONLY_CLSID, ON_WINDOWS, NEEDS_SIMULATION,
  NEEDS_OPCENUM, runScript,
} = require('./client_support.js');

const prelude = `
const { Client, simulation } = require(process.env.PLANTBRIDGE_ENTRY);
const call = (client, method, ...args) =>
  new Promise((resolve) => client[method](...args, (...results) => resolve(results)));
const say = (text) => console.log('> ' + text);
const outcome = ([error, result]) => say(error ? error.message : JSON.stringify(result) || 'ok');
`;

async function outputOf(body) {
  const { code, stdout, stderr } = await runScript(`${prelude}\n(async () => {\n${body}\n})();`, {
    env: { PLANTBRIDGE_SIMULATION_CONTROL: '1' },
  });
  assert.strictEqual(stderr, '');
  assert.strictEqual(code, 0);
  return stdout;
}

const lines = (...texts) => texts.map((text) => `${text}\n`).join('');

test('first connect of a process: a ProgID that the local registry knows is parsed, as on Windows', async () => {
  const stdout = await outputOf(`
    outcome(await call(new Client('', '${SIM_PROGID}', 0), 'connect'));`);
  assert.strictEqual(stdout, lines(
    'Initializing COM services ... OK',
    'Initializing COM security ... OK',
    'Using DEFAULT authentication',
    'Attempting to parse CLSID ... OK',
    `CLSID resolved OK: ${SIM_PROGID} --> ${SIM_CLSID}`,
    'Connecting to OPC server ... OK',
    '> ok'));
});

test('a CLSID text is parsed and printed unchanged next to the registry form; mode 1.9 is anonymous', async () => {
  const lowerCase = SIM_CLSID.toLowerCase();
  const stdout = await outputOf(`
    outcome(await call(new Client('localhost', '${lowerCase}', 1.9), 'connect'));`);
  assert.strictEqual(stdout, lines(
    'Initializing COM services ... OK',
    'Initializing COM security ... OK',
    'Using ANONYMOUS authentication',
    'Attempting to parse CLSID ... OK',
    `CLSID resolved OK: ${lowerCase} --> ${SIM_CLSID}`,
    'Connecting to OPC server ... OK',
    '> ok'));
});

test('a ProgID only the host\'s OPCEnum knows; mode NaN is the default', { skip: NEEDS_OPCENUM }, async () => {
  const stdout = await outputOf(`
    outcome(await call(new Client('', '${HOST_ONLY_PROGID}', NaN), 'connect'));`);
  assert.strictEqual(stdout, lines(
    'Initializing COM services ... OK',
    'Initializing COM security ... OK',
    'Using DEFAULT authentication',
    'Attempting to parse CLSID ... FAILED',
    'Searching for CLSID in local registry ... FAILED',
    'Connecting to OPCENUM ... OK',
    'Querying for CLSID ... OK',
    `CLSID resolved OK: ${HOST_ONLY_PROGID} --> ${HOST_ONLY_CLSID}`,
    'Connecting to OPC server ... OK',
    '> ok'));
});

test('later connects of the process skip the security step; a reconnect closes silently first', async () => {
  const stdout = await outputOf(`
    const first = new Client('', '${SIM_CLSID}', 0);
    outcome(await call(first, 'connect'));
    outcome(await call(first, 'connect'));
    outcome(await call(new Client('', '${SIM_CLSID}', 1), 'connect'));`);
  const again = (mode) => [
    'Initializing COM services ... OK',
    `Using ${mode} authentication`,
    'Attempting to parse CLSID ... OK',
    `CLSID resolved OK: ${SIM_CLSID} --> ${SIM_CLSID}`,
    'Connecting to OPC server ... OK',
    '> ok',
  ];
  assert.strictEqual(stdout, lines(
    'Initializing COM services ... OK',
    'Initializing COM security ... OK',
    ...again('DEFAULT').slice(1),
    ...again('DEFAULT'),
    ...again('ANONYMOUS')));
});

test('a failed security step is not tried again in the process', { skip: NEEDS_SIMULATION }, async () => {
  const stdout = await outputOf(`
    simulation.setFaults('CoInitializeSecurity=0x80010119');
    const client = new Client('', '${SIM_CLSID}', 0);
    outcome(await call(client, 'connect'));
    simulation.clearFaults();
    outcome(await call(client, 'connect'));`);
  assert.strictEqual(stdout, lines(
    'Initializing COM services ... OK',
    'Initializing COM security ... FAILED',
    '> CoInitializeSecurity failed (0x80010119)',
    'Initializing COM services ... OK',
    'Using DEFAULT authentication',
    'Attempting to parse CLSID ... OK',
    `CLSID resolved OK: ${SIM_CLSID} --> ${SIM_CLSID}`,
    'Connecting to OPC server ... OK',
    '> ok'));
});

test('failed resolution and creation end their lines with FAILED', async () => {
  const stdout = await outputOf(`
    outcome(await call(new Client('', 'No.Such.Server.1', 0), 'connect'));
    if (simulation) {
      simulation.setFaults('StringFromCLSID=0x8007000e;CoCreateInstanceEx(OPC server)=0x80080005');
      outcome(await call(new Client('', '${SIM_CLSID}', 0), 'connect'));
    }`);
  // Without an OPCEnum (Windows here) the lookup ends where its creation fails.
  const lookup = NEEDS_OPCENUM
    ? ['Connecting to OPCENUM \\.\\.\\. FAILED',
      '> Unable to resolve CLSID, CoCreateInstanceEx failed \\(0x80040154\\)']
    : ['Connecting to OPCENUM \\.\\.\\. OK',
      'Querying for CLSID \\.\\.\\. FAILED',
      '> Unable to resolve CLSID, IOPCServerList::CLSIDFromProgID failed \\(0x[0-9a-f]+\\)'];
  // A failed creation, and a CLSID text that cannot be printed, imposed where the simulation can.
  const creation = NEEDS_SIMULATION ? [] : [
    'Initializing COM services \\.\\.\\. OK',
    'Using DEFAULT authentication',
    'Attempting to parse CLSID \\.\\.\\. OK',
    'Connecting to OPC server \\.\\.\\. FAILED',
    '> Unable to connect, CoCreateInstanceEx failed \\(0x80080005\\)'];
  assert.match(stdout, new RegExp('^' + lines(
    'Initializing COM services \\.\\.\\. OK',
    'Initializing COM security \\.\\.\\. OK',
    'Using DEFAULT authentication',
    'Attempting to parse CLSID \\.\\.\\. FAILED',
    'Searching for CLSID in local registry \\.\\.\\. FAILED',
    ...lookup,
    ...creation) + '$'));
});

test('group and item operations: their lines, and none where they fail before the server is asked', async () => {
  const stdout = await outputOf(`
    const client = new Client('', '${SIM_CLSID}', 0);
    await call(client, 'connect');
    say('connected');
    const [, group] = await call(client, 'addGroup', 100);
    outcome(await call(client, 'addItems', group, ['Static.I4', 'No.Such.Item', 'Static.R8']));
    outcome(await call(client, 'addItems', group, []));
    outcome(await call(client, 'addItems', group + 5, ['Static.I4']));
    outcome(await call(client, 'writeItem', 3, 2.5));
    outcome(await call(client, 'writeItem', 2, 2.5));
    const [, second] = await call(client, 'addGroup', 100);
    const [, handles] = await call(client, 'addItems', second, ['Static.R8', 'Static.I4']);
    outcome(await call(client, 'writeItem', handles[1], 7));
    if (simulation) simulation.setFaults('IConnectionPointContainer::Release=0x80000001');
    outcome(await call(client, 'adviseGroup', second));
    if (simulation) simulation.clearFaults();
    outcome(await call(client, 'removeGroup', group));
    outcome(await call(client, 'removeGroup', group));
    if (simulation) simulation.setFaults('IOPCItemMgt::RemoveItems=0x80004005');
    outcome(await call(client, 'removeGroup', second));
    if (simulation) simulation.clearFaults();
    outcome(await call(client, 'disconnect'));`);
  assert.strictEqual(stdout.slice(stdout.indexOf('> connected\n')), lines(
    '> connected',
    'Adding 3 items ... OK',
    '> [1,0,3]',
    'Adding 0 items ... FAILED',
    '> Unable to add items, IOPCItemMgt::AddItems failed (0x80070057)',
    '> Handle not found (0x0)',
    'Handle found on group 1 (server handle = 102)',
    '> ok',
    '> Unable to write item, handle not found (0x0)',
    'Adding 2 items ... OK',
    'Handle found on group 2 (server handle = 102)',
    '> ok',
    // Failures of the release after an advise and of the removal of items, imposed where the
    // simulation can.
    ...(NEEDS_SIMULATION ? [] : ['IConnectionPointContainer::Release failed']),
    '> ok',
    'Removing items from group ... OK',
    'Removing group ... OK',
    '> ok',
    '> Handle not found (0x0)',
    ...(NEEDS_SIMULATION
      ? ['Removing items from group ... OK', 'Removing group ... OK', '> ok']
      : ['Removing items from group ... FAILED',
        '> Unable to remove group, IOPCItemMgt::RemoveItems failed (0x80004005)']),
    '> ok'));
});
