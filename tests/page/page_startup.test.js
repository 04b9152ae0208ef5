// After a real install from the page and a played restart (Uxa's installer runs once, then
// Windows comes back), the program opens on the after page, and its start-up tiles change
// what the PC starts: Uxa's menu through the door behind Windows' entry, then Windows again,
// with the boot store put back exactly.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch, open, buildDir, makePc, startProgram, readPc, sim, installToDone } = require('./support');

const skip = buildDir() ? false : 'uxa-setup is not built (set UXA_BUILD to its build folder)';
const ESP_TYPE = '{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}';
const JOURNAL = 'drives/C/Users/Ana/AppData/Local/Uxa/Setup/journal.json';
let browser;

before(async () => {
  if (!skip) browser = await launch();
});
after(async () => {
  if (browser) await browser.close();
});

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

describe('the start-up choice after a real install', { skip }, () => {
  test('"uxa" puts the door behind Windows\' entry, "windows" restores the store exactly', async () => {
    const made = makePc('roomy-laptop');
    let program = await startProgram({ on: made, image: true });
    let page = await open(browser, program.url);
    try {
      await installToDone(page);
      await page.context().close();
      await program.end();

      // The armed start runs the installer once; the next start comes back to Windows.
      assert.equal(sim('restart', made.pc, '--installer', 'finishes').trim(), "Uxa's installer ran and installed Uxa.");
      assert.equal(sim('restart', made.pc).trim(), 'Windows started.');
      assert.ok(!fs.existsSync(path.join(made.pc, 'drives/S/.uxa-setup/autoinstall.yaml')), 'the installer took its answers');

      program = await startProgram({ on: made });
      page = await open(browser, program.url);
      await page.waitForFunction(() => typeof state !== 'undefined' && state.page === 'after', null, { timeout: 20000 });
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
      assert.equal(sim('restart', made.pc).trim(), 'Uxa started.');

      // Reopened, the page shows the choice the PC holds.
      await page.context().close();
      await program.end();
      program = await startProgram({ on: made });
      page = await open(browser, program.url);
      await page.waitForFunction(() => typeof state !== 'undefined' && state.page === 'after', null, { timeout: 20000 });
      assert.equal(await tileOn(page), 'uxa');

      // "windows": everything the choice changed is put back.
      assert.equal(await choose(page, 'windows'), 'Done. From the next start, Windows comes first.');
      assert.equal(await tileOn(page), 'windows');
      assert.match(await page.textContent('#after-line'), /^Windows starts first on this PC: /);
      assert.deepEqual(startState(made.pc), before);
      assert.deepEqual(espFiles(made.pc), espBefore);
      const back = journalOf(made.pc);
      assert.deepEqual([back.startup_first, Boolean(back.door), back.windows_entry, back.bootmgr_path], ['windows', false, null, null]);
      assert.equal(sim('restart', made.pc).trim(), 'Windows started.');
      assert.deepEqual(page.errors, []);
    } finally {
      await page.context().close();
      program.stop();
      fs.rmSync(made.dir, { recursive: true, force: true });
    }
  });
});
