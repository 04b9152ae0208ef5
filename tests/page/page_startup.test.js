// After a real install from the page and a played restart (Uxa's installer runs once, then
// Windows comes back), the program opens on the after page, and its start-up tiles change
// what the PC starts: Uxa's menu through the door behind Windows' entry, then Windows again,
// with the boot store put back exactly. Also on a PC that starts Windows whatever it is told,
// where Try again hands Windows' entry over to Setup's loader first.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { open, makePc, startProgram, readPc, writePc, sim, installToDone, programPages } = require('./support');

const real = programPages();
const skip = real.skip;
const ESP_TYPE = '{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}';
const JOURNAL = 'drives/C/Users/Ana/AppData/Local/Uxa/Setup/journal.json';

// The system disk's EFI partition, and the files on it as paths below its root.
function espRoot(pc) {
  const part = readPc(pc).disks.find((d) => d.system).partitions.find((p) => p.type === ESP_TYPE);
  return path.join(pc, 'volumes', part.guid.replace(/[{}]/g, '').toLowerCase());
}
function espFiles(pc) {
  const root = espRoot(pc);
  const out = [];
  const walk = (dir, rel) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      if (e.isDirectory()) walk(path.join(dir, e.name), rel + e.name + '/');
      else out.push(rel + e.name);
    }
  };
  walk(root, '');
  return out.sort();
}
// What decides the next start: Windows' boot store and the firmware's variables.
const startState = (pc) => {
  const { bcd, firmware } = readPc(pc);
  return { bcd, firmware };
};
const journalOf = (pc) => JSON.parse(fs.readFileSync(path.join(pc, JOURNAL), 'utf8'));
const tileOn = (page) => page.locator('.stile[aria-checked="true"]').getAttribute('data-first');

// Picks a tile, applies it, and waits for the run's answer on the page.
async function choose(page, first) {
  await page.click('[data-first="' + first + '"]');
  assert.equal(await page.textContent('#after-go'), 'Apply');
  await page.click('#after-go');
  await page.waitForFunction(() => !state.firstBusy && state.firstNote !== '', null, { timeout: 30000 });
  const note = await page.textContent('#after-note');
  assert.ok(!(await page.locator('#after-note.error').count()), 'the choice failed: ' + note);
  return note;
}

// The program on one PC across its restarts: `open` ends the run before and starts it again.
function runs(made) {
  const r = {
    program: null,
    page: null,
    async open(options) {
      await r.close();
      r.program = await startProgram(Object.assign({ on: made }, options));
      r.page = await open(real.browser, r.program.url);
      return r.page;
    },
    async close() {
      if (r.page) await r.page.context().close();
      if (r.program) await r.program.end();
      r.page = r.program = null;
    },
  };
  return r;
}
const afterPage = (page) =>
  page.waitForFunction(() => typeof state !== 'undefined' && state.page === 'after', null, { timeout: 20000 });
const restart = (made, ...args) => sim('restart', made.pc, ...args).trim();

