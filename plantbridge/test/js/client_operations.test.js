'use strict';
// Each asynchronous operation of Client against the simulated OPC DA server: what its callback
// receives on success, and the error text with its HRESULT on each failure (imposed through the
// simulation's control object where the server would not fail by itself).

const test = require('node:test');
const assert = require('node:assert');

const {
  SIM_PROGID, SIM_CLSID, HOST_ONLY_PROGID, QUALITY_GOOD, RUNNING, ON_WINDOWS, NEEDS_SIMULATION,
  NEEDS_OPCENUM, loadWithSimulation, invoke, succeed, fail, delay, connectedGroup,
} = require('./client_support.js');

const { Client, simulation } = loadWithSimulation();

// An error text ends in " (0x" + the HRESULT in lower-case hexadecimal without leading zeros + ")".
const errorText = /^[^\n]+ \(0x(0|[1-9a-f][0-9a-f]*)\)$/;

function withFaults(list, body) {
  return async () => {
    simulation.setFaults(list);
    try {
      await body();
    } finally {
      simulation.clearFaults();
    }
  };
}

test('simulation.setFaults takes only a string, checked before anything converts it', { skip: NEEDS_SIMULATION }, () => {
  let converted = false;
  const list = { toString() { converted = true; return 'CoInitializeEx=0x80004005'; } };
  for (const args of [[list], [], ['CoInitializeEx=0x80004005', 1], ['CoInitializeEx=0x80004005\0;']]) {
    assert.throws(() => simulation.setFaults(...args), { name: 'Error', message: 'Invalid fault list' });
  }
  assert.strictEqual(converted, false);
  simulation.clearFaults();
});

test('connect by ProgID, by CLSID and through OPCEnum calls back with undefined alone', async () => {
  for (const server of [SIM_PROGID, SIM_CLSID, ...(NEEDS_OPCENUM ? [] : [HOST_ONLY_PROGID])]) {
    const client = new Client('', server, 0);
    assert.deepStrictEqual(await invoke(client, 'connect'), [undefined], server);
    assert.strictEqual(client.connected, true, server);
    assert.deepStrictEqual(await invoke(client, 'disconnect'), [undefined], server);
    assert.strictEqual(client.connected, false, server);
  }
});

test('connect failures: each message with the failing call\'s code', { skip: NEEDS_SIMULATION }, async (t) => {
  const cases = [
    ['CoInitializeEx', SIM_PROGID, 'localhost', 'CoInitializeEx=0x8001010e',
      'CoInitializeEx failed (0x8001010e)'],
    ['OPCEnum creation', 'No.Such.Server.1', '', 'CoCreateInstanceEx(OPCEnum)=0x80070005',
      'Unable to resolve CLSID, CoCreateInstanceEx failed (0x80070005)'],
    ['OPCEnum lookup', HOST_ONLY_PROGID, '', 'IOPCServerList::CLSIDFromProgID=0x80040154',
      'Unable to resolve CLSID, IOPCServerList::CLSIDFromProgID failed (0x80040154)'],
    ['server creation', SIM_CLSID, '', 'CoCreateInstanceEx(OPC server)=0x80080005',
      'Unable to connect, CoCreateInstanceEx failed (0x80080005)'],
  ];
  for (const [name, server, host, faults, message] of cases) {
    await t.test(name, withFaults(faults, async () => {
      const client = new Client(host, server, 0);
      const error = await fail(client, 'connect');
      assert.strictEqual(error.message, message);
      assert.strictEqual(client.connected, false);
      assert.deepStrictEqual(client.status(), { status: 6, groupCount: 0, majorVersion: 0 });
    }));
  }
});

