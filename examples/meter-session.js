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

// What the dialogue reads: logical-name attributes, and a short-name variable (base name of the
// device-ID data object; index 1 is its value attribute, 8 bytes above the base name).
const OBJECTS = {
    clock: {classId: 8, obis: [0, 0, 1, 0, 0, 255], attribute: 2},
    energy: {classId: 3, obis: [1, 0, 1, 8, 0, 255], attribute: 2},
    energyScalerUnit: {classId: 3, obis: [1, 0, 1, 8, 0, 255], attribute: 3},
    loadProfile: {classId: 7, obis: [1, 0, 99, 1, 0, 255], attribute: 2},
    deviceId: {shortName: 0x2200, index: 1},
};

const DEFAULTS = {
    port: 4059,
    client: 16,
    serverLogical: 1,
    serverPhysical: 17,
    timeoutMs: 5000
};

class AssociationRejectedError extends Error {
    constructor(mp, result, diagnostic) {
        const resultName = mp.DlmsAssociationResult[result] ?? `result ${result}`;
        const diagnosticName = mp.DlmsSourceDiagnostic[diagnostic] ?? `diagnostic ${diagnostic}`;
        super(`The meter refused the association: ${resultName} (${diagnosticName})`);
        this.name = 'AssociationRejectedError';
        this.result = result;
        this.diagnostic = diagnostic;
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
        socket.on('close', () => this.fail(new Error('The meter closed the connection')));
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

    send(frame) { this.socket.write(this.codec.encode(frame)); }

    async receive(timeoutMs) {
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
        throw this.failure ?? new Error(`No answer from the meter within ${timeoutMs} ms`);
    }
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
function readNegotiation(information) {
    const names =
        {5: 'maxInfoTransmit', 6: 'maxInfoReceive', 7: 'windowTransmit', 8: 'windowReceive'};
    const result = {maxInfoTransmit: 128, maxInfoReceive: 128, windowTransmit: 1, windowReceive: 1};
    if (information.length < 3 || information[0] !== 0x81 || information[1] !== 0x80) return result;
    const end = Math.min(information.length, 3 + information[2]);
    for (let at = 3; at + 2 <= end;) {
        const width = information[at + 1];
        if (width < 1 || width > 4 || at + 2 + width > end) break;
        if (names[information[at]])
            result[names[information[at]]] = information.readUIntBE(at + 2, width);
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

class MeterSession {
    constructor(mp, socket, options = {}) {
        const settings = {...DEFAULTS, ...options};
        this.mp = mp;
        this.timeoutMs = settings.timeoutMs;
        this.warn = settings.warn ?? (() => {});
        this.channel = new FrameChannel(mp, socket, this.warn);
        this.client = mp.HdlcAddress.createOneByteAddress(settings.client);
        this.server = serverAddress(mp, settings.serverLogical, settings.serverPhysical);
        this.cosem = new mp.CosemCodec();
        this.sendSequence = 0;
        this.receiveSequence = 0;
        this.invokeId = 0;
    }

    // A frame from our meter to us; anything else on the line is not ours to answer.
    async receiveFrame() {
        for (;;) {
            const frame = await this.channel.receive(this.timeoutMs);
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
        const answer = await this.receiveFrame();
        this.sendSequence = 0;
        this.receiveSequence = 0;
        switch (answer.getFrameType()) {
            case ControlFrameTypes.UnnumberedAck:
                return readNegotiation(Buffer.alloc(0));
            case ControlFrameTypes.UnnumberedAckWithInformation:
                return readNegotiation(answer.getPdu());
            default:
                throw unexpectedFrame(this.mp, 'SNRM', answer);
        }
    }

    async disconnect() {
        const {HdlcCodec, ControlFrameTypes} = this.mp;
        this.channel.send(HdlcCodec.disconnect(this.server, this.client));
        const answer = await this.receiveFrame();
        const type = answer.getFrameType();
        // DM: the link was already down, which is where DISC leaves it too.
        if (type !== ControlFrameTypes.UnnumberedAck &&
            type !== ControlFrameTypes.DisconnectedMode) {
            throw unexpectedFrame(this.mp, 'DISC', answer);
        }
    }

    // Sends one APDU in an I-frame and returns the answer's information field, its HDLC
    // segments joined: each segment is acknowledged with RR, which polls for the next one.
    async exchange(apdu) {
        const {HdlcCodec, ControlFrameTypes} = this.mp;
        this.channel.send(HdlcCodec.information(
            this.server, this.client, apdu, this.sendSequence, this.receiveSequence));
        this.sendSequence = (this.sendSequence + 1) % 8;
        const segments = [];
        for (;;) {
            const frame = await this.receiveFrame();
            if (frame.getFrameType() !== ControlFrameTypes.Information) {
                throw unexpectedFrame(this.mp, 'I-frame', frame);
            }
            if (frame.getSendSeq() !== this.receiveSequence) {
                throw new Error(
                    `I-frame out of sequence from the meter (N(S) ${frame.getSendSeq()}, ` +
                    `expected ${this.receiveSequence})`);
            }
            this.receiveSequence = (this.receiveSequence + 1) % 8;
            segments.push(frame.getPdu());
            if (!frame.isSegmented()) return Buffer.concat(segments);
            this.channel.send(
                HdlcCodec.receiverReady(this.server, this.client, this.receiveSequence));
        }
    }

    async request(pdu) { return this.cosem.decode(await this.exchange(this.cosem.encode(pdu))); }

    async associate({useLogicalName = true, password = null} = {}) {
        const {DlmsAuthentication, DlmsInterfaceType, DlmsAssociationResult, DlmsSettings} =
            this.mp;
        const authentication = password === null ? {tag: DlmsAuthentication.None} :
                                                   {tag: DlmsAuthentication.Low, password};
        const settings = new DlmsSettings(useLogicalName, DlmsInterfaceType.Hdlc, authentication);
        // Protocol version 0 leaves the ACSE default; responseAllowed false writes the
        // InitiateRequest component in its default form, which meters read as "response allowed".
        const aarq = this.cosem.aarqPdu(
            0, useLogicalName, false, authentication, settings.getConformance(), false, 0, 0xffff);
        const params = (await this.request(aarq)).getParams();
        if (params.result !== DlmsAssociationResult.Accepted) {
            throw new AssociationRejectedError(this.mp, params.result, params.resultSrcDiagnostic);
        }
        return {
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
        let response = await this.request(this.cosem.getRequestPdu(
            GetRequestParameters.newNormalRequest(true, true, invokeId, descriptor)));
        const blockNumber = dataBlockNumber(response);
        if (blockNumber === null) {
            return {data: this.cosem.decodeData(response.getUnparsedData()), blocks: 0};
        }
        const raw = [response.getUnparsedData()];
        let expected = blockNumber;
        while (!response.getLastBlock()) {
            response = await this.request(this.cosem.getRequestPdu(
                GetRequestParameters.newNextRequest(true, true, invokeId, expected)));
            const number = dataBlockNumber(response);
            if (number !== expected + 1) {
                throw new Error(
                    `Data block ${number} received where block ${expected + 1} was due`);
            }
            expected = number;
            raw.push(response.getUnparsedData());
        }
        return {data: this.cosem.decodeData(Buffer.concat(raw)), blocks: raw.length};
    }

    async read({shortName, index}) {
        const pdu = this.cosem.readReqPdu([new this.mp.VariableAccess(shortName, index)]);
        return this.cosem.decodeData((await this.request(pdu)).getUnparsedData());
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
    const type = frame.getFrameType();
    const name = mp.ControlFrameTypes[type] ?? `frame type ${type}`;
    const detail =
        type === mp.ControlFrameTypes.FrameRejected ? ` (${frame.getPdu().toString('hex')})` : '';
    return new Error(`The meter answered the ${request} with ${name}${detail}`);
}

function connectTcp(host, port, timeoutMs) {
    return new Promise((resolve, reject) => {
        const socket = net.connect({host, port});
        const timer = setTimeout(() => {
            socket.destroy();
            reject(new Error(`No TCP connection to ${host}:${port} within ${timeoutMs} ms`));
        }, timeoutMs);
        socket.once('connect', () => {
            clearTimeout(timer);
            socket.removeListener('error', reject);
            resolve(socket);
        });
        socket.once('error', (error) => {
            clearTimeout(timer);
            reject(error);
        });
    });
}

// Names the step in the message of a failure, keeping the original error as the cause.
async function step(name, action) {
    try {
        return await action();
    } catch (error) {
        if (error instanceof AssociationRejectedError) throw error;
        throw new Error(`${name}: ${error.message}`, {cause: error});
    }
}

// The whole reading: a logical-name association for the GETs and a short-name association for
// the read, each on its own HDLC link (SNRM ... DISC). Options: host, port, client,
// serverLogical, serverPhysical, password (null for no authentication), timeoutMs, warn.
async function readMeter(mp, options = {}) {
    const settings = {...DEFAULTS, password: null, ...options};
    const socket = await step(
        'TCP connection', () => connectTcp(settings.host, settings.port, settings.timeoutMs));
    const session = new MeterSession(mp, socket, settings);
    let linkUp = false;
    const reading = {};
    try {
        reading.link = await step('SNRM', () => session.connect());
        linkUp = true;
        reading.association = await step(
            'AARQ', () => session.associate({useLogicalName: true, password: settings.password}));
        reading.clock = (await step('GET clock', () => session.get(OBJECTS.clock))).data;
        reading.energy = (await step('GET energy', () => session.get(OBJECTS.energy))).data;
        reading.energyScalerUnit =
            (await step('GET energy scaler and unit', () => session.get(OBJECTS.energyScalerUnit)))
                .data;
        reading.loadProfile =
            await step('GET load profile', () => session.get(OBJECTS.loadProfile));
        linkUp = false;
        await step('DISC', () => session.disconnect());

        reading.shortNameLink = await step('SNRM', () => session.connect());
        linkUp = true;
        reading.shortNameAssociation = await step(
            'AARQ (short names)',
            () => session.associate({useLogicalName: false, password: settings.password}));
        reading.deviceId =
            await step('ReadRequest device ID', () => session.read(OBJECTS.deviceId));
        linkUp = false;
        await step('DISC', () => session.disconnect());
        return reading;
    } catch (error) {
        // Leave the meter's link free for the next client; the first failure is what counts.
        if (linkUp) await session.disconnect().catch(() => {});
        throw error;
    } finally {
        socket.destroy();
    }
}

module.exports = {
    loadMeterproto,
    readMeter,
    MeterSession,
    AssociationRejectedError,
    OBJECTS,
    DEFAULTS
};
