// A real install (not a practice run) started from the page on a simulated PC,
// stopped by a crash point right after the installer's last chunk is written:
// the disks hold Uxa's partitions, Shared and the image; --undo gives them back.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { open, startProgram, readPc, writePc, until, installFromThePage, installToDone, buildDir, programPages } = require('./support');

const real = programPages();
const skip = real.skip;
const CHUNK = 4 * 1024 * 1024;

// The disks as Windows shows them: a partition's number is its place until written down.
function disks(pc) {
  return readPc(pc).disks.map((d) => ({ ...d, partitions: d.partitions.map((p, i) => ({ number: i + 1, ...p })) }));
}

describe('an install from the page', { skip }, () => {
  test('goes through room, restore, partitions and image; --undo gives the disks back', async () => {
    const program = await startProgram({ preset: 'roomy-laptop', image: true });
    const page = await open(real.browser, program.url);
    try {
      const iso = path.join(program.dir, 'uxa-test.iso');
      const size = fs.statSync(iso).size;
      const pcBefore = readPc(program.pc);
      const disksBefore = disks(program.pc);
      pcBefore.faults.image_crash_after = Math.ceil(size / CHUNK);
      writePc(program.pc, pcBefore);

      await installFromThePage(page);

      // The worker dies right after the last chunk: the raw bytes are all there.
      const rawDir = path.join(program.pc, 'raw');
      const written = () => fs.existsSync(rawDir) && fs.readdirSync(rawDir).some((f) => fs.statSync(path.join(rawDir, f)).size >= size);
      assert.ok(await until(written, 120000), 'the setup partition was never written');
      await new Promise((r) => setTimeout(r, 1000));

      const pc = readPc(program.pc);
      const parts = pc.disks[0].partitions;
      const windows = parts.find((p) => p.letter === 'C');
      const journal = JSON.parse(fs.readFileSync(path.join(program.pc, 'drives/C/Users/Ana/AppData/Local/Uxa/Setup/journal.json'), 'utf8'));
      assert.equal(journal.created.length, 3);
      assert.equal(journal.shared_letter, 'S');
      const [uxa, setup, shared] = journal.created.map((g) => parts.find((p) => p.guid === g));
      // Windows is smaller by exactly what the three partitions take: they fill the space
      // from its new end to the last MiB before the recovery partition.
      const MiB = 1024 * 1024;
      assert.equal(journal.windows_original_size, disksBefore[0].partitions[2].size);
      assert.equal(uxa.offset, windows.offset + windows.size);
      assert.equal(shared.offset + shared.size, Math.floor(disksBefore[0].partitions[3].offset / MiB) * MiB);
      assert.equal(uxa.type, '{0fc63daf-8483-4772-8e79-3d69d8477de4}');
      assert.equal(setup.offset, uxa.offset + uxa.size);
      assert.equal(setup.type, '{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}');
      assert.equal(shared.type, '{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}');
      assert.equal(shared.file_system, 'NTFS');
      assert.equal(shared.letter, 'S');
      assert.ok(fs.statSync(path.join(program.pc, 'drives/S/.uxa-setup')).isDirectory());
      assert.equal(pc.file_attributes['S:\\.uxa-setup'].attributes, 0x16);
      // cmp -n SIZE
      const raw = path.join(rawDir, setup.guid.slice(1, -1) + '.img');
      execFileSync('cmp', ['-n', String(size), iso, raw]);

      // --undo gives the disks back exactly.
      pc.faults.image_crash_after = null;
      writePc(program.pc, pc);
      execFileSync(path.join(buildDir(), 'uxa-sim'),
        ['run', program.pc, '--', path.join(buildDir(), 'uxa-setup'), '--undo', 'C:\\Users\\Ana\\AppData\\Local\\Uxa\\Setup']);
      assert.deepEqual(disks(program.pc), disksBefore);
      assert.ok(!fs.existsSync(path.join(program.pc, 'drives/S')));
      assert.deepEqual(fs.readdirSync(rawDir), []);
    } finally {
      await page.context().close();
      await program.stop();
    }
  });

  // The undo of this run moves folders back through the window that launched it, as on Windows; the
  // undo itself is covered by the integration tests.
  test('runs every step to "Ready to restart" and leaves the installer its answers on Shared', async () => {
    const program = await startProgram({ preset: 'roomy-laptop', image: true });
    const page = await open(real.browser, program.url);
    try {
      await installToDone(page);

      // What the installer reads after the restart is on Shared.
      const setupDir = path.join(program.pc, 'drives/S/.uxa-setup');
      const order = JSON.parse(fs.readFileSync(path.join(setupDir, 'setup.json'), 'utf8'));
      assert.equal(typeof order, 'object');
      assert.ok(fs.readFileSync(path.join(setupDir, 'autoinstall.yaml'), 'utf8').length > 0);
      const journal = JSON.parse(fs.readFileSync(path.join(program.pc, 'drives/C/Users/Ana/AppData/Local/Uxa/Setup/journal.json'), 'utf8'));
      assert.equal(journal.created.length, 3);
      assert.ok(journal.way, 'the next start was armed');
      assert.equal(journal.esp_letter, null);
      // The person's folders moved to Shared with their files.
      assert.ok(journal.moved.length > 0);
      for (const m of journal.moved) assert.ok(fs.existsSync(path.join(program.pc, 'drives/S', m.to.slice(3))), m.to);
    } finally {
      await page.context().close();
      await program.stop();
    }
  });
});
