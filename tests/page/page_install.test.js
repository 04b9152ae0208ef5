// A real install (not a practice run) started from the page on a simulated PC,
// stopped by a crash point right after the installer's last chunk is written:
// the disks hold Uxa's partitions, Shared and the image; --undo gives them back.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { open, startProgram, makePc, readPc, writePc, onPc, until, installFromThePage, installToDone, buildDir, programPages } = require('./support');

const real = programPages();
const PASSWORD = 'segredo-da-Ana-9';
const KEYS = ['maracuja-42-doce', 'sol-e-mar-77'];

// What the installer's YAML reader (python3-yaml) makes of a file.
function readYaml(file) {
  const py = 'import json,sys,yaml; print(json.dumps(yaml.safe_load(open(sys.argv[1], encoding="utf-8"))))';
  return JSON.parse(execFileSync('python3', ['-c', py, file], { encoding: 'utf8' }));
}

// Where a secret stands, as UTF-8 or UTF-16: in the PC's files (the Wi-Fi keys may lie in the Wi-Fi
// files on Shared and in the PC's own record), the page's messages, and the command lines the PC
// started, with every -EncodedCommand text decoded.
function leaks(pc, messages, commands) {
  const secrets = [PASSWORD, ...KEYS];
  const forms = (s) => [Buffer.from(s, 'utf8'), Buffer.from(s, 'utf16le')];
  const found = [];
  const search = (where, bytes, allowed) => {
    for (const s of secrets) {
      if (allowed.includes(s)) continue;
      if (forms(s).some((f) => bytes.includes(f))) found.push(s + ' in ' + where);
    }
  };
  // Shared's files lie in its volume's folder; its letter is a link there.
  const wifiDir = fs.realpathSync(path.join(pc, 'drives/S/.uxa-setup/wifi'));
  const searched = new Set();
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const file = path.join(dir, e.name);
      if (e.isDirectory()) walk(file);
      else if (e.isFile()) {
        const wifi = fs.realpathSync(path.dirname(file)) === wifiDir;
        searched.add(e.name);
        search(path.relative(pc, file), fs.readFileSync(file), wifi || file === path.join(pc, 'pc.json') ? KEYS : []);
      }
    }
  };
  walk(pc);
  for (const name of ['setup.json', 'autoinstall.yaml', '1.xml', 'journal.json', 'worker.jsonl', 'pc.command-lines.jsonl']) {
    if (!searched.has(name)) found.push(name + ' was not searched');
  }
  messages.forEach((m, i) => search('message ' + i, Buffer.from(m, 'utf8'), []));
  commands.forEach((c, i) => {
    search('command line ' + i, Buffer.from(c.line, 'utf8'), []);
    for (const word of c.line.split(/[\s"]+/)) {
      if (/^[A-Za-z0-9+/]{16,}={0,2}$/.test(word)) search('command line ' + i + ' (decoded)', Buffer.from(word, 'base64'), []);
    }
  });
  return found;
}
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
  test('runs every step to "Ready to restart" and leaves the installer answers it accepts, and no secret elsewhere', async () => {
    // A PC in the United Arab Emirates' English, India's time and a Russian keyboard: three answers
    // the installer would refuse as Windows and ICU give them.
    const made = makePc('roomy-laptop');
    const pcJson = readPc(made.pc);
    Object.assign(pcJson.region, { locale: 'en-AE', keyboard: '00000419', timezone: 'India Standard Time' });
    for (const i of pcJson.wlan.interfaces) i.profiles = i.profiles.map((x) => x.split('Casa Lima').join('Casa &amp; Lima'));
    // One of Windows' own wallpapers: one in Pictures would have moved to Shared before the settings step.
    const wallpaper = 'C:\\Windows\\Web\\Wallpaper\\Windows\\img19.png';
    fs.mkdirSync(path.dirname(onPc(made.pc, wallpaper)), { recursive: true });
    fs.copyFileSync(onPc(made.pc, pcJson.desktop.wallpaper), onPc(made.pc, wallpaper));
    pcJson.desktop.wallpaper = wallpaper;
    writePc(made.pc, pcJson);
    const program = await startProgram({ on: made, image: true });
    // The messages as the backend sent them, before the page reads them.
    const context = await real.browser.newContext({ viewport: { width: 920, height: 640 } });
    await context.addInitScript(() => {
      const Source = window.EventSource;
      window.rawMessages = [];
      window.EventSource = class extends Source {
        constructor(...args) {
          super(...args);
          this.addEventListener('message', (e) => window.rawMessages.push(e.data));
        }
      };
    });
    const page = await context.newPage();
    await page.goto(program.url);
    try {
      await installToDone(page, { password: PASSWORD });
      const chose = await page.evaluate(() => Object.assign(installArgs(), { personal: state.personal }));
      assert.deepEqual(chose.personal.wifi, ['Casa & Lima', 'Praia'], 'the names as the XML reads');
      assert.equal(chose.wifi, true);
      assert.equal(chose.look, true);

      const setupDir = path.join(program.pc, 'drives/S/.uxa-setup');
      const answers = readYaml(path.join(setupDir, 'autoinstall.yaml')).autoinstall;
      assert.equal(answers.timezone, 'Asia/Kolkata');
      assert.equal(answers.locale, 'en_US.UTF-8');
      assert.deepEqual(answers.keyboard, { layout: 'us,ru', toggle: 'alt_shift_toggle', variant: ',' });
      assert.deepEqual({ ...answers.identity, password: undefined },
        { hostname: chose.hostname, password: undefined, realname: chose.realname, username: chose.username });
      assert.match(answers.identity.password, /^\$6\$rounds=656000\$[./0-9A-Za-z]{16}\$[./0-9A-Za-z]{86}$/);

      const record = JSON.parse(fs.readFileSync(path.join(setupDir, 'setup.json'), 'utf8'));
      assert.deepEqual(record.region, {
        locale: 'en_US.UTF-8', keyboard: { layout: 'ru', variant: '' }, timezone: 'Asia/Kolkata',
        windows_locale: 'en-AE', windows_keyboard: '00000419', windows_timezone: 'India Standard Time',
      });
      assert.deepEqual(record.region, chose.personal.region, 'the region the page was shown');
      assert.deepEqual([record.account.realname, record.account.username, record.account.hostname],
        [chose.realname, chose.username, chose.hostname]);
      // The look the page offered, with the wallpaper's copy beside the record.
      assert.equal(record.look.dark, chose.personal.look.dark);
      assert.equal(record.look.accent, chose.personal.look.accent);
      assert.equal(chose.personal.look.wallpaper, wallpaper);
      assert.equal(record.look.wallpaper, '.uxa-setup/look/wallpaper.png');
      assert.deepEqual(fs.readFileSync(path.join(program.pc, 'drives/S', record.look.wallpaper)), fs.readFileSync(onPc(program.pc, wallpaper)));
      // The Wi-Fi networks the page listed, with their keys, and nothing else in the folder.
      assert.equal(record.wifi, '.uxa-setup/wifi');
      assert.deepEqual(fs.readdirSync(path.join(setupDir, 'wifi')).sort(), ['1.xml', '2.xml']);
      assert.ok(fs.readFileSync(path.join(setupDir, 'wifi/1.xml'), 'utf8').includes(KEYS[0]));
      assert.deepEqual(record.folders.map((x) => x.id).sort(), chose.folders.map((x) => x.id).sort());
      assert.equal(record.complete, true);

      const journal = JSON.parse(fs.readFileSync(path.join(program.pc, 'drives/C/Users/Ana/AppData/Local/Uxa/Setup/journal.json'), 'utf8'));
      assert.equal(journal.created.length, 3);
      assert.ok(journal.way, 'the next start was armed');
      assert.equal(journal.esp_letter, null);
      // The person's folders moved to Shared with their files.
      assert.ok(journal.moved.length > 0);
      for (const m of journal.moved) assert.ok(fs.existsSync(path.join(program.pc, 'drives/S', m.to.slice(3))), m.to);

      // The secrets: the password nowhere, the Wi-Fi keys only in the Wi-Fi files on Shared
      // (and in the PC's own Wi-Fi store, pc.json).
      await program.end();
      const messages = await page.evaluate(() => window.rawMessages);
      assert.ok(messages.some((m) => JSON.parse(m).type === 'personal'), 'no personal message was recorded');
      const commands = fs.readFileSync(path.join(program.pc, 'pc.command-lines.jsonl'), 'utf8').split('\n').filter(Boolean)
        .map((l) => JSON.parse(l));
      assert.ok(commands.some((c) => c.line.startsWith('--worker ')), 'the worker\'s command line was recorded');
      assert.deepEqual(leaks(program.pc, messages, commands), []);
      // The search finds what it looks for: a password written as UTF-16, a key in a PowerShell text.
      fs.writeFileSync(path.join(program.pc, 'planted'), Buffer.from('x' + PASSWORD, 'utf16le'));
      const encoded = Buffer.from('$k = "' + KEYS[1] + '"', 'utf16le').toString('base64');
      assert.deepEqual(leaks(program.pc, messages, [{ line: '-NoLogo -EncodedCommand ' + encoded }]),
        [PASSWORD + ' in planted', KEYS[1] + ' in command line 0 (decoded)']);
    } finally {
      await context.close();
      await program.stop();
      fs.rmSync(made.dir, { recursive: true, force: true });
    }
  });
});
