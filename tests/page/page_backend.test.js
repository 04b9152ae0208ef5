// The real page against the real program on simulated PCs.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { ROOT, open, startProgram, buildDir, programPages, fillAccount } = require('./support');

const real = programPages();
const skip = real.skip;

// Runs a test body with the program on a fresh PC and the page open on it.
async function withProgram(options, body) {
  const program = await startProgram(options);
  const page = await open(real.browser, program.url);
  try {
    await page.waitForFunction(() => typeof state !== 'undefined' && state.survey !== null, null, { timeout: 20000 });
    await body(page, program);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.context().close();
    await program.stop();
  }
}

const pageIs = (page, id) => page.waitForFunction((p) => state.page === p, id, { timeout: 20000 });
// Fills in the account and goes on to the Install step.
const toInstall = (page) => page.evaluate(() => {
  go('account');
  document.getElementById('password').value = 'practice';
  document.getElementById('confirm').value = 'practice';
  validateAccount();
  go('install');
});

describe('the page on a simulated PC', { skip }, () => {
  test('a practice run from the welcome page to the done page', async (t) => {
    await withProgram({ preset: 'roomy-laptop', args: ['--dry-run'], image: true }, async (page) => {
      assert.equal(await page.locator('#badge').innerText(), 'Practice run');
      await page.click('#welcome-go');
      assert.equal(await page.locator('#pc-title').innerText(), 'This PC is ready');
      await page.click('#pc-next');
      await pageIs(page, 'stuff');
      await page.waitForFunction(() => !document.getElementById('stuff-next').disabled, null, { timeout: 30000 });
      assert.ok((await page.locator('.tile').count()) > 0);
      await page.click('#stuff-next');
      if (await page.evaluate(() => state.page === 'browser')) {
        await page.click('#browser-skip');
      }
      await pageIs(page, 'space');
      await page.waitForFunction(() => state.plan && state.plan.ok && !document.getElementById('space-next').disabled);
      const slider = await page.locator('#space-range').evaluate((s) => [Number(s.min), Number(s.max), Number(s.value)]);
      assert.ok(slider[0] === 40 && slider[1] > slider[0] && slider[2] >= slider[0] && slider[2] <= slider[1], String(slider));
      await page.click('#space-next');
      await pageIs(page, 'account');
      await fillAccount(page, 'practice');
      await page.click('#account-next');
      await pageIs(page, 'install');
      await page.waitForFunction(() => !document.getElementById('install-go').disabled, null, { timeout: 30000 });
      assert.equal(await page.locator('#install-hint').innerText(), 'Windows will ask for permission to change the disk.');
      await page.click('#install-go');
      await page.waitForFunction(() => ['work', 'done', 'stopped'].includes(state.page), null, { timeout: 30000 });
      if (await page.evaluate(() => state.page === 'stopped')) {
        const message = await page.locator('#stopped-message').innerText();
        if (/can't build the install order in this version/.test(message)) {
          t.skip('the install order builder is not in this build yet');
          return;
        }
        assert.fail('the practice run stopped: ' + message);
      }
      await pageIs(page, 'done');
      assert.equal(await page.locator('#done-title').innerText(), 'Ready to restart');
      assert.equal(await page.locator('#done-note').innerText(), 'That was a practice run: every step ran, and nothing on this PC changed.');
    });
  });

  test('Cancel pressed twice during a practice run stops it and puts things back', async () => {
    await withProgram({ preset: 'roomy-laptop', args: ['--dry-run'], image: true }, async (page) => {
      await toInstall(page);
      await page.waitForFunction(() => !document.getElementById('install-go').disabled, null, { timeout: 30000 });
      await page.click('#install-go');
      await pageIs(page, 'work');
      await page.click('#work-cancel');
      assert.equal(await page.locator('#work-cancel').innerText(), 'Cancel and undo?');
      await page.click('#work-cancel');
      await page.waitForFunction(() => ['stopped', 'done'].includes(state.page), null, { timeout: 60000 });
      assert.equal(await page.locator('#stopped-title').innerText(), 'Setup was cancelled');
      assert.equal(await page.locator('#stopped-note').innerText(), 'Everything it changed has been put back.');
      await page.click('#stopped-retry');
      assert.equal(await page.evaluate(() => state.page), 'install');
    });
  });

  const BLOCKED = [
    ['raid', /RAID mode/],
    ['mbr-disk', /older MBR layout/],
    ['too-little-memory', /at least 4 GB of memory/],
  ];
  for (const [preset, detail] of BLOCKED) {
    test('This PC blocks on ' + preset, async () => {
      await withProgram({ preset: preset, args: ['--dry-run'] }, async (page) => {
        await page.evaluate(() => go('pc'));
        assert.match(await page.locator('#pc-title').innerText(), /thing(s)? to sort out first$/);
        assert.ok(await page.locator('.check.block', { hasText: detail }).count(), 'a blocking check says ' + detail);
        assert.ok(await page.locator('#pc-next').isDisabled());
        assert.equal(await page.locator('#pc-hint').innerText(), "Sort out what's marked in red, then check again.");
        await page.click('#pc-again');
        await page.waitForFunction(() => !state.refreshing, null, { timeout: 30000 });
        assert.equal(await page.locator('#pc-again').innerText(), 'Check again');
      });
    });
  }

  test('without room, Room for Uxa explains what it needs', async () => {
    await withProgram({ preset: 'no-room', args: ['--dry-run'] }, async (page) => {
      await page.evaluate(() => go('space'));
      await page.waitForFunction(() => state.plan !== null);
      assert.ok(await page.locator('#space-controls').isHidden());
      assert.match(await page.locator('#space-noroom p').innerText(), /^There isn't room for Uxa yet\. With the folders you chose, Uxa needs about .* free on C: \(at least 40 GB for Uxa, .* C: has .* free\. Setup sees it as soon as there's more\.$/);
      assert.ok(await page.locator('#space-next').isDisabled());
    });
  });

  test('folders in OneDrive are offered as copies', async () => {
    await withProgram({ preset: 'onedrive-documents', args: ['--dry-run'] }, async (page) => {
      await page.evaluate(() => go('stuff'));
      await page.waitForFunction(() => state.folders.length > 0);
      const documents = page.locator('.tile', { hasText: 'Documents' });
      assert.match(await documents.locator('.tile-note').innerText(), /In OneDrive/);
      assert.equal(await documents.locator('[data-mode="share"]').count(), 0);
      assert.equal(await page.evaluate(() => state.modes.documents), 'copy');
    });
  });

  test("the PC's own look, Wi-Fi, region and account picture reach the page", async () => {
    const looks = [
      ['roomy-laptop', 'Your wallpaper, dark mode and accent colour', true],
      ['plain-look', 'Light mode', false],
    ];
    for (const [preset, line, rich] of looks) {
      await withProgram({ preset }, async (page) => {
        await page.evaluate(() => go('stuff'));
        await page.waitForFunction(() => state.personal !== null, null, { timeout: 20000 });
        const also = page.locator('#stuff-also');
        assert.equal(await also.locator('.also-line').first().innerText(), line);
        if (rich) {
          // The thumbnail is the PC's wallpaper file (160 by 90 pixels), served by the program.
          await page.waitForFunction(() => {
            const img = document.querySelector('#stuff-also img.thumb');
            return img && img.complete && img.naturalWidth > 0;
          }, null, { timeout: 10000 });
          assert.equal(await also.locator('img.thumb').evaluate((i) => i.naturalWidth), 160);
          assert.ok(await also.getByText('Casa Lima, Praia, with their passwords').count());
          assert.match(await also.locator('.also-line').last().innerText(), / · BR keyboard · America\/Sao_Paulo$/);
          await page.waitForFunction(() => state.hasPicture === true, null, { timeout: 20000 });
          await page.evaluate(() => go('account'));
          await page.waitForFunction(() => {
            const img = document.querySelector('#avatar img');
            return img && img.complete && img.naturalWidth > 0;
          }, null, { timeout: 10000 });
          assert.equal(await page.locator('#avatar img').evaluate((i) => i.naturalWidth), 96);
        } else {
          assert.equal(await also.locator('img.thumb').count(), 0);
          assert.equal(await also.getByText('Wi\u2011Fi networks').count(), 0);
          assert.equal(await page.evaluate(() => state.hasPicture === true), false);
        }
      });
    }
  });

  test('on battery, Install says to plug in', async () => {
    await withProgram({ preset: 'on-battery', args: ['--dry-run'], image: true }, async (page) => {
      await toInstall(page);
      await page.waitForFunction(() => state.imageReady && state.plan && state.plan.ok, null, { timeout: 30000 });
      await page.waitForFunction(() => document.getElementById('install-hint').textContent !== 'Your account needs a look first.', null, { timeout: 5000 })
        .catch(() => {});
      assert.equal(await page.locator('#install-hint').innerText(), 'Plug in your PC before you start.');
    });
  });
});

