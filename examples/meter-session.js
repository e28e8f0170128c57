'use strict';
// Reading a meter over TCP with meterproto: the socket and the order of the dialogue are ours,
// the add-on builds and parses every HDLC frame and COSEM APDU. HDLC runs in normal response
// mode with window size 1: every frame we send polls the meter for exactly one answer.

const net = require('node:net');
const path = require('node:path');

function loadMeterproto() {
    const file =
        process.env.METERPROTO_ADDON || path.join(__dirname, '..', 'build', 'meterproto.node');
    return require(path.resolve(file));
}

const DEFAULTS = {
    port: 4059,
    client: 16,
    serverLogical: 1,
    serverPhysical: 17,
    timeoutMs: 5000,
    referencing: 'ln',
};

// Base name of the Association SN object; its attribute 2, the object list, is the variable
// 8 bytes above it.
const ASSOCIATION_SN = 0xfa00;
const OBJECT_LIST_SN = ASSOCIATION_SN + 8;

// What a reading reads when no list is given: the association's object list, then the clock
// time (by short names found through that list).
const DEFAULT_READS = {
    ln: [
        {classId: 15, obis: [0, 0, 40, 0, 0, 255], attribute: 2},
        {classId: 8, obis: [0, 0, 1, 0, 0, 255], attribute: 2},
    ],
    sn: [{shortName: OBJECT_LIST_SN}, {obis: [0, 0, 1, 0, 0, 255], attribute: 2}],
};

// The meter's answer ended the session: a frame reject, DM, a refused association, no answer.
class MeterAnswerError extends Error {
    constructor(message, options) {
        super(message, options);
        this.name = 'MeterAnswerError';
    }
}

class AssociationRejectedError extends MeterAnswerError {
    constructor(mp, result, diagnostic) {
        const resultName = mp.DlmsAssociationResult[result] ?? `result ${result}`;
        const diagnosticName = mp.DlmsSourceDiagnostic[diagnostic] ?? `diagnostic ${diagnostic}`;
        super(`The meter refused the association: ${resultName} (${diagnosticName})`);
        this.name = 'AssociationRejectedError';
        this.result = result;
        this.diagnostic = diagnostic;
    }
}

// The meter answered a read, but not with a value; the reading goes on with the next object.
class ReadError extends Error {
    constructor(message) {
        super(message);
        this.name = 'ReadError';
    }
}

// Collects the frames that arrive on the socket. The decoder throws for a frame that fails its
// checks once it has dropped it, so decoding simply goes on with the bytes after it.
class FrameChannel {
    constructor(mp, socket, warn) {
        this.codec = new mp.HdlcCodec();
        this.socket = socket;
        this.warn = warn;
        this.frames = [];
        this.wake = null;
        this.failure = null;
        socket.on('data', (chunk) => this.onData(chunk));
        socket.on('error', (error) => this.fail(error));
        socket.on(
            'close', () => this.fail(new MeterAnswerError('The meter closed the connection')));
    }

    onData(chunk) {
        this.codec.appendBuffer(chunk);
        for (;;) {
            let frame;
            try {
                frame = this.codec.decode();
            } catch (error) {
                this.warn(`received frame dropped: ${error.message}`);
                continue;
            }
            if (frame === null) break;
            this.frames.push(frame);
        }
        if (this.frames.length && this.wake) this.wake();
    }

    fail(error) {
        this.failure ??= error;
        if (this.wake) this.wake();
    }

    send(frame, segmented = false) {
        const bytes = this.codec.encode(frame);
        if (segmented) markSegmented(bytes);
        this.socket.write(bytes);
    }

    async receive(timeoutMs, request) {
        if (!this.frames.length && !this.failure) {
            await new Promise((resolve) => {
                const timer = setTimeout(resolve, timeoutMs);
                this.wake = () => {
                    clearTimeout(timer);
                    resolve();
                };
            });
            this.wake = null;
        }
        if (this.frames.length) return this.frames.shift();
        throw this.failure ??
            new MeterAnswerError(
                `No answer from the meter to the ${request} within ${timeoutMs} ms`);
    }
}

// The codec's frame builders never set the segmentation bit (bit 11 of the format field). A
// segment that more segments follow carries it, so it is set here on the encoded frame, and the
// header and frame check sequences, which cover the format field, are written again.
function markSegmented(bytes) {
    bytes[1] |= 0x08;
    // Flag and format field, then two addresses whose last byte has bit 0 set, then the control.
    let at = 3;
    for (let address = 0; address < 2; address++) {
        while ((bytes[at] & 1) === 0) at++;
        at++;
    }
    const hcsAt = at + 1;
    bytes.writeUInt16LE(fcs16(bytes.subarray(1, hcsAt)), hcsAt);
    bytes.writeUInt16LE(fcs16(bytes.subarray(1, bytes.length - 3)), bytes.length - 3);
}

