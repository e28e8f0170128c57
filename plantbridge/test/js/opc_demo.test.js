'use strict';
// The OPC demo of examples/ end to end against the simulated server: it subscribes, prints data
// changes, writes one item (and sees the change come back), and disconnects.

const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { ON_WINDOWS } = require('./client_support.js');

const demo = path.join(__dirname, '..', '..', '..', 'examples', 'opc-demo.js');

function runDemo(...args) {
  return spawnSync(process.execPath, [demo, ...args], { encoding: 'utf8', timeout: 30000 });
}

// Windows has no simulated server to default to: there the demo is given the COM test server,
// registered under the simulated server's ProgID, with the simulated server's defaults.
const serverArguments = ON_WINDOWS
  ? ['--server', 'Plantbridge.Simulation.1', '--items', 'Ramp.I4,Ramp.R8,Ramp.String,Static.R8,No.Such.Item',
    '--write', 'Static.R8=42.5']
  : [];

test('with no server given the demo runs against the simulated server', () => {
  const { status, stdout, stderr } = runDemo(...serverArguments, '--seconds', '0.6');
  assert.strictEqual(stderr, '');
  assert.strictEqual(status, 0);
  const lines = stdout.split('\n');
  const expectInOrder = [
    'plantbridge demo: Plantbridge.Simulation.1 on this machine',
    'Connecting to OPC server ... OK',
    'Adding 5 items ... OK',
    'item No.Such.Item refused by the server',
    'subscribed to 4 items at 250 ms; data changes for 0.6 s:',
    'writing 42.5 to Static.R8',
    'disconnected',
  ];
  let at = -1;
  for (const line of expectInOrder) {
    const found = lines.indexOf(line, at + 1);
    assert.ok(found > at, `missing or out of order: ${line}\n${stdout}`);
    at = found;
  }
  const changes = lines.filter((line) => /^ {2}\d{4}-\d\d-\d\dT.* = .* \(good 0xc0\)$/.test(line));
  assert.ok(changes.some((line) => line.includes(' Ramp.I4 = ')));
  assert.ok(changes.some((line) => line.includes(' Static.R8 = 3.25 ')));
  const written = lines.indexOf('writing 42.5 to Static.R8');
  assert.ok(lines.slice(written).some((line) => line.includes(' Static.R8 = 42.5 ')), 'the write comes back');
});

test('the demo refuses bad options with its usage and fails on an unreachable host', () => {
  for (const args of [['--rate', '70000'], ['--bogus'], ['--server', 'Some.Server'], ['--write', 'x']]) {
    const { status, stderr } = runDemo(...args);
    assert.strictEqual(status, 2, args.join(' '));
    assert.match(stderr, /usage: node examples\/opc-demo\.js/);
  }
  // Wine's COM ignores the host name and reaches the local server.
  if (ON_WINDOWS) return;
  const { status, stderr } = runDemo('--host', 'plant-floor-7', '--server', '{5C0E7A21-3B9D-4E61-8F2A-71D40B96C315}', '--items', 'Static.I4');
  assert.strictEqual(status, 1);
  assert.match(stderr, /^opc-demo: Unable to connect, CoCreateInstanceEx failed \(0x[0-9a-f]+\)\n$/);
});
