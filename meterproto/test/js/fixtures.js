'use strict';
// Hex fixtures and the check of a thrown Error's message and code, for every JavaScript test.

const assert = require('node:assert/strict');

const hex = (text) => Buffer.from(text.replace(/\s+/g, ''), 'hex');

// For assert.throws: an Error with exactly this message and code.
const error = (message, code) => (e) => {
    assert.ok(e instanceof Error, `not an Error: ${e}`);
    assert.equal(e.message, message);
    assert.equal(e.code, code);
    return true;
};

module.exports = {hex, error};
