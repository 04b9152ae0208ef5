// The page on a simulated PC that holds real browsers' profiles: it lists every
// profile the program found and shows the counts the program's own report gives.
//   node tests/browsers/page_counts.js BUILD PC REPORT.json
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const { launch, open, runOn } = require('../page/support');

async function main() {
  const [build, pc, reportFile] = process.argv.slice(2);
  process.env.UXA_BUILD = build;
  const report = JSON.parse(fs.readFileSync(reportFile, 'utf8')).profiles;
  assert.ok(report.length >= 2, 'the report names fewer than two profiles');
  const { url, child } = await runOn(pc, ['--dry-run']);
  const browser = await launch();
  try {
    const page = await open(browser, url);
    await page.waitForFunction((n) => typeof state !== 'undefined' && state.browsers !== null &&
      state.browsers.length === n && state.browsers.every((p) => p.counted), report.length, { timeout: 60000 });
    const shown = await page.evaluate(() => state.browsers.map((p) => ({ id: p.id, pages: p.pages, bookmarks: p.bookmarks })));
    const want = report.map((r) => ({ id: r.id, pages: r.counted.pages, bookmarks: r.counted.bookmarks }));
    const byId = (a, b) => a.id.localeCompare(b.id);
    assert.deepEqual(shown.sort(byId), want.sort(byId));
    for (const r of report) assert.ok(r.counted.pages > 0, r.id + ' counted no pages');
    await page.evaluate(() => go('browser'));
    await page.waitForFunction(() => state.page === 'browser');
    const titles = await page.locator('#browser-list .row-title').allInnerTexts();
    assert.equal(titles.length, report.length);
    assert.deepEqual(page.errors || [], []);
    console.log('the page lists and counts the real profiles:', JSON.stringify(shown));
  } finally {
    await browser.close();
    child.kill('SIGKILL');
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
