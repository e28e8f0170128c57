'use strict';
// Reads a DLMS/COSEM meter over TCP (HDLC on the stream, as meters and serial-to-TCP converters
// offer it) with the meterproto add-on, and prints each value as soon as it is read. Without
// --host it starts the meter simulator of this directory on a free port and reads that.
//
//   node examples/meter-demo.js [--host H] [--port N] [--referencing ln|sn] [--read LIST]
//                               [--password TEXT] [--client N] [--server-logical N]
//                               [--server-physical N] [--timeout MS]

const {loadMeterproto, readMeter, MeterAnswerError, DEFAULTS} = require('./meter-session.js');
const {startMeterSimulator} = require('./meter-simulator.js');

const USAGE = `usage: node examples/meter-demo.js [options]
  --host H             meter or serial-to-TCP converter (default: start the simulator here)
  --port N             TCP port (default ${DEFAULTS.port}; with the simulator: a free port)
  --referencing R      ln (logical names, default) or sn (short names): one association
  --read LIST          what to read, comma-separated:
                         ln: CLASS:A.B.C.D.E.F:ATTR, for example 8:0.0.1.0.0.255:2
                         sn: a short name (0xFA08 or 64008), or A.B.C.D.E.F:ATTR found
                             through the association's object list
                       (default: the object list, then the clock time)
  --password TEXT      low-level security password (default: no authentication)
  --client N           HDLC client address (default ${DEFAULTS.client}, the public client)
  --server-logical N   server logical device address (default ${DEFAULTS.serverLogical})
  --server-physical N  server physical device address (default ${DEFAULTS.serverPhysical})
  --timeout MS         how long to wait for each answer (default ${DEFAULTS.timeoutMs})`;

const OBIS = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;

function parseObis(text) {
    const match = OBIS.exec(text);
    const obis = match ? match.slice(1).map(Number) : [];
    if (!match || obis.some((part) => part > 255)) {
        throw new Error(`"${text}" is no OBIS code A.B.C.D.E.F (each 0 to 255)`);
    }
    return obis;
}

function parseInteger(text, what, min, max) {
    const number = /^(0x[0-9a-f]+|-?\d+)$/i.test(text) ? Number(text) : NaN;
    if (!Number.isInteger(number) || number < min || number > max) {
        throw new Error(`"${text}" is no ${what} (${min} to ${max})`);
    }
    return number;
}

// One entry of --read: CLASS:OBIS:ATTR (logical names); a short name, or OBIS:ATTR (short names).
function parseReadItem(text, referencing) {
    const parts = text.trim().split(':');
    const attribute = (part) => parseInteger(part, 'attribute', 1, 127);
    if (referencing === 'ln') {
        if (parts.length !== 3) throw new Error(`"${text}" is not CLASS:A.B.C.D.E.F:ATTR`);
        return {
            classId: parseInteger(parts[0], 'class id', 0, 0xffff),
            obis: parseObis(parts[1]),
            attribute: attribute(parts[2]),
        };
    }
    if (parts.length === 1) return {shortName: parseInteger(parts[0], 'short name', 0, 0xffff)};
    if (parts.length !== 2)
        throw new Error(`"${text}" is neither a short name nor A.B.C.D.E.F:ATTR`);
    return {obis: parseObis(parts[0]), attribute: attribute(parts[1])};
}

function parseArguments(argv) {
    const options = {};
    const numbers = {
        '--port': 'port',
        '--client': 'client',
        '--server-logical': 'serverLogical',
        '--server-physical': 'serverPhysical',
        '--timeout': 'timeoutMs'
    };
    const texts = {
        '--host': 'host',
        '--password': 'password',
        '--referencing': 'referencing',
        '--read': 'read'
    };
    for (let i = 0; i < argv.length; i++) {
        const name = argv[i];
        if (name === '--help' || name === '-h') return {help: true};
        if (!texts[name] && !numbers[name]) throw new Error(`unknown option ${name}`);
        const value = argv[++i];
        if (value === undefined) throw new Error(`${name} needs a value`);
        if (texts[name]) {
            options[texts[name]] = value;
        } else {
            const number = Number(value);
            if (value.trim() === '' || !Number.isInteger(number) || number < 0) {
                throw new Error(`${name} needs a non-negative integer`);
            }
            options[numbers[name]] = number;
        }
    }
    options.referencing ??= DEFAULTS.referencing;
    if (options.referencing !== 'ln' && options.referencing !== 'sn') {
        throw new Error('--referencing needs ln or sn');
    }
    if (options.read !== undefined) {
        options.reads =
            options.read.split(',').map((text) => parseReadItem(text, options.referencing));
        delete options.read;
    }
    return options;
}

