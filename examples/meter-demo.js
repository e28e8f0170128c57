'use strict';
// Reads an electricity meter over TCP (HDLC on the stream, as meters and serial-to-TCP
// converters offer it) with the meterproto add-on and prints what it read. Without --host it
// starts the meter simulator of this directory on a free port and reads that.
//
//   node examples/meter-demo.js [--host H] [--port N] [--client N] [--server-logical N]
//                               [--server-physical N] [--password TEXT] [--timeout MS]

const {loadMeterproto, readMeter, OBJECTS, DEFAULTS} = require('./meter-session.js');
const {startMeterSimulator} = require('./meter-simulator.js');

const USAGE = `usage: node examples/meter-demo.js [options]
  --host H             meter or serial-to-TCP converter (default: start the simulator here)
  --port N             TCP port (default ${DEFAULTS.port}; with the simulator: a free port)
  --client N           HDLC client address (default ${DEFAULTS.client}, the public client)
  --server-logical N   server logical device address (default ${DEFAULTS.serverLogical})
  --server-physical N  server physical device address (default ${DEFAULTS.serverPhysical})
  --password TEXT      low-level security password (default: no authentication)
  --timeout MS         how long to wait for each answer (default ${DEFAULTS.timeoutMs})`;

function parseArguments(argv) {
    const options = {};
    const numbers = {
        '--port': 'port',
        '--client': 'client',
        '--server-logical': 'serverLogical',
        '--server-physical': 'serverPhysical',
        '--timeout': 'timeoutMs'
    };
    for (let i = 0; i < argv.length; i++) {
        const name = argv[i];
        if (name === '--help' || name === '-h') return {help: true};
        if (name !== '--host' && name !== '--password' && !numbers[name]) {
            throw new Error(`unknown option ${name}`);
        }
        const value = argv[++i];
        if (value === undefined) throw new Error(`${name} needs a value`);
        if (name === '--host') {
            options.host = value;
        } else if (name === '--password') {
            options.password = value;
        } else {
            const number = Number(value);
            if (value.trim() === '' || !Number.isInteger(number) || number < 0) {
                throw new Error(`${name} needs a non-negative integer`);
            }
            options[numbers[name]] = number;
        }
    }
    return options;
}

const obisText = (obis) => obis.join('.');
const hex2 = (value) => `0x${value.toString(16).padStart(2, '0')}`;

// COSEM date-time: year (0xFFFF unspecified), month, day, weekday, hour, minute, second,
// hundredths (0xFF unspecified), deviation in minutes (0x8000 unspecified), clock status.
function dateTimeText(bytes, withZone = true) {
    if (!Buffer.isBuffer(bytes) || bytes.length !== 12) return `<${bytes.length} bytes>`;
    const field = (value, width) =>
        (value === 0xff ? '*'.repeat(width) : String(value).padStart(width, '0'));
    const year = bytes.readUInt16BE(0);
    const date = `${year === 0xffff ? '****' : year}-${field(bytes[2], 2)}-${field(bytes[3], 2)}`;
    const time = `${field(bytes[5], 2)}:${field(bytes[6], 2)}:${field(bytes[7], 2)}`;
    const deviation = bytes.readInt16BE(9);
    const zone = deviation === -0x8000 ? 'deviation unspecified' : `deviation ${deviation} min`;
    return withZone ? `${date} ${time} (${zone}, status ${hex2(bytes[11])})` : `${date} ${time}`;
}

const UNITS = {
    27: 'W',
    28: 'VA',
    29: 'var',
    30: 'Wh',
    31: 'VAh',
    32: 'varh',
    33: 'A',
    35: 'V',
    44: 'Hz'
};

function scaledText(value, scaler, unit) {
    const name = UNITS[unit] ?? `(unit ${unit})`;
    const scaled =
        scaler >= 0 ? String(value * 10 ** scaler) : (value / 10 ** -scaler).toFixed(-scaler);
    return `${scaled} ${name}`;
}

