// "Undo everything" on the done page of a real install: the window relays the
// folders' move back, and the PC is as it was before the install but for what
// an undo never puts back.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { open, startProgram, readPc, installToDone, programPages } = require('./support');

const real = programPages();
const skip = real.skip;

// Every file on the PC's drives with its bytes' size, but for Setup's own record of its runs.
function files(pc) {
  const root = path.join(pc, 'drives');
  const out = {};
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else out[path.relative(root, p)] = fs.statSync(p).size;
    }
  };
  walk(root);
  for (const name of Object.keys(out)) if (/^C\/(Users\/[^/]+\/AppData\/Local|ProgramData)\/Uxa\//.test(name)) delete out[name];
  return out;
}

// The PC as the undo must leave it: what Windows numbered on the way is not a change, and
// a new restore point, System Restore switched off and Setup's own trusted folder are never put back.
function comparable(pc) {
  const p = readPc(pc);
  for (const d of p.disks) for (const part of d.partitions) delete part.number;
  delete p.changes;
  delete p.protected_folders;
  delete p.restore;
  return p;
}

test('Undo everything after "Ready to restart" gives the PC back, folders and their files included', { skip }, async () => {
  const program = await startProgram({ preset: 'roomy-laptop', image: true });
  const page = await open(real.browser, program.url);
  try {
    const pcBefore = comparable(program.pc);
    const filesBefore = files(program.pc);
    await installToDone(page);
    const journal = JSON.parse(fs.readFileSync(path.join(program.pc, 'drives/C/Users/Ana/AppData/Local/Uxa/Setup/journal.json'), 'utf8'));
    assert.ok(journal.moved.length > 0, 'the install moved no folder');
    assert.notDeepEqual(files(program.pc), filesBefore);

    await page.click('#done-undo');
    await page.waitForFunction(() => state.page === 'stopped', null, { timeout: 120000 });
    assert.equal(await page.textContent('#stopped-title'), 'Everything is back as it was');
    assert.deepEqual(comparable(program.pc), pcBefore);
    assert.deepEqual(files(program.pc), filesBefore);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.context().close();
    await program.stop();
  }
});