const obisText = (obis) => Array.from(obis).join('.');
const hex = (value, width) => `0x${value.toString(16).toUpperCase().padStart(width, '0')}`;

// How the demo names what it reads: CLASS:OBIS:ATTR, a short name, or OBIS:ATTR with the short
// name found for it.
function itemLabel({classId, obis, attribute, shortName}) {
    if (obis === undefined) return hex(shortName, 4);
    const name = `${obisText(obis)}:${attribute}`;
    if (shortName !== undefined) return `${name} (${hex(shortName, 4)})`;
    return classId === undefined ? name : `${classId}:${name}`;
}

// COSEM date-time: year (0xFFFF unspecified), month, day, weekday, hour, minute, second,
// hundredths (0xFF unspecified), deviation in minutes (0x8000 unspecified), clock status.
// Returns null for 12 bytes that are no date-time.
function dateTimeText(bytes) {
    const inRange = (value, low, high) => value === 0xff || (value >= low && value <= high);
    const specialDay = (value) => value >= 0xfd;
    if (bytes.length !== 12 || !(inRange(bytes[2], 1, 12) || specialDay(bytes[2])) ||
        !(inRange(bytes[3], 1, 31) || specialDay(bytes[3])) || !inRange(bytes[4], 1, 7) ||
        !inRange(bytes[5], 0, 23) || !inRange(bytes[6], 0, 59) || !inRange(bytes[7], 0, 59) ||
        !inRange(bytes[8], 0, 99)) {
        return null;
    }
    const field = (value, width) =>
        (value >= 0xfd ? '*'.repeat(width) : String(value).padStart(width, '0'));
    const year = bytes.readUInt16BE(0);
    const date = `${year === 0xffff ? '****' : year}-${field(bytes[2], 2)}-${field(bytes[3], 2)}`;
    const hundredths = bytes[8] === 0xff ? '' : `.${field(bytes[8], 2)}`;
    const time = `${field(bytes[5], 2)}:${field(bytes[6], 2)}:${field(bytes[7], 2)}${hundredths}`;
    const deviation = bytes.readInt16BE(9);
    const zone = deviation === -0x8000 ? 'deviation unspecified' : `deviation ${deviation} min`;
    return `${date} ${time} (date-time, ${zone}, status ${hex(bytes[11], 2)})`;
}

const printable = (bytes) => bytes.length > 0 && bytes.every((byte) => byte >= 0x20 && byte < 0x7f);

// One value in a line a person reads: numbers with their type, date-times as dates, logical
// names as OBIS codes, texts quoted, other bytes in hex; structures in braces, arrays in brackets.
function valueText(mp, data, {logicalName = false} = {}) {
    const type = mp.DlmsDataType[data.type] ?? `type ${data.type}`;
    const value = data.value;
    if (Array.isArray(value)) {
        const parts = value.map((element) => valueText(mp, element));
        return data.type === mp.DlmsDataType.Structure ? `{${parts.join(', ')}}` :
                                                         `[${parts.join(', ')}]`;
    }
    if (Buffer.isBuffer(value)) {
        if (logicalName && value.length === 6) return `${obisText(value)} (logical name)`;
        const date = value.length === 12 ? dateTimeText(value) : null;
        if (date) return date;
        const shown = printable(value) ? JSON.stringify(value.toString('latin1')) :
                                         `0x${value.toString('hex')}`;
        return `${shown} (${type}, ${value.length} bytes)`;
    }
    if (typeof value === 'string') {
        return `${JSON.stringify(value)} (${type}, ${Buffer.byteLength(value)} bytes)`;
    }
    if (value === null || value === undefined) return `null (${type})`;
    return `${value} (${type})`;
}

