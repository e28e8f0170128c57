'use strict';
// Helpers of the request-side tests (requests, AARQ, settings, bit strings): hex fixtures and the
// checks of a thrown Error's message and code.

const assert = require('node:assert/strict');

const {hex, error} = require('./fixtures.js');

// A hex fixture as encoded bytes compare: no spaces, upper case.
const clean = (text) => text.replace(/\s+/g, '').toUpperCase();

// For the conversion messages, whose wording after the value kind is the binding's own.
const startsWith = (prefix, code) => (e) => {
    assert.ok(e instanceof Error, `not an Error: ${e}`);
    assert.ok(e.message.startsWith(prefix), e.message);
    assert.equal(e.code, code);
    return true;
};

module.exports = {hex, clean, error, startsWith};
