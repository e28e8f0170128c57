'use strict';
// Subscribes to items of an OPC DA server with the plantbridge add-on: connects, adds a group and
// its items, prints the data changes for a while, writes one item, and disconnects. Without
// --server it talks to the simulated server that builds for hosts without Windows carry.
//
//   node examples/opc-demo.js [--server PROGID|CLSID] [--host H] [--rate MS] [--items A,B,...]
//                             [--write ITEM=VALUE] [--seconds N] [--anonymous]

const { Client } = require('../plantbridge/index.js');

const SIMULATED_SERVER = 'Plantbridge.Simulation.1';
const SIMULATED_ITEMS = ['Ramp.I4', 'Ramp.R8', 'Ramp.String', 'Static.R8', 'No.Such.Item'];
const SIMULATED_WRITE = 'Static.R8=42.5';

const USAGE = `usage: node examples/opc-demo.js [options]
  --server S         OPC DA server, as ProgID or CLSID (default: the simulated server)
  --host H           machine the server runs on (default: this one)
  --rate MS          update rate of the group in milliseconds, 0 to 65535 (default 250)
  --items A,B,...    item IDs to subscribe to (default with the simulated server: ${SIMULATED_ITEMS.join(',')})
  --write ITEM=VALUE item to write once the changes have been printed; VALUE true or false is a
                     boolean, a number is a number, anything else a string
                     (default with the simulated server: ${SIMULATED_WRITE}; otherwise no write)
  --seconds N        how long to print data changes before the write (default 3)
  --anonymous        anonymous authentication instead of the default`;

function parseArguments(argv) {
  const options = { host: '', rate: 250, seconds: 3, anonymous: false };
  const valued = new Set(['--server', '--host', '--rate', '--items', '--write', '--seconds']);
  for (let i = 0; i < argv.length; i++) {
    const name = argv[i];
    if (name === '--help' || name === '-h') return { help: true };
    if (name === '--anonymous') {
      options.anonymous = true;
      continue;
    }
    if (!valued.has(name)) throw new Error(`unknown option ${name}`);
    const value = argv[++i];
    if (value === undefined) throw new Error(`${name} needs a value`);
    options[name.slice(2)] = value;
  }
  options.rate = Number(options.rate);
  if (!Number.isInteger(options.rate) || options.rate < 0 || options.rate > 65535) {
    throw new Error('--rate must be a whole number of milliseconds from 0 to 65535');
  }
  options.seconds = Number(options.seconds);
  if (!(options.seconds >= 0)) throw new Error('--seconds must be a number of seconds');
  if (options.server === undefined) {
    if (process.platform === 'win32') throw new Error('--server is needed: there is no simulated server on Windows');
    options.server = SIMULATED_SERVER;
    options.items = options.items ?? SIMULATED_ITEMS.join(',');
    options.write = options.write ?? SIMULATED_WRITE;
  }
  if (options.items === undefined) throw new Error('--items is needed with --server');
  options.items = options.items.split(',').map((id) => id.trim()).filter((id) => id !== '');
  if (options.items.length === 0) throw new Error('--items names no item');
  if (options.write !== undefined) options.write = parseWrite(options.write);
  return options;
}

function parseWrite(text) {
  const equals = text.indexOf('=');
  if (equals <= 0) throw new Error('--write wants ITEM=VALUE');
  const itemId = text.slice(0, equals);
  const raw = text.slice(equals + 1);
  let value = raw;
  if (raw === 'true' || raw === 'false') value = raw === 'true';
  else if (raw.trim() !== '' && Number.isFinite(Number(raw))) value = Number(raw);
  return { itemId, value };
}

const call = (client, method, ...args) =>
  new Promise((resolve, reject) => {
    client[method](...args, (error, result) => (error ? reject(error) : resolve(result)));
  });
const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The OPC quality word: the top two bits of its low byte say good, uncertain or bad.
function qualityText(quality) {
  const hex = `0x${quality.toString(16).padStart(2, '0')}`;
  switch (quality & 0xc0) {
    case 0xc0: return `good ${hex}`;
    case 0x40: return `uncertain ${hex}`;
    default: return `bad ${hex}`;
  }
}

function printEvents(client, names) {
  for (const [handle, quality, timestamp, value] of client.getEvents()) {
    const when = Number.isFinite(timestamp) ? new Date(timestamp).toISOString() : String(timestamp);
    console.log(`  ${when}  ${names.get(handle) ?? `#${handle}`} = ${JSON.stringify(value)}  (${qualityText(quality)})`);
  }
}

// Prints what arrives for `ms` milliseconds, polling the queue as the add-on expects.
async function printChanges(client, names, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    await delay(Math.min(100, Math.max(0, end - Date.now())));
    printEvents(client, names);
  }
}

async function run(options) {
  const client = new Client(options.host, options.server, options.anonymous ? 1 : 0);
  console.log(`plantbridge demo: ${options.server} on ${options.host || 'this machine'}`);
  await call(client, 'connect');
  try {
    const status = client.status();
    console.log(`server state ${status.status}, major version ${status.majorVersion}`);

    const group = await call(client, 'addGroup', options.rate);
    const itemIds = [...options.items];
    if (options.write && !itemIds.includes(options.write.itemId)) itemIds.push(options.write.itemId);
    const handles = await call(client, 'addItems', group, itemIds);
    const names = new Map();
    handles.forEach((handle, i) => {
      if (handle === 0) console.log(`item ${itemIds[i]} refused by the server`);
      else names.set(handle, itemIds[i]);
    });
    if (names.size === 0) throw new Error('the server accepted none of the items');

    await call(client, 'adviseGroup', group);
    console.log(`subscribed to ${names.size} items at ${options.rate} ms; data changes for ${options.seconds} s:`);
    await printChanges(client, names, options.seconds * 1000);

    if (options.write) {
      const { itemId, value } = options.write;
      const handle = handles[itemIds.indexOf(itemId)];
      if (handle === 0) {
        console.log(`no write: ${itemId} was refused`);
      } else {
        console.log(`writing ${JSON.stringify(value)} to ${itemId}`);
        await call(client, 'writeItem', handle, value);
        await printChanges(client, names, options.rate + 500);
      }
    }
  } finally {
    await call(client, 'disconnect');
    console.log('disconnected');
  }
}

let options;
try {
  options = parseArguments(process.argv.slice(2));
} catch (error) {
  console.error(`${error.message}\n${USAGE}`);
  process.exit(2);
}
if (options.help) {
  console.log(USAGE);
} else {
  run(options).catch((error) => {
    console.error(`opc-demo: ${error.message}`);
    process.exitCode = 1;
  });
}
