'use strict';
// No argument can end the process: a C++ exception that escapes a method (here std::bad_alloc,
// from arrays whose claimed length is far beyond what the memory limit lets the add-on reserve)
// reaches the script as a thrown Error. Each call runs in a child process under `ulimit -v`.

const test = require('node:test');
const assert = require('node:assert/strict');
const {spawnSync} = require('node:child_process');
const {addonFile} = require('./addon.js');

const CALLS = [
    'new addon.CosemCodec().readReqPdu(new Array(2 ** 32 - 1))',
    'new addon.CosemAttributeDescriptor(1, new Array(2 ** 32 - 1), 2)',
];

// Enough address space for Node.js to start, far too little for 2^32 elements.
const MEMORY_LIMIT_KIB = 3000000;

const skip = process.platform === 'win32' ? 'ulimit is a POSIX shell command'
    : /asan/.test(process.env.LD_PRELOAD || '') ? 'AddressSanitizer needs more address space'
    : false;

test('calls that exhaust memory throw an Error instead of aborting', {skip}, () => {
    const script = `
        const addon = require(${JSON.stringify(addonFile)});
        const outcomes = [];
        for (const call of ${JSON.stringify(CALLS)}) {
            try {
                eval(call);
                outcomes.push({call, threw: false});
            } catch (error) {
                outcomes.push({call, threw: error instanceof Error, code: error.code,
                               message: error.message});
            }
        }
        console.log(JSON.stringify(outcomes));`;
    const child = spawnSync('sh', ['-c', `ulimit -v ${MEMORY_LIMIT_KIB} && exec "$0" -e "$1"`,
                                   process.execPath, script], {encoding: 'utf8'});
    assert.equal(child.signal, null, `child ended by ${child.signal}: ${child.stderr}`);
    assert.equal(child.status, 0, child.stderr);
    for (const outcome of JSON.parse(child.stdout)) {
        assert.ok(outcome.threw, `${outcome.call} did not throw`);
        assert.equal(typeof outcome.code, 'string', outcome.call);
    }
});
