'use strict';
// The Client class as a script sees it before any server is involved: the exports, the
// constructor's and every method's argument tests, the accessors, and the synchronous methods of
// a client that never connected.

const test = require('node:test');
const assert = require('node:assert');

const { entry, SIM_PROGID, NEEDS_SIMULATION, delay, runScript } = require('./client_support.js');

delete process.env.PLANTBRIDGE_SIMULATION_CONTROL;
const plantbridge = require(entry);
const { Client } = plantbridge;

const METHODS = [
  'connect', 'disconnect', 'addGroup', 'removeGroup', 'adviseGroup', 'addItems', 'readItems',
  'writeItem', 'getEventCount', 'getEvents', 'status',
];

const invalidArguments = { name: 'Error', message: 'Invalid arguments' };

test('exports hold the class Client and nothing else', () => {
  assert.deepStrictEqual(Object.keys(plantbridge), ['Client']);
  assert.strictEqual(typeof Client, 'function');
  assert.strictEqual(Client.name, 'Client');
});

test('PLANTBRIDGE_SIM_FAULTS acts only in a process that PLANTBRIDGE_SIMULATION_CONTROL=1 enables', { skip: NEEDS_SIMULATION }, async () => {
  const script = `
    const { Client, simulation } = require(process.env.PLANTBRIDGE_ENTRY);
    new Client('', '${SIM_PROGID}', 0).connect((error) =>
      console.log('> ' + typeof simulation + ': ' + (error ? error.message : 'connected')));`;
  for (const [control, expected] of [
    [undefined, 'undefined: connected'],
    ['0', 'undefined: connected'],
    ['1', 'object: CoInitializeEx failed (0x80004005)'],
  ]) {
    const { code, stdout, stderr } = await runScript(script, {
      env: { PLANTBRIDGE_SIM_FAULTS: 'CoInitializeEx=0x80004005', PLANTBRIDGE_SIMULATION_CONTROL: control },
    });
    assert.strictEqual(code, 0, stderr);
    assert.strictEqual(stdout.match(/^> (.*)$/m)[1], expected, `control ${control}`);
  }
});

test('the eleven methods are on the prototype, named after themselves', () => {
  const own = Object.getOwnPropertyNames(Client.prototype).filter((name) => name !== 'constructor');
  assert.deepStrictEqual(own, METHODS);
  for (const name of METHODS) assert.strictEqual(Client.prototype[name].name, name);
});

test('calling Client without new throws before any argument is looked at', () => {
  const argumentLists = [[], ['', SIM_PROGID, 0], [1, 2, 3], ['a', 'b']];
  for (const args of argumentLists) {
    assert.throws(() => Client(...args), {
      name: 'Error',
      message: 'Constructor called without new keyword',
    }, JSON.stringify(args));
    assert.throws(() => Client.call({}, ...args), { message: 'Constructor called without new keyword' });
  }
});

test('the constructor wants exactly a string, a string and a number', () => {
  const cases = [
    ['no argument', []],
    ['two arguments', ['', SIM_PROGID]],
    ['four arguments', ['', SIM_PROGID, 0, 0]],
    ['mode as a string', ['', SIM_PROGID, '1']],
    ['mode as a Number object', ['', SIM_PROGID, new Number(1)]], // eslint-disable-line no-new-wrappers
    ['mode as a BigInt', ['', SIM_PROGID, 1n]],
    ['host as a number', [1, SIM_PROGID, 0]],
    ['server as undefined', ['', undefined, 0]],
    ['server as a String object', ['', new String(SIM_PROGID), 0]], // eslint-disable-line no-new-wrappers
  ];
  for (const [name, args] of cases) {
    assert.throws(() => new Client(...args), invalidArguments, name);
  }
});

test('host and server come back as given, up to a first zero character', () => {
  const cases = [
    ['plain', 'localhost', SIM_PROGID, 'localhost', SIM_PROGID],
    ['empty host', '', SIM_PROGID, '', SIM_PROGID],
    ['non-ASCII', 'Zähler-€', 'Anlage.Öl.1', 'Zähler-€', 'Anlage.Öl.1'],
    ['cut at zero', 'plant\0floor', 'Server\0.1', 'plant', 'Server'],
  ];
  for (const [name, host, server, expectedHost, expectedServer] of cases) {
    const client = new Client(host, server, 0);
    assert.strictEqual(client.host, expectedHost, name);
    assert.strictEqual(client.server, expectedServer, name);
    assert.strictEqual(client.connected, false, name);
  }
});

test('every mode number constructs, whatever its value', () => {
  for (const mode of [0, 1, 1.9, -1, NaN, Infinity, -Infinity, 2 ** 40, -0]) {
    assert.ok(new Client('', SIM_PROGID, mode) instanceof Client, String(mode));
  }
});

test('connected, host and server are own properties; assigning them throws and changes nothing', () => {
  const client = new Client('plant-7', SIM_PROGID, 0);
  assert.deepStrictEqual(Object.keys(client).sort(), ['connected', 'host', 'server']);
  for (const [name, value] of [['connected', true], ['host', 'elsewhere'], ['server', 'Other.1']]) {
    assert.throws(() => {
      client[name] = value;
    }, { name: 'Error', message: 'Property is read-only' }, name);
  }
  assert.strictEqual(client.host, 'plant-7');
  assert.strictEqual(client.server, SIM_PROGID);
  assert.strictEqual(client.connected, false);
});