const SHOWN_ELEMENTS = 10;

// The lines of one value read; an array shows its first elements, one a line.
function valueLines(mp, {item, data, blocks, objects}) {
    const blockText = blocks ? `, ${blocks} data blocks` : '';
    const label = itemLabel(item);
    if (objects) {
        const lines = [`${label}: object list of ${objects.length} objects${blockText}`];
        for (const object of objects.slice(0, SHOWN_ELEMENTS)) {
            const className = mp.DlmsObjectType[object.classId] ?? 'class';
            const base = object.shortName === undefined ? '' : `  ${hex(object.shortName, 4)}`;
            lines.push(
                `    ${obisText(object.obis).padEnd(20)} ${className} (${object.classId}), ` +
                `version ${object.version}${base}`);
        }
        if (objects.length > SHOWN_ELEMENTS)
            lines.push(`    ... ${objects.length - SHOWN_ELEMENTS} more`);
        return lines;
    }
    if (data.type === mp.DlmsDataType.Array && data.value.length > 0) {
        const lines = [`${label}: array of ${data.value.length} elements${blockText}`];
        for (const element of data.value.slice(0, SHOWN_ELEMENTS)) {
            lines.push(`    ${valueText(mp, element)}`);
        }
        if (data.value.length > SHOWN_ELEMENTS) {
            lines.push(`    ... ${data.value.length - SHOWN_ELEMENTS} more`);
        }
        return lines;
    }
    const text = valueText(mp, data, {logicalName: item.attribute === 1});
    return [`${label}: ${text}${blocks ? ` (in ${blocks} data blocks)` : ''}`];
}

function linkText({maxInfoTransmit, maxInfoReceive, windowTransmit, windowReceive}) {
    return `Link up (SNRM/UA): the meter sends up to ${maxInfoTransmit} and takes up to ` +
        `${maxInfoReceive} bytes of information per frame, window ${windowTransmit}/${
               windowReceive}`;
}

function associationText(association) {
    const names = association.referencing === 'sn' ? 'short names' : 'logical names';
    const security = association.lowLevelSecurity ? 'low-level security' : 'no authentication';
    const initiate = association.conformance === undefined ?
        '' :
        `, DLMS version ${association.dlmsVersion}, conformance ${
            association.conformance.toString(16).padStart(
                6, '0')}, max PDU ${association.maxPduSize} bytes`;
    return `Association accepted (AARQ/AARE): ${names}, ${security}${initiate}`;
}

function printEvent(mp, event, log) {
    switch (event.kind) {
        case 'link':
            return log(linkText(event.link));
        case 'association':
            return log(associationText(event.association));
        case 'value':
            return valueLines(mp, event).forEach((line) => log(line));
        case 'error':
            return log(`${itemLabel(event.item)}: not read: ${event.message}`);
        case 'released':
            return log(`Released (DISC answered by ${event.answer})`);
    }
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
    console.log(`Reading ${options.host}:${options.port ?? DEFAULTS.port}, client ${
        options.client ?? DEFAULTS.client}, server logical ${
        options.serverLogical ??
        DEFAULTS.serverLogical} physical ${options.serverPhysical ?? DEFAULTS.serverPhysical}`);
    try {
        await readMeter(
            mp, {...options, warn: (message) => console.log(`  (${message})`)},
            (event) => printEvent(mp, event, (line) => console.log(line)));
        return 0;
    } catch (error) {
        // A bad address is the user's to mend; anything else but the meter's answer is a fault
        // here.
        const known = error instanceof MeterAnswerError || error instanceof RangeError;
        console.error(`meter-demo: ${known ? error.message : error.stack}`);
        return 1;
    } finally {
        if (simulator) await simulator.close();
    }
}

main(process.argv.slice(2)).then((code) => {
    process.exitCode = code;
});
