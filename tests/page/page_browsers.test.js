// The browser step with profiles found and counted by the real program: the
// test browser of the program's test mode on a simulated PC.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { open, startProgram, programPages } = require('./support');

const real = programPages();
const skip = real.skip;

test('the page lists the test browser, then shows its counts', { skip }, async () => {
  const program = await startProgram({ args: ['--dry-run', '--test-disk', '1'] });
  const page = await open(real.browser, program.url);
  try {
    await page.waitForFunction(() => typeof state !== 'undefined' && state.browsers !== null &&
      state.browsers.some((p) => p.counted), null, { timeout: 30000 });
    const profiles = await page.evaluate(() => state.browsers);
    assert.equal(profiles.length, 1);
    assert.equal(profiles[0].id, 'test/Default');
    assert.equal(profiles[0].pages, 2);
    assert.equal(profiles[0].bookmarks, 2);
    await page.evaluate(() => go('browser'));
    await page.waitForFunction(() => state.page === 'browser');
    assert.equal(await page.locator('#browser-list .row-title').innerText(), 'Test browser');
    assert.equal(await page.locator('#browser-list .row-line').innerText(), '2 pages · 2 bookmarks');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.context().close();
    await program.stop();
  }
});