// HDLC FCS-16: reflected polynomial 0x8408, initial value 0xFFFF, complemented.
function fcs16(bytes) {
    let crc = 0xffff;
    for (const byte of bytes) {
        crc ^= byte;
        for (let bit = 0; bit < 8; bit++) crc = crc & 1 ? (crc >>> 1) ^ 0x8408 : crc >>> 1;
    }
    return ~crc & 0xffff;
}

// The server address value of getServerAddress packs 7-bit parts for a two-byte address and
// 14-bit parts for a four-byte one; the address size must follow the same choice.
function serverAddress(mp, logical, physical) {
    if (logical > 0x3fff || physical > 0x3fff) {
        throw new RangeError('Server logical and physical addresses must be below 16384');
    }
    const value = mp.getServerAddress(logical, physical);
    return (logical | physical) < 0x80 ? mp.HdlcAddress.createTwoBytesAddress(value) :
                                         mp.HdlcAddress.createFourBytesAddress(value);
}

// HDLC parameter negotiation field of a UA: 81 80, group length, then (id, length, value).
// What the meter leaves out, or gives as 0, keeps its default: 128 bytes and a window of 1.
function readNegotiation(information) {
    const names =
        {5: 'maxInfoTransmit', 6: 'maxInfoReceive', 7: 'windowTransmit', 8: 'windowReceive'};
    const result = {maxInfoTransmit: 128, maxInfoReceive: 128, windowTransmit: 1, windowReceive: 1};
    if (information.length < 3 || information[0] !== 0x81 || information[1] !== 0x80) return result;
    const end = Math.min(information.length, 3 + information[2]);
    for (let at = 3; at + 2 <= end;) {
        const width = information[at + 1];
        if (width < 1 || width > 4 || at + 2 + width > end) break;
        const value = information.readUIntBE(at + 2, width);
        if (names[information[at]] && value > 0) result[names[information[at]]] = value;
        at += 2 + width;
    }
    return result;
}

// xDLMS InitiateResponse: 08, negotiated quality of service, DLMS version, conformance block
// (5F 1F 04 00 and three bytes), server max receive PDU size, base name of the association.
function readInitiateResponse(userInformation) {
    const bytes = userInformation ?? Buffer.alloc(0);
    const qos = bytes[1] === 0x01 ? 1 : 0;
    const at = 2 + qos;
    if (bytes[0] !== 0x08 || bytes.length < at + 10 || bytes[at + 1] !== 0x5f) return null;
    return {
        dlmsVersion: bytes[at],
        conformance: bytes.readUIntBE(at + 5, 3),
        maxPduSize: bytes.readUInt16BE(at + 8),
    };
}

// The short name as the VariableAccess constructor takes it: a signed 16-bit value.
const signed16 = (name) => (name << 16) >> 16;

class MeterSession {
    constructor(mp, socket, options = {}) {
        const settings = {...DEFAULTS, ...options};
        this.mp = mp;
        this.timeoutMs = settings.timeoutMs;
        this.warn = settings.warn ?? (() => {});
        this.channel = new FrameChannel(mp, socket, this.warn);
        if (settings.client > 0x7f) throw new RangeError('The client address must be below 128');
        this.client = mp.HdlcAddress.createOneByteAddress(settings.client);
        this.server = serverAddress(mp, settings.serverLogical, settings.serverPhysical);
        this.cosem = new mp.CosemCodec();
        this.link = null;
        this.sendSequence = 0;
        this.receiveSequence = 0;
        this.invokeId = 0;
    }

    // A frame from our meter to us; anything else on the line is not ours to answer.
    async receiveFrame(request) {
        for (;;) {
            const frame = await this.channel.receive(this.timeoutMs, request);
            if (frame.getSrcAddress().isEqual(this.server) &&
                frame.getDstAddress().isEqual(this.client)) {
                return frame;
            }
            this.warn(`frame for another station ignored (type ${frame.getFrameType()})`);
        }
    }

    async connect() {
        const {HdlcCodec, ControlFrameTypes} = this.mp;
        this.channel.send(HdlcCodec.snrm(this.server, this.client));
        const answer = await this.receiveFrame('SNRM');
        this.sendSequence = 0;
        this.receiveSequence = 0;
        switch (answer.getFrameType()) {
            case ControlFrameTypes.UnnumberedAck:
                this.link = readNegotiation(Buffer.alloc(0));
                break;
            case ControlFrameTypes.UnnumberedAckWithInformation:
                this.link = readNegotiation(answer.getPdu());
                break;
            default:
                throw unexpectedFrame(this.mp, 'SNRM', answer);
        }
        return this.link;
    }

