// Sample mode: opened without the program, the page plays a whole PC by itself.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { samplePages, open, fillAccount } = require('./support');

const pages = samplePages({ page: 'none' });

const pageIs = (page, id) => page.waitForFunction((p) => state.page === p, id, { timeout: 15000 });

test('a walk from welcome to the done page on made-up data', async () => {
  const page = await open(pages.browser, pages.server.url + '?practice');
  await page.click('#welcome-go');
  await page.waitForFunction(() => state.survey !== null);
  await page.click('#pc-next');
  await page.waitForFunction(() => !document.getElementById('stuff-next').disabled);
  await page.click('#stuff-next');
  await pageIs(page, 'browser');
  await page.waitForFunction(() => !document.getElementById('browser-next').disabled);
  await page.click('#browser-next');
  await pageIs(page, 'space');
  await page.waitForFunction(() => !document.getElementById('space-next').disabled);
  await page.click('#space-next');
  await pageIs(page, 'account');
  await fillAccount(page, 'sunlight');
  await page.click('#account-next');
  await page.waitForFunction(() => !document.getElementById('install-go').disabled, null, { timeout: 15000 });
  await page.click('#install-go');
  await pageIs(page, 'work');
  await pageIs(page, 'done');
  assert.equal(await page.locator('#done-note').innerText(), 'That was a practice run: every step ran, and nothing on this PC changed.');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('page= holds any page still for review', async () => {
  const cases = [
    ['page=after-installed', '#after-title', 'Uxa is installed'],
    ['page=after-unsure', '#after-title', "Setup can't see the Shared drive"],
    ['page=ask-restore_points', '#ask-title', 'Remove restore points?'],
    ['page=stopped', '#stopped-title', 'Setup stopped'],
    ['page=work&practice', '#work-title', 'Getting Uxa ready'],
    ['page=space&mock=noroom', '#space-noroom p', /^There isn't room for Uxa yet\./],
    ['page=pc&mock=blocked', '#pc-title', '2 things to sort out first'],
  ];
  for (const [query, selector, want] of cases) {
    const page = await open(pages.browser, pages.server.url + '?' + query + '&freeze');
    await page.waitForTimeout(1500);
    const text = await page.locator(selector).innerText();
    if (want instanceof RegExp) assert.match(text, want, query);
    else assert.equal(text, want, query);
    assert.deepEqual(page.errors, [], query);
    await page.context().close();
  }
});