function valueText(data) {
    if (Buffer.isBuffer(data.value)) return `0x${data.value.toString('hex')}`;
    if (Array.isArray(data.value)) return `[${data.value.map(valueText).join(', ')}]`;
    return JSON.stringify(data.value);
}

function printReading(reading, log) {
    const {link, association, shortNameAssociation} = reading;
    log(`HDLC link (SNRM/UA): information field ${link.maxInfoTransmit}/${link.maxInfoReceive} ` +
        `bytes, window ${link.windowTransmit}/${link.windowReceive} (meter transmit/receive)`);
    const describe = (a) => `${a.lowLevelSecurity ? 'low-level security' : 'no authentication'}; ` +
        `conformance block ${a.conformance.toString(16).padStart(6, '0')}, max PDU ${
                                a.maxPduSize} bytes`;
    log(`Association, logical names (AARQ/AARE): accepted, ${describe(association)}`);

    log(`Clock ${obisText(OBJECTS.clock.obis)}: ${dateTimeText(reading.clock.value)}`);
    const [scaler, unit] = reading.energyScalerUnit.value.map((element) => element.value);
    log(`Active energy ${obisText(OBJECTS.energy.obis)}: ${reading.energy.value} ` +
        `(scaler ${scaler}, unit ${unit}) = ${scaledText(reading.energy.value, scaler, unit)}`);

    const {data, blocks} = reading.loadProfile;
    log(`Load profile ${obisText(OBJECTS.loadProfile.obis)}: ${data.value.length} entries ` +
        `in ${blocks} data blocks`);
    for (const row of data.value) {
        const [time, ...columns] = row.value;
        log(`  ${dateTimeText(time.value, false)}  ${columns.map(valueText).join('  ')}`);
    }
    log('Disconnected (DISC/UA)');

    log(`Association, short names (AARQ/AARE): accepted, ${describe(shortNameAssociation)}`);
    const name = OBJECTS.deviceId.shortName + 8 * OBJECTS.deviceId.index;
    log(`Device ID (short name 0x${name.toString(16)}): ${valueText(reading.deviceId)}`);
    log('Disconnected (DISC/UA)');
}

async function main(argv) {
    let options;
    try {
        options = parseArguments(argv);
    } catch (error) {
        console.error(`meter-demo: ${error.message}\n${USAGE}`);
        return 2;
    }
    if (options.help) {
        console.log(USAGE);
        return 0;
    }
    const mp = loadMeterproto();
    let simulator = null;
    if (options.host === undefined) {
        simulator = await startMeterSimulator({
            port: options.port ?? 0,
            serverAddress: {
                logical: options.serverLogical ?? DEFAULTS.serverLogical,
                physical: options.serverPhysical ?? DEFAULTS.serverPhysical
            },
            log: (level, message) => level === 'warn' && console.log(`  (simulator: ${message})`),
        });
        options.host = '127.0.0.1';
        options.port = simulator.port;
        console.log(`No --host given: started the meter simulator on 127.0.0.1:${simulator.port}`);
    }
    const target = `${options.host}:${options.port ?? DEFAULTS.port}`;
    console.log(
        `Reading ${target}, client ${options.client ?? DEFAULTS.client}, server logical ` +
        `${options.serverLogical ?? DEFAULTS.serverLogical} physical ` +
        `${options.serverPhysical ?? DEFAULTS.serverPhysical}`);
    try {
        const reading = await readMeter(mp, {
            ...options,
            warn: (message) => console.log(`  (${message})`),
        });
        printReading(reading, (line) => console.log(line));
        return 0;
    } catch (error) {
        console.error(`meter-demo: ${error.message}`);
        return 1;
    } finally {
        if (simulator) await simulator.close();
    }
}

main(process.argv.slice(2)).then((code) => {
    process.exitCode = code;
});
