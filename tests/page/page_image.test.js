// Where the install takes the image from, driven from the page on a simulated PC. Once the
// image step has written and read back the setup partition, the person's copy may move with
// Downloads or be deleted: the install still reaches "Ready to restart", and the start-up
// files on the EFI partition are the image's.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { open, makePc, makeIso, startProgram, installToDone, programPages } = require('./support');

const real = programPages();
const STATE = 'drives/C/Users/Ana/AppData/Local/Uxa/Setup';
const LOADERS = [['BOOTX64.EFI', 'shimx64.efi'], ['GRUBX64.EFI', 'grubx64.efi'], ['MMX64.EFI', 'mmx64.efi']];

// The image's loaders, as xorriso reads them out of it.
function loadersOf(iso, dir) {
  const out = path.join(dir, 'loaders');
  execFileSync('xorriso', ['-osirrox', 'on', '-indev', iso, '-extract', '/EFI/BOOT', out], { stdio: 'ignore' });
  return LOADERS.map(([name]) => fs.readFileSync(path.join(out, name)));
}

// The start-up files Setup wrote on the PC's EFI partition.
function espLoaders(pc) {
  const volumes = path.join(pc, 'volumes');
  const esp = fs.readdirSync(volumes).map((v) => path.join(volumes, v, 'EFI', 'uxa')).find((d) => fs.existsSync(d));
  assert.ok(esp, 'no EFI\\uxa on any volume');
  return LOADERS.map(([, name]) => fs.readFileSync(path.join(esp, name)));
}

const events = (pc) => {
  const file = path.join(pc, STATE, 'worker.jsonl');
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : [];
};
const isStep = (id, state) => (e) => e.type === 'step' && e.id === id && e.state === state;

describe('the image an install takes', { skip: real.skip }, () => {
  test('saved in Downloads, with every folder moved to Shared, the install reaches "Ready to restart"', async () => {
    const made = makePc('roomy-laptop');
    const downloads = path.join(made.pc, 'drives/C/Users/Ana/Downloads');
    fs.mkdirSync(downloads, { recursive: true });
    const iso = makeIso(downloads);
    const expected = loadersOf(iso, made.dir);
    const program = await startProgram({ on: made, args: ['--image', 'C:\\Users\\Ana\\Downloads\\uxa-test.iso'] });
    const page = await open(real.browser, program.url);
    try {
      await page.waitForFunction(() => typeof state !== 'undefined' && state.folders && state.folders.length > 0, null,
        { timeout: 20000 });
      // Every folder that can move goes to Shared, as the page offers by default.
      const modes = await page.evaluate(() => state.folders.map((f) => [f.id, f.shareable, state.modes[f.id] || defaultMode(f)]));
      assert.ok(modes.some(([id]) => id === 'downloads'), 'Downloads is one of the folders');
      for (const [id, shareable, mode] of modes) assert.ok(!shareable || mode === 'share', id + ' stays: ' + mode);
      await installToDone(page);

      const journal = JSON.parse(fs.readFileSync(path.join(made.pc, STATE, 'journal.json'), 'utf8'));
      assert.ok(journal.moved.some((m) => m.id === 'downloads'), 'Downloads moved');
      assert.ok(!fs.existsSync(iso), 'the image moved with Downloads');
      assert.deepEqual(espLoaders(made.pc), expected);
    } finally {
      await page.context().close();
      await program.stop();
      fs.rmSync(made.dir, { recursive: true, force: true });
    }
  });

  test('deleted right after the image step, the install reaches "Ready to restart"', async () => {
    const program = await startProgram({ preset: 'roomy-laptop', image: true });
    const page = await open(real.browser, program.url);
    try {
      const iso = path.join(program.dir, 'uxa-test.iso');
      const expected = loadersOf(iso, program.dir);
      // The person deletes the image as soon as the image step is done; how far the run was then.
      let seenAtDeletion = null;
      const deleted = (async () => {
        for (const end = Date.now() + 180000; Date.now() < end; await new Promise((r) => setTimeout(r, 5))) {
          const now = events(program.pc);
          if (!now.some(isStep('image', 'done'))) continue;
          fs.rmSync(iso);
          seenAtDeletion = now.length;
          return true;
        }
        return false;
      })();
      await installToDone(page);
      assert.ok(await deleted, 'the image step never finished');
      const all = events(program.pc);
      assert.ok(all.findIndex(isStep('startup', 'running')) >= seenAtDeletion, 'deleted before the start-up step began');
      assert.ok(!fs.existsSync(iso));
      assert.deepEqual(espLoaders(program.pc), expected);
    } finally {
      await page.context().close();
      await program.stop();
    }
  });
});