    // Returns how the meter answered: UA with or without its parameters, or DM (the link was
    // already down, which is where DISC leaves it too).
    async disconnect() {
        const {HdlcCodec, ControlFrameTypes} = this.mp;
        this.link = null;
        this.channel.send(HdlcCodec.disconnect(this.server, this.client));
        const answer = await this.receiveFrame('DISC');
        switch (answer.getFrameType()) {
            case ControlFrameTypes.UnnumberedAck:
                return 'UA';
            case ControlFrameTypes.UnnumberedAckWithInformation:
                return 'UA with parameters';
            case ControlFrameTypes.DisconnectedMode:
                return 'DM';
            default:
                throw unexpectedFrame(this.mp, 'DISC', answer);
        }
    }

    // Sends one APDU and returns the answer's information field. An APDU longer than the meter
    // takes in one frame goes in segments, each acknowledged by the meter's RR before the next;
    // the answer's segments are joined, each acknowledged with RR, which polls for the next one.
    async exchange(apdu, request) {
        const {HdlcCodec, ControlFrameTypes} = this.mp;
        const limit = this.link.maxInfoReceive;
        for (let at = 0;;) {
            const segment = apdu.subarray(at, at + limit);
            at += segment.length;
            const more = at < apdu.length;
            this.channel.send(
                HdlcCodec.information(
                    this.server, this.client, segment, this.sendSequence, this.receiveSequence),
                more);
            this.sendSequence = (this.sendSequence + 1) % 8;
            if (!more) break;
            const ack = await this.receiveFrame(request);
            if (ack.getFrameType() !== ControlFrameTypes.ReceiveReady) {
                throw unexpectedFrame(this.mp, request, ack);
            }
            // The RR names the frame the meter waits for next: an N(R) short of ours means the
            // segment did not arrive, and the rest of the request would be out of sequence.
            if (ack.getRecvSeq() !== this.sendSequence) {
                throw new MeterAnswerError(
                    `The meter did not take a segment of the ${request} (RR N(R) ` +
                    `${ack.getRecvSeq()}, expected ${this.sendSequence})`);
            }
        }
        const segments = [];
        for (;;) {
            const frame = await this.receiveFrame(request);
            if (frame.getFrameType() !== ControlFrameTypes.Information) {
                throw unexpectedFrame(this.mp, request, frame);
            }
            if (frame.getSendSeq() !== this.receiveSequence) {
                throw new MeterAnswerError(
                    `The meter answered the ${request} out of sequence (N(S) ` +
                    `${frame.getSendSeq()}, expected ${this.receiveSequence})`);
            }
            this.receiveSequence = (this.receiveSequence + 1) % 8;
            segments.push(frame.getPdu());
            if (!frame.isSegmented()) return Buffer.concat(segments);
            this.channel.send(
                HdlcCodec.receiverReady(this.server, this.client, this.receiveSequence));
        }
    }

    async request(pdu, request) {
        return this.decodeAnswer(await this.exchange(this.cosem.encode(pdu), request));
    }

    // An answer the codec refuses (a data-access error, an EXCEPTION-Response, ...) is a
    // ReadError; all but a data-access error show the answer's first bytes.
    decodeAnswer(answer) {
        try {
            return this.cosem.decode(answer);
        } catch (error) {
            if (error.message.startsWith('Data access error')) throw new ReadError(error.message);
            const apdu = answer.subarray(3, 11).toString('hex');
            throw new ReadError(
                `${error.message} (answer ${apdu}${answer.length > 11 ? '...' : ''})`);
        }
    }

    async associate({referencing = 'ln', password = null} = {}) {
        const {DlmsAuthentication, DlmsInterfaceType, DlmsAssociationResult, DlmsSettings} =
            this.mp;
        const useLogicalName = referencing === 'ln';
        const authentication = password === null ? {tag: DlmsAuthentication.None} :
                                                   {tag: DlmsAuthentication.Low, password};
        const settings = new DlmsSettings(useLogicalName, DlmsInterfaceType.Hdlc, authentication);
        // Protocol version 0 leaves the ACSE default; responseAllowed false writes the
        // InitiateRequest component in its default form, which meters read as "response allowed".
        const aarq = this.cosem.aarqPdu(
            0, useLogicalName, false, authentication, settings.getConformance(), false, 0, 0xffff);
        let aare;
        try {
            aare = await this.request(aarq, 'AARQ');
        } catch (error) {
            if (!(error instanceof ReadError)) throw error;
            throw new MeterAnswerError(
                `The meter's answer to the AARQ is no AARE: ${error.message}`);
        }
        const params = aare.getParams();
        if (params.result !== DlmsAssociationResult.Accepted) {
            throw new AssociationRejectedError(this.mp, params.result, params.resultSrcDiagnostic);
        }
        return {
            referencing,
            lowLevelSecurity: password !== null,
            ...readInitiateResponse(params.UserInformation),
        };
    }

