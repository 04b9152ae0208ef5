// uxa-setup --self-test on a simulated PC: a picture of every step and a record of every message.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { buildDir, makeIso } = require('./support');

const PICTURES = ['welcome', 'pc', 'stuff', 'stuff-refreshed', 'browser', 'space', 'account', 'install', 'work', 'done',
  'after-straight-back', 'try-again', 'after-installed', 'starts-first'];

function pngSize(file) {
  const bytes = fs.readFileSync(file);
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG', file + ' is a PNG');
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

test('the self-test writes a picture of every step and messages.jsonl', { skip: buildDir() ? false : 'uxa-setup is not built', timeout: 400000 }, () => {
  const build = buildDir();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'uxa-self-test-'));
  try {
    const pc = path.join(dir, 'pc');
    const out = path.join(dir, 'pictures');
    execFileSync(path.join(build, 'uxa-sim'), ['new', pc, '--preset', 'roomy-laptop'], { stdio: 'ignore' });
    const env = Object.assign({}, process.env);
    delete env.DISPLAY;
    execFileSync(path.join(build, 'uxa-sim'), ['run', pc, '--', path.join(build, 'uxa-setup'), '--self-test', out, '--image', makeIso(dir)],
      { env: env, stdio: 'ignore', timeout: 380000 });

    for (const name of PICTURES) {
      const file = path.join(out, name + '.png');
      assert.ok(fs.existsSync(file), name + '.png is missing');
      assert.deepEqual(pngSize(file), [920, 640], name);
    }
    const messages = fs.readFileSync(path.join(out, 'messages.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
    const types = new Set(messages.map((m) => m.type));
    for (const type of ['hello', 'survey', 'personal', 'plan', 'download', 'worker', 'worker_exit', 'refreshed']) {
      assert.ok(types.has(type), 'messages.jsonl has a ' + type + ' message');
    }
    assert.ok(messages.some((m) => m.type === 'hello' && m.dry_run === true), 'a practice run');
    // The password typed into the page never travels back in a message.
    assert.ok(!fs.readFileSync(path.join(out, 'messages.jsonl'), 'utf8').includes('lanterns'));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
