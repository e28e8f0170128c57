'use strict';
// plantbridge: an OPC DA client for Node.js. Loads the native add-on from PLANTBRIDGE_ADDON when
// that is set, otherwise from the repository's build directory.

const path = require('node:path');

// Resolved against the working directory, so that a relative PLANTBRIDGE_ADDON names a file.
const addonPath = path.resolve(
  process.env.PLANTBRIDGE_ADDON || path.join(__dirname, '..', 'build', 'plantbridge.node'));

module.exports = require(addonPath);