    nextInvokeId() {
        this.invokeId = (this.invokeId + 1) % 16;
        return this.invokeId;
    }

    // GET of one attribute. A long value comes in data blocks: each GET-Request next names the
    // block just received, and the blocks' raw data joined is the A-XDR value.
    async get({classId, obis, attribute}) {
        const {CosemAttributeDescriptor, GetRequestParameters} = this.mp;
        const invokeId = this.nextInvokeId();
        const descriptor = new CosemAttributeDescriptor(classId, obis, attribute);
        let response = await this.request(
            this.cosem.getRequestPdu(
                GetRequestParameters.newNormalRequest(true, true, invokeId, descriptor)),
            'GET');
        const blockNumber = dataBlockNumber(response);
        if (blockNumber === null) return {data: this.decodeData(response), blocks: 0};
        const raw = [response.getUnparsedData()];
        let expected = blockNumber;
        while (!response.getLastBlock()) {
            response = await this.request(
                this.cosem.getRequestPdu(
                    GetRequestParameters.newNextRequest(true, true, invokeId, expected)),
                'GET next');
            const number = dataBlockNumber(response);
            if (number !== expected + 1) {
                throw new ReadError(
                    `Data block ${number} received where block ${expected + 1} was due`);
            }
            expected = number;
            raw.push(response.getUnparsedData());
        }
        return {data: this.decodeRaw(Buffer.concat(raw)), blocks: raw.length};
    }

    // ReadRequest of one short name (base name plus 8 per attribute after the first).
    async read(shortName) {
        const pdu = this.cosem.readReqPdu([new this.mp.VariableAccess(signed16(shortName), 0)]);
        const answer = await this.exchange(this.cosem.encode(pdu), 'ReadRequest');
        // ReadResponse, one item, choice 2: the codec reads no block number of a data-block
        // result and cannot ask for the next block, so the value cannot be completed.
        if (answer[3] === 0x0c && answer[4] === 0x01 && answer[5] === 0x02) {
            throw new ReadError(
                'The meter answered in data blocks (ReadResponse data-block-result), ' +
                'which meterproto cannot follow');
        }
        return {data: this.decodeData(this.decodeAnswer(answer)), blocks: 0};
    }

    decodeData(response) { return this.decodeRaw(response.getUnparsedData()); }

    decodeRaw(bytes) {
        try {
            return this.cosem.decodeData(bytes);
        } catch (error) {
            throw new ReadError(`The value does not decode: ${error.message}`);
        }
    }
}

// The block number of a GET-Response with data block, or null for a normal GET-Response.
function dataBlockNumber(pdu) {
    try {
        return pdu.getBlockNumber();
    } catch (error) {
        if (error.message === 'This CosemPdu doesn\'t contain block number') return null;
        throw error;
    }
}

function unexpectedFrame(mp, request, frame) {
    const types = mp.ControlFrameTypes;
    const type = frame.getFrameType();
    let name;
    if (type === types.FrameRejected) {
        const information = frame.getPdu();
        name = information.length ?
            `a frame reject (FRMR, information ${information.toString('hex')})` :
            'a frame reject (FRMR, no information field)';
    } else if (type === types.DisconnectedMode) {
        name = 'DM (disconnected mode)';
    } else {
        name = types[type] ?? `frame type ${type}`;
    }
    return new MeterAnswerError(`The meter answered the ${request} with ${name}`);
}

function connectTcp(host, port, timeoutMs) {
    return new Promise((resolve, reject) => {
        const socket = net.connect({host, port});
        const timer = setTimeout(() => {
            socket.destroy();
            reject(new MeterAnswerError(
                `No TCP connection to ${host}:${port} within ${timeoutMs} ms`));
        }, timeoutMs);
        socket.once('connect', () => {
            clearTimeout(timer);
            resolve(socket);
        });
        socket.once('error', (error) => {
            clearTimeout(timer);
            reject(new MeterAnswerError(`No TCP connection to ${host}:${port}: ${error.message}`));
        });
    });
}

const sameObis = (a, b) => a.length === b.length && a.every((byte, i) => byte === b[i]);

