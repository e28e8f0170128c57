'use strict';
// What the Client tests share: the add-on through the package entry (PLANTBRIDGE_ADDON names the
// built file), the simulated servers' names, callbacks as promises, and child processes that run
// a script against the add-on and hand back their standard output.
//
// On Windows the same tests run against the COM OPC DA test server, registered under the
// simulated server's ProgID and CLSID. Real COM has no simulation control (no imposed failure, no
// journal of the calls, no count of live server objects) and no OPCEnum on this machine: tests
// and cases that need them are skipped there with the reason.

const assert = require('node:assert');
const path = require('node:path');
const { spawn } = require('node:child_process');

const entry = path.join(__dirname, '..', '..', 'index.js');

// The simulated server, registered by this CLSID and ProgID (and known to the host's OPCEnum).
const SIM_PROGID = 'Plantbridge.Simulation.1';
const SIM_CLSID = '{5C0E7A21-3B9D-4E61-8F2A-71D40B96C315}';
// Known to the host's OPCEnum only, like a server installed elsewhere.
const HOST_ONLY_PROGID = 'Plantbridge.HostOnly.1';
const HOST_ONLY_CLSID = '{5C0E7A22-3B9D-4E61-8F2A-71D40B96C315}';

const QUALITY_GOOD = 0xc0;
const RUNNING = 1;

const ON_WINDOWS = process.platform === 'win32';
// The `skip` option of a test or case that needs the simulation control or OPCEnum.
const NEEDS_SIMULATION = ON_WINDOWS && 'needs the simulation control, absent with real COM';
const NEEDS_OPCENUM = ON_WINDOWS && 'no OPCEnum on this machine';

// The add-on with the simulation's control object (exports.simulation); on Windows, where there
// is none, the add-on alone.
function loadWithSimulation() {
  process.env.PLANTBRIDGE_SIMULATION_CONTROL = '1';
  const plantbridge = require(entry);
  if (!ON_WINDOWS) {
    assert.ok(plantbridge.simulation, 'simulation control missing: not a build for hosts without Windows?');
  }
  return plantbridge;
}

// Calls `client[method](...args, callback)` and resolves with every argument the callback got.
function invoke(client, method, ...args) {
  return new Promise((resolve) => {
    client[method](...args, (...results) => resolve(results));
  });
}

// Like invoke, for calls that must succeed: the callback's result (second argument).
async function succeed(client, method, ...args) {
  const results = await invoke(client, method, ...args);
  assert.strictEqual(results[0], undefined, `${method}: ${results[0] && results[0].message}`);
  return results[1];
}

// Resolves with the Error of a call that must fail, after checking it came alone.
async function fail(client, method, ...args) {
  const results = await invoke(client, method, ...args);
  assert.strictEqual(results.length, 1, `${method} must call back with the error alone`);
  assert.ok(results[0] instanceof Error, `${method} must fail`);
  return results[0];
}

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A connected client with one group holding `itemIds`; returns {client, group, handles}.
async function connectedGroup(Client, itemIds, updateRate = 100) {
  const client = new Client('', SIM_PROGID, 0);
  await succeed(client, 'connect');
  const group = await succeed(client, 'addGroup', updateRate);
  const handles = await succeed(client, 'addItems', group, itemIds);
  return { client, group, handles };
}

// Runs `script` (JavaScript text) in a new Node.js process with the add-on's path in
// PLANTBRIDGE_ENTRY, its address space limited to `virtualMemoryKb` when given (ulimit -v);
// resolves with {code, signal, stdout, stderr}.
function runScript(script, { env = {}, args = [], virtualMemoryKb } = {}) {
  return new Promise((resolve, reject) => {
    const [command, commandArgs] = virtualMemoryKb === undefined
      ? [process.execPath, [...args, '-e', script]]
      : ['/bin/sh', ['-c', `ulimit -v ${virtualMemoryKb} && exec "$@"`, 'sh', process.execPath, ...args, '-e', script]];
    const child = spawn(command, commandArgs, {
      env: { ...process.env, PLANTBRIDGE_ENTRY: entry, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.setEncoding('utf8').on('data', (chunk) => (stdout += chunk));
    child.stderr.setEncoding('utf8').on('data', (chunk) => (stderr += chunk));
    child.on('error', reject);
    child.on('close', (code, signal) => resolve({ code, signal, stdout, stderr }));
  });
}

module.exports = {
  entry,
  SIM_PROGID,
  SIM_CLSID,
  HOST_ONLY_PROGID,
  HOST_ONLY_CLSID,
  QUALITY_GOOD,
  RUNNING,
  ON_WINDOWS,
  NEEDS_SIMULATION,
  NEEDS_OPCENUM,
  loadWithSimulation,
  invoke,
  succeed,
  fail,
  delay,
  connectedGroup,
  runScript,
};