test('methods refuse a receiver that is not a Client', () => {
  const strangers = [{}, Object.create(Client.prototype), null];
  for (const name of METHODS) {
    for (const stranger of strangers) {
      assert.throws(() => Client.prototype[name].call(stranger, () => {}), TypeError, name);
    }
  }
});

const fn = () => {};

// Argument lists each method must refuse synchronously. The count must be exact; unsigned 32-bit
// integers are what IsUint32 accepts (integral, 0 to 4294967295, not -0).
const refused = {
  connect: [[], [fn, fn], [1], [undefined], ['cb']],
  disconnect: [[], [fn, 1], [{}]],
  addGroup: [[fn], [100], [-1, fn], [1.5, fn], ['100', fn], [-0, fn], [4294967296, fn], [NaN, fn],
    [100, fn, fn], [100, {}], [100n, fn]],
  removeGroup: [[1], [-1, fn], [0.5, fn], ['1', fn], [1, fn, 1], [1, null]],
  adviseGroup: [[1], [-1, fn], [2 ** 32, fn], [true, fn], [1, fn, 1]],
  addItems: [[1, []], [1, 'Static.I4', fn], [1, { length: 0 }, fn], [-1, [], fn], ['1', [], fn],
    [1, [], fn, fn], [1, [], 1]],
  readItems: [[1, fn], [1, -1, fn], [1, 1.5, fn], [1, '1', fn], ['1', 1, fn], [1, 1, fn, 1],
    [1, 1, null]],
  writeItem: [[1, fn], [-1, 1, fn], [1.5, true, fn], ['1', 1, fn], [1, 1, 1], [1, 1, fn, 1]],
};

test('asynchronous methods throw "Invalid arguments" and never call back on refused arguments', async () => {
  const client = new Client('', SIM_PROGID, 0);
  let calledBack = 0;
  const spy = () => calledBack++;
  for (const [method, lists] of Object.entries(refused)) {
    for (const args of lists) {
      const spied = args.map((arg) => (arg === fn ? spy : arg));
      assert.throws(() => client[method](...spied), invalidArguments, `${method}(${spied.map(String)})`);
    }
  }
  await delay(50);
  assert.strictEqual(calledBack, 0);
});

test('asynchronous methods accept the boundary values, return undefined and call back later', async () => {
  const client = new Client('', SIM_PROGID, 0);
  const accepted = [
    ['addGroup', 4294967295],
    ['addGroup', 0],
    ['removeGroup', 4294967295],
    ['adviseGroup', 0],
    ['addItems', 1, []],
    ['addItems', 1, [42, null, { toString: () => 'x' }]],
    ['readItems', 1, 4294967295],
    ['writeItem', 0, undefined],
    ['writeItem', 1, { any: 'value' }],
    ['disconnect'],
  ];
  const calls = accepted.map(([method, ...args]) => new Promise((resolve) => {
    let returned = false;
    const result = client[method](...args, (...results) => {
      assert.ok(returned, `${method} called back before returning`);
      resolve(results);
    });
    returned = true;
    assert.strictEqual(result, undefined, method);
  }));
  const outcomes = await Promise.all(calls);
  // Never connected: the operations fail at their first step, disconnect does nothing.
  for (let i = 0; i < accepted.length - 1; i++) {
    assert.strictEqual(outcomes[i].length, 1, accepted[i][0]);
    assert.strictEqual(outcomes[i][0].message, 'Not connected (0x0)', accepted[i][0]);
  }
  assert.deepStrictEqual(outcomes.at(-1), [undefined]);
});

test('an item ID whose string form throws leaves the exception with the caller and queues nothing', async () => {
  const client = new Client('', SIM_PROGID, 0);
  let calledBack = false;
  const thrower = { toString() { throw new RangeError('no text'); } };
  assert.throws(() => client.addItems(1, ['Static.I4', thrower], () => (calledBack = true)), RangeError);
  assert.throws(() => client.addItems(1, [Symbol('id')], () => (calledBack = true)), TypeError);
  // A sparse array is read at every index, its holes as well.
  const sparse = new Array(3);
  Object.defineProperty(sparse, 2, { get() { throw new Error('element 2'); } });
  assert.throws(() => client.addItems(1, sparse, () => (calledBack = true)), { message: 'element 2' });
  await delay(50);
  assert.strictEqual(calledBack, false);
});

test('status, getEventCount and getEvents of a client that never connected, whatever the arguments', () => {
  const client = new Client('', SIM_PROGID, 0);
  for (const args of [[], [1, 2, 3], [fn]]) {
    const status = client.status(...args);
    assert.deepStrictEqual(Object.entries(status), [['status', 6], ['groupCount', 0], ['majorVersion', 0]]);
    assert.strictEqual(client.getEventCount(...args), 0);
    assert.deepStrictEqual(client.getEvents(...args), []);
  }
});
