// A browser profile chosen on the page's browser step, on a simulated PC that holds a real
// Chromium profile: a real install exports it onto Shared, as the browser stored it; a practice
// run answers the worker's request and exports nothing.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { ROOT, open, makePc, startProgram, installToDone, programPages } = require('./support');
const { makeChromiumProfile, placeChromiumProfile, digests } = require('./profiles');

const real = programPages();
const skip = real.skip;
const ID = 'chromium/Default';
const STATE = 'drives/C/Users/Ana/AppData/Local/Uxa/Setup';
let profile;

before(async () => {
  if (!skip) profile = await makeChromiumProfile();
});
after(() => {
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
});

const events = (pc) => fs.readFileSync(path.join(pc, STATE, 'worker.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
const stepStates = (pc, id) => events(pc).filter((e) => e.type === 'step' && e.id === id).map((e) => e.state);
function filesNamed(dir, name) {
  const out = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true, recursive: true }))
    if (e.name === name) out.push(path.join(e.parentPath || e.path, e.name));
  return out;
}

// The program on a fresh PC holding the profile; the body gets the page, the PC and the profile's folder.
async function withProfile(args, body) {
  const made = makePc('roomy-laptop');
  const dir = placeChromiumProfile(profile, made.pc);
  const untouched = digests(dir);
  const program = await startProgram({ on: made, image: true, args: args });
  const page = await open(real.browser, program.url);
  try {
    await body(page, made.pc, dir);
    assert.deepEqual(digests(dir), untouched, 'the profile\'s files are as they were');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.context().close();
    await program.stop();
    fs.rmSync(made.dir, { recursive: true, force: true });
  }
}

describe('a browser profile chosen on the page', { skip }, () => {
  test('an install exports it into .uxa-setup\\browsers\\1 on Shared, as the browser stored it', async () => {
    await withProfile([], async (page, pc, dir) => {
      await installToDone(page, { browsers: [ID] });
      const counted = await page.evaluate((id) => state.browsers.find((p) => p.id === id), ID);
      const kinds = await page.evaluate(() => KINDS.filter((k) => state.browserKinds.has(k)));
      assert.ok(counted.pages > 0 && counted.bookmarks > 0, JSON.stringify(counted));

      const out = path.join(pc, 'drives/S/.uxa-setup/browsers');
      const record = JSON.parse(fs.readFileSync(path.join(out, '1', 'browser.json'), 'utf8'));
      assert.deepEqual([record.browser, record.name, record.kinds], ['chromium', 'Chromium', kinds]);
      // Pages, bookmarks and icons against the profile's own databases (sqlite3 on copies), and
      // the counts the page showed against what was written.
      const report = path.join(pc, 'report.json');
      fs.writeFileSync(report, JSON.stringify({ profiles: [{ id: ID, counted: counted }] }));
      execFileSync('python3', [path.join(ROOT, 'tests/browsers/check_export.py'), report, out, ID + '=' + dir], { encoding: 'utf8' });
      const folders = Object.fromEntries(record.bookmarks.map((b) => [b.title, b.folder]));
      assert.deepEqual(folders, { One: ['Bookmarks bar'], Two: ['Bookmarks bar', 'Reading'], Again: ['Other bookmarks'] });
      assert.equal(record.pages.find((p) => p.url.endsWith('/again.html')).visits, 3);
      // One site, so one small icon: the widest the browser stored (Chromium keeps 16 and 32).
      fs.copyFileSync(path.join(dir, 'Favicons'), path.join(pc, 'Favicons'));
      const widest = execFileSync('sqlite3', [path.join(pc, 'Favicons'),
        'SELECT hex(image_data) FROM favicon_bitmaps WHERE width <= 64 ORDER BY width DESC LIMIT 1'], { encoding: 'utf8' }).trim();
      assert.equal(record.icons, 1);
      assert.equal(fs.readFileSync(path.join(out, '1', 'icons', '127.0.0.1.png')).toString('hex').toUpperCase(), widest);

      // The worker read it through the window and keeps its summary for the new system.
      assert.deepEqual(stepStates(pc, 'browser'), ['running', 'done']);
      const transfer = JSON.parse(fs.readFileSync(path.join(pc, 'drives/S/.uxa-setup/setup.json'), 'utf8'));
      assert.deepEqual(transfer.browsers.map((b) => [b.id, b.path, b.pages, b.bookmarks, b.icons]),
        [['chromium', '.uxa-setup/browsers/1', record.pages.length, record.bookmarks.length, record.icons]]);
    });
  });

  test('a practice run answers the worker\'s export at once and writes nothing', async () => {
    await withProfile(['--dry-run'], async (page, pc) => {
      await installToDone(page, { browsers: [ID] });
      const asked = events(pc).filter((e) => e.type === 'request' && e.id === 'export_browsers');
      assert.equal(asked.length, 1);
      assert.equal(asked[0].practice, true);
      assert.deepEqual(stepStates(pc, 'browser'), ['running', 'done']);
      assert.deepEqual(filesNamed(pc, 'browser.json'), []);
      assert.ok(!fs.existsSync(path.join(pc, 'drives/S')), 'no Shared drive in a practice run');
    });
  });
});
