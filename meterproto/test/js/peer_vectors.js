'use strict';
// The real DLMS frames, APDUs and values of the peer vectors: PEER_VECTORS_FILE names the file;
// without it, the shared copy next to the repository. `vectors` is null where the file is absent,
// and `needVectors` then skips the tests that take it as their options.

const fs = require('node:fs');
const path = require('node:path');

const vectorsFile = process.env.PEER_VECTORS_FILE ??
    path.join(__dirname, '..', '..', '..', '..', 'shared', 'peer-vectors', 'dlms-vectors.json');
const vectors =
    fs.existsSync(vectorsFile) ? JSON.parse(fs.readFileSync(vectorsFile, 'utf8')) : null;
const needVectors = vectors ? {} : {skip: `peer vectors not found at ${vectorsFile}`};

module.exports = {vectorsFile, vectors, needVectors};