// The entries of an association's object list: class 15 lists {class_id, version,
// logical_name, access_rights}, class 12 lists {base_name, class_id, version, logical_name}.
// Returns null for a value of another shape.
function objectListEntries(data, referencing) {
    if (!Array.isArray(data.value)) return null;
    const entries = [];
    for (const element of data.value) {
        const fields = element.value;
        if (!Array.isArray(fields) || fields.length !== 4) return null;
        const [first, second, third, fourth] = fields.map((field) => field.value);
        const entry = referencing === 'sn' ?
            {shortName: first & 0xffff, classId: second, version: third, obis: fourth} :
            {classId: first, version: second, obis: third};
        if (!Buffer.isBuffer(entry.obis) || typeof entry.classId !== 'number') return null;
        entry.obis = [...entry.obis];
        entries.push(entry);
    }
    return entries;
}

const isObjectList = (item) => item.shortName === OBJECT_LIST_SN ||
    ((item.classId === 15 || item.classId === 12) && item.attribute === 2);

// The whole reading on one HDLC link (SNRM ... DISC) and one association of the referencing
// asked for. Options: host, port, client, serverLogical, serverPhysical, password (null for no
// authentication), referencing ('ln' or 'sn'), reads (items: {classId, obis, attribute} for
// logical names; {shortName} or {obis, attribute} for short names), timeoutMs, warn(message).
// report(event) sees each step as it happens: {kind: 'link', link}, {kind: 'association',
// association}, {kind: 'value', item, data, blocks, objects}, {kind: 'error', item, message},
// {kind: 'released', answer}. Resolves with {values, errors}; a MeterAnswerError (the meter's
// answer, or none, or no TCP connection) rejects, after the link has been released where it was
// up.
async function readMeter(mp, options = {}, report = () => {}) {
    const settings = {...DEFAULTS, password: null, ...options};
    const reads = settings.reads ?? DEFAULT_READS[settings.referencing];
    const socket = await connectTcp(settings.host, settings.port, settings.timeoutMs);
    const summary = {values: 0, errors: 0};
    let session = null;
    let linkUp = false;
    try {
        // Inside the try: a refused address must close the connection too, or it keeps the
        // process alive.
        session = new MeterSession(mp, socket, settings);
        report({kind: 'link', link: await session.connect()});
        linkUp = true;
        const association = await session.associate(
            {referencing: settings.referencing, password: settings.password});
        report({kind: 'association', association});
        const shortNames = settings.referencing === 'sn';
        const known = {objectList: null};
        for (const item of reads) {
            try {
                const target = shortNames ? await resolveShortName(session, item, known) : item;
                const {data, blocks} =
                    shortNames ? await session.read(target.shortName) : await session.get(target);
                const objects =
                    isObjectList(target) ? objectListEntries(data, settings.referencing) : null;
                if (objects && shortNames) known.objectList = objects;
                summary.values++;
                report({kind: 'value', item: target, data, blocks, objects});
            } catch (error) {
                if (!(error instanceof ReadError)) throw error;
                summary.errors++;
                report({kind: 'error', item, message: error.message});
            }
        }
        linkUp = false;
        report({kind: 'released', answer: await session.disconnect()});
        return summary;
    } catch (error) {
        // Leave the meter's link free for the next client; the first failure is what counts.
        if (linkUp) await session.disconnect().catch(() => {});
        throw error;
    } finally {
        socket.destroy();
    }
}

// A short-name item named by its logical name gets its short name from the association's object
// list, read once (short name 0xFA08) when the first such item needs it.
async function resolveShortName(session, item, known) {
    if (item.shortName !== undefined) return item;
    if (!known.objectList) {
        let data;
        try {
            ({data} = await session.read(OBJECT_LIST_SN));
        } catch (error) {
            if (!(error instanceof ReadError)) throw error;
            throw new ReadError(`The object list (0xfa08) to find it in: ${error.message}`);
        }
        known.objectList = objectListEntries(data, 'sn');
        if (!known.objectList) {
            throw new ReadError('The object list (0xfa08) to find it in is not one');
        }
    }
    const entry = known.objectList.find((object) => sameObis(object.obis, item.obis));
    if (!entry) throw new ReadError('Not in the association\'s object list');
    return {
        ...item,
        classId: entry.classId,
        shortName: (entry.shortName + 8 * (item.attribute - 1)) & 0xffff,
    };
}

module.exports = {
    loadMeterproto,
    readMeter,
    MeterSession,
    MeterAnswerError,
    AssociationRejectedError,
    ReadError,
    objectListEntries,
    DEFAULT_READS,
    DEFAULTS,
    OBJECT_LIST_SN,
};