test('connect failures the server gives by itself carry its code', async () => {
  // Windows here: no OPCEnum to ask (class not registered), and Wine's COM ignores the host name,
  // so that a CLSID on another host reaches the local server.
  const cases = ON_WINDOWS ? [
    ['unknown ProgID', '', 'No.Such.Server.1', /^Unable to resolve CLSID, CoCreateInstanceEx failed \(0x80040154\)$/],
    ['remote host, unknown ProgID', 'plant-floor-7', 'No.Such.Server.1', /^Unable to resolve CLSID, CoCreateInstanceEx failed \(0x80040154\)$/],
  ] : [
    ['unknown ProgID', '', 'No.Such.Server.1', /^Unable to resolve CLSID, IOPCServerList::CLSIDFromProgID failed \(0x/],
    ['remote host, unknown ProgID', 'plant-floor-7', 'No.Such.Server.1', /^Unable to resolve CLSID, CoCreateInstanceEx failed \(0x/],
    ['remote host, CLSID', 'plant-floor-7', SIM_CLSID, /^Unable to connect, CoCreateInstanceEx failed \(0x/],
  ];
  for (const [name, host, server, start] of cases) {
    const error = await fail(new Client(host, server, 0), 'connect');
    assert.match(error.message, start, name);
    assert.match(error.message, errorText, name);
    assert.doesNotMatch(error.message, /\(0x0\)$/, name);
  }
});

test('every operation of a client that is not connected fails with "Not connected (0x0)"', async () => {
  const client = new Client('', SIM_PROGID, 0);
  const calls = [
    ['addGroup', 100], ['removeGroup', 1], ['adviseGroup', 1], ['addItems', 1, ['Static.I4']],
    ['readItems', 1, 1], ['writeItem', 1, 5],
  ];
  for (const [method, ...args] of calls) {
    assert.strictEqual((await fail(client, method, ...args)).message, 'Not connected (0x0)', method);
  }
  // A disconnected client says the same.
  await succeed(client, 'connect');
  const group = await succeed(client, 'addGroup', 100);
  await succeed(client, 'disconnect');
  assert.strictEqual((await fail(client, 'removeGroup', group)).message, 'Not connected (0x0)');
  assert.deepStrictEqual(await invoke(client, 'disconnect'), [undefined]);
});

test('status follows the connection; a failing status query gives the defaults', async () => {
  const client = new Client('', SIM_PROGID, 0);
  assert.deepStrictEqual(client.status(), { status: 6, groupCount: 0, majorVersion: 0 });
  await succeed(client, 'connect');
  assert.deepStrictEqual(client.status(), { status: RUNNING, groupCount: 0, majorVersion: 2 });
  await succeed(client, 'addGroup', 100);
  await succeed(client, 'addGroup', 250);
  assert.deepStrictEqual(client.status(), { status: RUNNING, groupCount: 2, majorVersion: 2 });
  if (!NEEDS_SIMULATION) {
    await withFaults('IOPCServer::GetStatus=0x80004005', () => {
      assert.deepStrictEqual(client.status(), { status: 6, groupCount: 0, majorVersion: 0 });
    })();
  }
  await succeed(client, 'disconnect');
  assert.deepStrictEqual(client.status(), { status: 6, groupCount: 0, majorVersion: 0 });
});

test('addGroup: handles from 1, drawn even when the server refuses, again from 1 after a reconnect', { skip: NEEDS_SIMULATION }, async () => {
  const client = new Client('', SIM_PROGID, 0);
  await succeed(client, 'connect');
  simulation.setFaults('IOPCServer::AddGroup=0x80004005');
  const error = await fail(client, 'addGroup', 100);
  simulation.clearFaults();
  assert.strictEqual(error.message, 'Unable to add group, IOPCServer::AddGoup failed (0x80004005)');
  assert.deepStrictEqual(await invoke(client, 'addGroup', 100), [undefined, 2]);
  assert.deepStrictEqual(await invoke(client, 'addGroup', 100), [undefined, 3]);
  await succeed(client, 'disconnect');
  await succeed(client, 'connect');
  assert.deepStrictEqual(await invoke(client, 'addGroup', 100), [undefined, 1]);
  await succeed(client, 'disconnect');
});

test('addGroup asks the server for the low 16 bits of the update rate', { skip: NEEDS_SIMULATION }, async () => {
  const client = new Client('', SIM_PROGID, 0);
  await succeed(client, 'connect');
  for (const [rate, requested] of [[1000, 1000], [65535, 65535], [70000, 4464], [65536, 0]]) {
    simulation.clearJournal();
    await succeed(client, 'addGroup', rate);
    const call = simulation.journal().find((line) => line.startsWith('IOPCServer::AddGroup'));
    assert.match(call, new RegExp(` rate=${requested} `), `${rate}`);
  }
  await succeed(client, 'disconnect');
});

test('addItems: one handle per ID, 0 for a refused one; IDs are the string forms of the elements', async () => {
  const client = new Client('', SIM_PROGID, 0);
  await succeed(client, 'connect');
  const group = await succeed(client, 'addGroup', 100);
  assert.deepStrictEqual(
    await invoke(client, 'addItems', group, ['Static.I4', 'No.Such.Item', 'Static.R8']),
    [undefined, [1, 0, 3]]);
  if (simulation) simulation.clearJournal();
  assert.deepStrictEqual(
    await invoke(client, 'addItems', group, [42, 'Bad..Id', 'Ramp.I4']), [undefined, [0, 0, 6]]);
  if (simulation) {
    const call = simulation.journal().find((line) => line.startsWith('IOPCItemMgt::AddItems'));
    assert.match(call, /id='42' .*client=4.*id='Bad\.\.Id' .*client=5.*id='Ramp\.I4' .*client=6/);
    simulation.clearJournal();
  }
  // An ID with a zero character cannot reach the server whole: refused like an invalid one,
  // not added as the item its first part names.
  assert.deepStrictEqual(
    await invoke(client, 'addItems', group, ['Static.I4\0junk', 'Static.R8']), [undefined, [0, 8]]);
  if (simulation) {
    assert.match(simulation.journal().find((line) => line.startsWith('IOPCItemMgt::AddItems')),
      /id='' .*client=7.*id='Static\.R8' .*client=8/);
  }
  // The group holds the accepted items: a device read reports exactly those.
  await succeed(client, 'readItems', group, 1);
  assert.deepStrictEqual(client.getEvents().map((event) => event[0]), [1, 3, 6, 8]);
  await succeed(client, 'disconnect');
});

test('addItems failures: the empty list goes to the server, which refuses it; no handles on failure', async () => {
  const { client, group } = await connectedGroup(Client, ['Static.I4']);
  assert.strictEqual((await fail(client, 'addItems', group, [])).message,
    'Unable to add items, IOPCItemMgt::AddItems failed (0x80070057)');
  if (simulation) {
    simulation.setFaults('IOPCItemMgt::AddItems=0x8000ffff');
    assert.strictEqual((await fail(client, 'addItems', group, ['Static.R8'])).message,
      'Unable to add items, IOPCItemMgt::AddItems failed (0x8000ffff)');
    simulation.clearFaults();
  }
  assert.strictEqual((await fail(client, 'addItems', 77, ['Static.R8'])).message, 'Handle not found (0x0)');
  // The handle drawn for the refused request stays drawn; an empty list or an unknown group draws
  // none.
  assert.deepStrictEqual(await succeed(client, 'addItems', group, ['Static.R8']), [simulation ? 3 : 2]);
  await succeed(client, 'disconnect');
});

test('readItems queues [handle, quality, timestamp, value] records through the change filter', async () => {
  const ids = ['Static.I4', 'Static.R8', 'Static.String', 'Static.Bool', 'Static.Date', 'Static.ArrayI4'];
  const { client, group, handles } = await connectedGroup(Client, ids);
  assert.deepStrictEqual(await invoke(client, 'readItems', group, 1), [undefined]);
  assert.strictEqual(client.getEventCount(), ids.length);
  const events = client.getEvents();
  assert.strictEqual(client.getEventCount(), 0);
  assert.deepStrictEqual(events.map(([handle, quality, , value]) => [handle, quality, value]), [
    [handles[0], QUALITY_GOOD, -320000],
    [handles[1], QUALITY_GOOD, 3.25],
    [handles[2], QUALITY_GOOD, 'plant'],
    [handles[3], QUALITY_GOOD, true],
    [handles[4], QUALITY_GOOD, 1672552800000],
    [handles[5], QUALITY_GOOD, [10, 20, 30]],
  ]);
  for (const event of events) {
    assert.ok(Array.isArray(event) && event.length === 4);
    assert.ok(Math.abs(event[2] - Date.now()) < 60000, 'timestamp in Unix milliseconds');
  }
  // Unchanged scalars are filtered out; an array never compares equal, so it comes again.
  await succeed(client, 'readItems', group, 0);
  assert.deepStrictEqual(client.getEvents().map((event) => event[0]), [handles[5]]);
  await succeed(client, 'disconnect');
});

test('readItems reads the device for source 1 and the cache for every other source', { skip: NEEDS_SIMULATION }, async () => {
  const { client, group } = await connectedGroup(Client, ['Static.I4']);
  for (const [source, dataSource] of [[1, 2], [0, 1], [2, 1], [4294967295, 1]]) {
    simulation.clearJournal();
    await succeed(client, 'readItems', group, source);
    const call = simulation.journal().find((line) => line.startsWith('IOPCSyncIO::Read'));
    assert.match(call, new RegExp(`^IOPCSyncIO::Read source=${dataSource} `), `source ${source}`);
  }
  await succeed(client, 'disconnect');
});

test('readItems failures', async () => {
  const { client, group } = await connectedGroup(Client, ['Static.I4']);
  const cases = [
    ['IOPCItemMgt::QueryInterface(IID_IOPCSyncIO)=0x80004002',
      'Unable to read items, IOPCItemMgt::QueryInterface(IID_IOPCSyncIO) failed (0x80004002)'],
    ['IOPCSyncIO::Read=0x80004005', 'Unable to read items, IOPCSyncIO::Read failed (0x80004005)'],
  ];
  for (const [faults, message] of simulation ? cases : []) {
    simulation.setFaults(faults);
    assert.strictEqual((await fail(client, 'readItems', group, 1)).message, message);
    simulation.clearFaults();
  }
  assert.strictEqual((await fail(client, 'readItems', group + 1, 1)).message, 'Handle not found (0x0)');
  assert.strictEqual(client.getEventCount(), 0);
  await succeed(client, 'disconnect');
});

test('writeItem of booleans, numbers and strings reaches the items; undefined is an empty VARIANT', async () => {
  const ids = ['Static.Bool', 'Static.R8', 'Static.I4', 'Static.String'];
  const { client, group, handles } = await connectedGroup(Client, ids);
  const [bool, real, integer, text] = handles;
  const writes = [
    [bool, false, false],
    [bool, true, true],
    [real, -0.125, -0.125],
    [integer, 1234, 1234],
    [text, 'Zähler 7 €', 'Zähler 7 €'],
    [text, '', ''],
    [text, 'a\0b', 'a\0b'],
    [text, 17.5, '17.5'],
  ];
  for (const [handle, value, expected] of writes) {
    assert.deepStrictEqual(await invoke(client, 'writeItem', handle, value), [undefined], String(value));
    await succeed(client, 'readItems', group, 1);
    const latest = client.getEvents().filter((event) => event[0] === handle).at(-1);
    assert.deepStrictEqual(latest && latest[3], expected, String(value));
  }
  if (simulation) simulation.clearJournal();
  const error = await fail(client, 'writeItem', real, undefined);
  assert.strictEqual(error.message, 'Unable to write item, the OPC server returned an error (0xc0040004)');
  if (simulation) {
    assert.match(simulation.journal().find((line) => line.startsWith('IOPCSyncIO::Write')), / vt=0\}$/);
  }
  await succeed(client, 'disconnect');
});

test('writeItem failures', async () => {
  const { client, handles } = await connectedGroup(Client, ['Static.I4', 'ReadOnly.I4']);
  assert.strictEqual((await fail(client, 'writeItem', 99, 1)).message,
    'Unable to write item, handle not found (0x0)');
  assert.strictEqual((await fail(client, 'writeItem', 0, 1)).message,
    'Unable to write item, handle not found (0x0)');
  assert.strictEqual((await fail(client, 'writeItem', handles[1], 1)).message,
    'Unable to write item, the OPC server returned an error (0xc0040006)');
  const cases = [
    ['IOPCItemMgt::QueryInterface(IID_IOPCSyncIO)=0x80004002',
      'Unable to write item, IOPCItemMgt::QueryInterface(IID_IOPCSyncIO) failed (0x80004002)'],
    ['IOPCSyncIO::Write=0x80010108', 'Unable to write item, IOPCSyncIO::Write failed (0x80010108)'],
  ];
  for (const [faults, message] of simulation ? cases : []) {
    // The group obtains its synchronous-I/O interface once: a fresh group for each case.
    const fresh = await connectedGroup(Client, ['Static.I4']);
    simulation.setFaults(faults);
    assert.strictEqual((await fail(fresh.client, 'writeItem', fresh.handles[0], 5)).message, message);
    simulation.clearFaults();
    await succeed(fresh.client, 'disconnect');
  }
  await succeed(client, 'disconnect');
});

test('adviseGroup: data changes arrive in the queue while JavaScript polls', async () => {
  const { client, group, handles } = await connectedGroup(Client, ['Ramp.I4', 'Static.R8', 'Ramp.String'], 10);
  assert.deepStrictEqual(await invoke(client, 'adviseGroup', group), [undefined]);
  const received = [];
  let polls = 0;
  let pollsWithEvents = 0;
  const deadline = Date.now() + 2000;
  while (Date.now() < deadline && pollsWithEvents < 5) {
    await delay(25);
    polls++;
    const events = client.getEvents();
    if (events.length > 0) pollsWithEvents++;
    received.push(...events);
  }
  await succeed(client, 'disconnect');
  assert.ok(pollsWithEvents >= 5, `events in ${pollsWithEvents} of ${polls} polls`);
  // The first data change holds every item; the ramps then change, the static item does not.
  assert.deepStrictEqual(received.slice(0, 3).map((event) => event[0]).sort(), [...handles].sort());
  assert.strictEqual(received.filter((event) => event[0] === handles[1]).length, 1);
  const ramp = received.filter((event) => event[0] === handles[0]).map((event) => event[3]);
  assert.ok(ramp.length >= 3);
  for (let i = 1; i < ramp.length; i++) assert.ok(ramp[i] > ramp[i - 1], 'ramp values rise');
  for (const [, quality, timestamp, value] of received) {
    assert.strictEqual(quality, QUALITY_GOOD);
    assert.strictEqual(typeof timestamp, 'number');
    assert.ok(['number', 'string'].includes(typeof value));
  }
});

test('adviseGroup failures', { skip: NEEDS_SIMULATION }, async () => {
  const cases = [
    ['IOPCItemMgt::QueryInterface(IID_IConnectionPointContainer)=0x80004002',
      'Unable to advise group, IOPCItemMgt::QueryInterface(IID_IConnectionPointContainer) failed (0x80004002)'],
    ['IConnectionPointContainer::FindConnectionPoint=0x80040200',
      'Unable to advise group, IConnectionPointContainer::FindConnectionPoint(IID_IOPCDataCallback) failed (0x80040200)'],
    ['IConnectionPoint::Advise=0x80040202', 'Unable to advise group, IConnectionPoint::Advise failed (0x80040202)'],
  ];
  const { client, group } = await connectedGroup(Client, ['Ramp.I4'], 10);
  for (const [faults, message] of cases) {
    simulation.setFaults(faults);
    assert.strictEqual((await fail(client, 'adviseGroup', group)).message, message);
    simulation.clearFaults();
  }
  assert.strictEqual((await fail(client, 'adviseGroup', group + 1)).message, 'Handle not found (0x0)');
  await delay(60);
  assert.strictEqual(client.getEventCount(), 0, 'no failed advise delivers data');
  await succeed(client, 'disconnect');
});

test('removeGroup: the group goes, later calls on it find no handle', async () => {
  const { client, group, handles } = await connectedGroup(Client, ['Static.I4', 'Static.R8']);
  assert.deepStrictEqual(await invoke(client, 'removeGroup', group), [undefined]);
  assert.deepStrictEqual(client.status().groupCount, 0);
  assert.strictEqual((await fail(client, 'removeGroup', group)).message, 'Handle not found (0x0)');
  assert.strictEqual((await fail(client, 'readItems', group, 1)).message, 'Handle not found (0x0)');
  assert.strictEqual((await fail(client, 'writeItem', handles[0], 1)).message,
    'Unable to write item, handle not found (0x0)');
  await succeed(client, 'disconnect');
});

test('removeGroup failures, a Release count standing as the code', { skip: NEEDS_SIMULATION }, async () => {
  const cases = [
    ['IOPCItemMgt::RemoveItems=0x80004005', 'Unable to remove group, IOPCItemMgt::RemoveItems failed (0x80004005)'],
    ['IOPCItemMgt::Release=0xffffffff', 'Unable to remove group, IOPCItemMgt::Release failed (0xffffffff)'],
    ['IOPCSyncIO::Release=0x80000001', 'Unable to remove group, IOPCSyncIO::Release failed (0x80000001)'],
    ['IOPCServer::RemoveGroup=0x80070005', 'Unable to remove group, IOPCServer::RemoveGroup failed (0x80070005)'],
  ];
  for (const [faults, message] of cases) {
    const { client, group } = await connectedGroup(Client, ['Static.I4']);
    await succeed(client, 'readItems', group, 1); // obtains the synchronous-I/O interface
    simulation.setFaults(faults);
    assert.strictEqual((await fail(client, 'removeGroup', group)).message, message);
    simulation.clearFaults();
    await succeed(client, 'disconnect');
  }
});

test('operations of one client run one at a time, in any order of their callbacks', async () => {
  const { client, group, handles } = await connectedGroup(Client, ['Static.I4']);
  await succeed(client, 'readItems', group, 1);
  const before = client.getEvents()[0][3];
  const results = await Promise.all([
    invoke(client, 'writeItem', handles[0], 11),
    invoke(client, 'readItems', group, 1),
    invoke(client, 'writeItem', handles[0], 12),
    invoke(client, 'readItems', group, 1),
    Promise.resolve(client.status()),
  ]);
  assert.deepStrictEqual(results.slice(0, 4), [[undefined], [undefined], [undefined], [undefined]]);
  assert.strictEqual(results[4].groupCount, 1);
  const values = client.getEvents().map((event) => event[3]);
  // The pool may run a read before both writes: each read sees a whole value, never a torn one.
  assert.ok(values.length >= 1 && values.length <= 2 && values.every((v) => [before, 11, 12].includes(v)));
  await succeed(client, 'disconnect');
});
