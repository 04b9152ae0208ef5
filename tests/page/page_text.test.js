// The page's text functions, as a table of cases.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { samplePages, openQuiet } = require('./support');

const GiB = 1024 ** 3;
const pages = samplePages({ page: 'once' });
const { page } = pages;

const CASES = [
  ['gb', 1073741824, '1.0 GB'],
  ['gb', 10737418240, '10 GB'],
  ['gb', 10.5 * GiB, '10.5 GB'],
  ['gb', 150 * GiB, '150 GB'],
  ['gb', 99.96 * GiB, '100 GB'],
  ['gb', 1000, '1 MB'],
  ['gb', 0, '1 MB'],
  ['gb', 512 * 1024 * 1024, '512 MB'],
  ['gb', 9.96 * GiB, '10.0 GB'],
  ['minutes', 0, ''],
  ['minutes', -5, ''],
  ['minutes', Infinity, ''],
  ['minutes', NaN, ''],
  ['minutes', 'soon', ''],
  ['minutes', 89, 'about a minute left'],
  ['minutes', 90, 'about 2 minutes left'],
  ['minutes', 59 * 60, 'about 59 minutes left'],
  ['minutes', 60 * 60, 'about 1 hour left'],
  ['minutes', 61 * 60, 'about 1 hour 1 min left'],
  ['minutes', 150 * 60, 'about 2 hours 30 min left'],
  ['minutes', 120 * 60 + 20, 'about 2 hours left'],
  ['list', ['Documents'], 'Documents'],
  ['list', ['Documents', 'Music'], 'Documents and Music'],
  ['list', ['A', 'B', 'C', 'D'], 'A, B, C and D'],
  ['list', [], ''],
  ['toUsername', 'José María', 'jose-maria'],
  ['toUsername', 'José', 'jose'],
  ['toUsername', '  .123abc', 'abc'],
  ['toUsername', 'root', 'uxa'],
  ['toUsername', 'www-data', 'uxa'],
  ['toUsername', '', 'uxa'],
  ['toUsername', '123', 'uxa'],
  ['toUsername', 'Ann.Lee Smith', 'ann-lee-smith'],
  ['toUsername', 'a'.repeat(31) + '-b', 'a'.repeat(31)],
  ['toUsername', 'Zoë_Ørsted!', 'zoe_rsted'],
  ['toHostname', 'LAPTOP-4KQ2', 'laptop-4kq2'],
  ['toHostname', '--Sam\'s PC--', 'sam-s-pc'],
  ['toHostname', '', 'uxa'],
  ['toHostname', '%%%', 'uxa'],
  ['toHostname', 'x'.repeat(70), 'x'.repeat(63)],
  ['t', ['stuff.files', { n: 1 }], '1 file'],
  ['t', ['stuff.files', { n: 12904 }], '12,904 files'],
  ['t', ['time.hoursMinutes', { n: 2, m: 5 }], 'about 2 hours 5 min left'],
  ['t', ['no.such.id'], 'no.such.id'],
];

test('text functions give the texts the page shows', async () => {
  const results = await page.run((cases) => cases.map(([fn, arg]) => {
    const f = window[fn];
    return Array.isArray(arg) && fn !== 'list' ? f(...arg) : f(arg);
  }), CASES);
  CASES.forEach(([fn, arg, want], i) => {
    assert.equal(results[i], want, fn + '(' + JSON.stringify(arg) + ')');
  });
});

test('the user name from a first word, as the account page derives it', async () => {
  // "José María" typed as a name gives "jose": the first word is taken.
  await page.run(() => { document.getElementById('realname').value = 'José María'; document.getElementById('realname').dispatchEvent(new Event('input')); });
  assert.equal(await page.run(() => document.getElementById('username').value), 'jose');
});

test('motion disappears when the system asks for less', async () => {
  for (const [reducedMotion, moving] of [['reduce', false], ['no-preference', true]]) {
    const p = await openQuiet(pages.browser, pages.server.url, '', { reducedMotion: reducedMotion });
    await p.feed({ type: 'hello', release: {}, live: true, startup: { first: null } });
    await p.run(() => go('pc'));
    const seconds = await p.run(() => parseFloat(getComputedStyle(document.getElementById('page-pc')).animationDuration));
    assert.equal(seconds > 0.1, moving, reducedMotion + ': ' + seconds);
    await p.context().close();
  }
});
