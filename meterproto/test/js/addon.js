'use strict';
// The meterproto add-on under test: METERPROTO_ADDON names the built file; without it, the
// default build directory of the repository. Works in worker threads too.

const path = require('node:path');

const addonFile = path.resolve(
    process.env.METERPROTO_ADDON || path.join(__dirname, '..', '..', '..', 'build', 'meterproto.node'));

module.exports = {addon: require(addonFile), addonFile};