describe('the start-up choice after a real install', { skip }, () => {
  test('"uxa" puts the door behind Windows\' entry, "windows" restores the store exactly', async () => {
    const made = makePc('roomy-laptop');
    const run = runs(made);
    try {
      await installToDone(await run.open({ image: true }));
      await run.close();

      // The armed start runs the installer once; the next start comes back to Windows.
      assert.equal(restart(made, '--installer', 'finishes'), "Uxa's installer ran and installed Uxa.");
      assert.equal(restart(made), 'Windows started.');
      assert.ok(!fs.existsSync(path.join(made.pc, 'drives/S/.uxa-setup/autoinstall.yaml')), 'the installer took its answers');

      let page = await run.open();
      await afterPage(page);
      assert.equal(await page.textContent('#after-title'), 'Uxa is installed');
      assert.equal(await page.textContent('#after-go'), 'Close');
      assert.equal(await page.locator('.stile[aria-checked="true"]').count(), 0, 'nothing chosen yet');
      const before = startState(made.pc);
      const espBefore = espFiles(made.pc);
      assert.equal(before.bcd.entries['{bootmgr}'].path, '\\EFI\\Microsoft\\Boot\\bootmgfw.efi');

      // "uxa": Windows' own entry leads to the door, and Windows keeps an entry of its own.
      assert.equal(await choose(page, 'uxa'), "Done. From the next start, Uxa's menu comes first.");
      assert.equal(await tileOn(page), 'uxa');
      assert.match(await page.textContent('#after-line'), /^Restart, and Uxa's menu comes first\. /);
      assert.equal(await page.textContent('#after-go'), 'Close');
      const chosen = startState(made.pc);
      const journal = journalOf(made.pc);
      assert.equal(chosen.bcd.entries['{bootmgr}'].path, '\\EFI\\uxa-start\\shimx64.efi');
      const windows = Object.entries(chosen.bcd.entries).filter(([id]) => !(id in before.bcd.entries));
      assert.equal(windows.length, 1, 'one new entry');
      const [windowsId, windowsEntry] = windows[0];
      assert.deepEqual([windowsEntry.description, windowsEntry.path], ['Windows', '\\EFI\\Microsoft\\Boot\\bootmgfw.efi']);
      assert.ok(chosen.bcd.displayorder.some((id) => id.toLowerCase() === windowsId.toLowerCase()), 'Windows is in the menu');
      assert.deepEqual(chosen.firmware, before.firmware, 'the firmware\'s own entries stay');
      assert.equal(journal.startup_first, 'uxa');
      assert.equal(journal.windows_entry.toLowerCase(), windowsId.toLowerCase());
      assert.equal(journal.bootmgr_path, '\\EFI\\Microsoft\\Boot\\bootmgfw.efi');
      assert.equal(journal.door, true);
      // The door starts Uxa's own loaders.
      for (const loader of ['shimx64.efi', 'grubx64.efi']) {
        const bytes = (folder) => fs.readFileSync(path.join(espRoot(made.pc), 'EFI', folder, loader));
        assert.deepEqual(bytes('uxa-start'), bytes('ubuntu'), loader);
      }
      assert.equal(restart(made), 'Uxa started.');

      // Reopened, the page shows the choice the PC holds.
      page = await run.open();
      await afterPage(page);
      assert.equal(await tileOn(page), 'uxa');

      // "windows": everything the choice changed is put back.
      assert.equal(await choose(page, 'windows'), 'Done. From the next start, Windows comes first.');
      assert.equal(await tileOn(page), 'windows');
      assert.match(await page.textContent('#after-line'), /^Windows starts first on this PC: /);
      assert.deepEqual(startState(made.pc), before);
      assert.deepEqual(espFiles(made.pc), espBefore);
      const back = journalOf(made.pc);
      assert.deepEqual([back.startup_first, Boolean(back.door), back.windows_entry, back.bootmgr_path], ['windows', false, null, null]);
      assert.equal(restart(made), 'Windows started.');
      assert.deepEqual(page.errors, []);
    } finally {
      await run.close();
      fs.rmSync(made.dir, { recursive: true, force: true });
    }
  });

  test('a PC that starts Windows whatever it is told: Try again hands over, the tiles take Windows\' entry back and forth', async () => {
    const made = makePc('roomy-laptop');
    const pc = readPc(made.pc);
    pc.firmware.starts = 'windows';
    writePc(made.pc, pc);
    const run = runs(made);
    try {
      await installToDone(await run.open({ image: true }));
      assert.equal(restart(made, '--installer', 'finishes'), 'Windows started.');

      // Straight back: Try again puts the installer behind Windows' own entry.
      let page = await run.open({ image: true });
      await afterPage(page);
      assert.equal(await page.textContent('#after-title'), 'Your PC came straight back');
      await page.waitForFunction(() => document.getElementById('after-go').textContent === 'Try again', null, { timeout: 30000 });
      await page.click('#after-go');
      await page.waitForFunction(() => ['done', 'stopped'].includes(state.page), null, { timeout: 60000 });
      assert.equal(await page.textContent('#done-title'), 'Ready to try again');
      await run.close();
      assert.equal(restart(made, '--installer', 'finishes'), "Uxa's installer ran and installed Uxa.");
      // Windows' entry still leads to Setup's loader, which now starts Uxa's menu.
      assert.equal(restart(made), 'Uxa started.');

      page = await run.open();
      await afterPage(page);
      assert.equal(await page.textContent('#after-title'), 'Uxa is installed');
      assert.equal(await tileOn(page), 'uxa');
      const handedOver = startState(made.pc);
      assert.equal(handedOver.bcd.entries['{bootmgr}'].path, '\\EFI\\uxa\\shimx64.efi');

      // "windows": Windows' entry is Windows' again, and the copy made for the handover goes.
      assert.equal(await choose(page, 'windows'), 'Done. From the next start, Windows comes first.');
      const windowsFirst = startState(made.pc);
      const espWindowsFirst = espFiles(made.pc);
      const { bcd } = windowsFirst;
      assert.equal(bcd.entries['{bootmgr}'].path, '\\EFI\\Microsoft\\Boot\\bootmgfw.efi');
      assert.deepEqual(Object.values(bcd.entries).filter((e) => e.description === 'Windows'), []);
      assert.deepEqual(Object.keys(bcd.entries).sort(), Object.keys(handedOver.bcd.entries).filter((id) => id === '{bootmgr}' ||
        handedOver.bcd.entries[id].description !== 'Windows').sort());
      assert.deepEqual(windowsFirst.firmware, handedOver.firmware);
      assert.equal(journalOf(made.pc).windows_entry, null);
      assert.equal(restart(made), 'Windows started.');

      // "uxa" through the door, then "windows" gives back exactly the store of the first "windows".
      assert.equal(await choose(page, 'uxa'), "Done. From the next start, Uxa's menu comes first.");
      assert.equal(startState(made.pc).bcd.entries['{bootmgr}'].path, '\\EFI\\uxa-start\\shimx64.efi');
      assert.equal(restart(made), 'Uxa started.');
      assert.equal(await choose(page, 'windows'), 'Done. From the next start, Windows comes first.');
      assert.deepEqual(startState(made.pc), windowsFirst);
      assert.deepEqual(espFiles(made.pc), espWindowsFirst);
      assert.deepEqual(page.errors, []);
    } finally {
      await run.close();
      fs.rmSync(made.dir, { recursive: true, force: true });
    }
  });
});