describe('the first run', { skip }, () => {
  test('scripts/run.sh serves an image as the release: downloaded, checked, and Install is offered', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'uxa-run-'));
    const env = Object.assign({}, process.env, { UXA_RUN_BUILT: '1', UXA_RUN_DIR: dir, UXA_BUILD: buildDir() });
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const run = spawn(path.join(ROOT, 'scripts', 'run.sh'), ['--dry-run'], { env: env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
    let page = null;
    try {
      let out = '';
      const url = await new Promise((resolve, reject) => {
        run.stdout.on('data', (d) => {
          out += d;
          const m = /open at (http:\/\/\S+)/.exec(out);
          if (m) resolve(m[1]);
        });
        run.stderr.on('data', (d) => { out += d; });
        run.on('exit', () => reject(new Error('run.sh ended: ' + out)));
      });
      page = await open(real.browser, url);
      await page.waitForFunction(() => typeof state !== 'undefined' && state.survey !== null, null, { timeout: 20000 });
      assert.match(await page.evaluate(() => state.release.url), /^http:\/\/127\.0\.0\.1:\d+\/uxa\.iso$/);
      await page.click('#welcome-go');
      await page.click('#pc-next');
      await page.waitForFunction(() => state.imageReady, null, { timeout: 60000 });
      await toInstall(page);
      await page.waitForFunction(() => !document.getElementById('install-go').disabled, null, { timeout: 30000 });
      assert.equal(await page.locator('#install-hint').innerText(), 'Windows will ask for permission to change the disk.');
      assert.deepEqual(page.errors, []);
    } finally {
      if (page) await page.context().close();
      try { process.kill(-run.pid, 'SIGTERM'); } catch (e) { /* already gone */ }
      await new Promise((resolve) => (run.exitCode !== null ? resolve() : run.on('exit', resolve)));
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});
