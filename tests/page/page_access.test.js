// Everyone can use the page: axe-core over every state sample mode can hold still, in both
// palettes; Windows' high contrast; large text; and a walk done with the keyboard alone.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { ROOT, cutOff, heldPages } = require('./support');

const AXE = fs.readFileSync(require.resolve('axe-core/axe.min.js', { paths: [ROOT] }), 'utf8');
const SHOTS = path.join(ROOT, 'build', 'page-shots');

// Every state sample mode offers: the pages, the asks, the after-restart kinds, and the made-up PCs
// and download phases that change what a page shows.
const STATES = [
  'welcome', 'pc', 'stuff', 'browser', 'space', 'account', 'install', 'work', 'done', 'stopped', 'undone',
  'after-installed', 'after-first-start', 'after-straight-back', 'after-failed', 'after-unknown', 'after-unsure', 'startup',
  'ask-restart', 'ask-pending', 'ask-resume', 'ask-restore_points',
  'pc&mock=blocked', 'pc&mock=battery', 'stuff&mock=onedrive', 'space&mock=noroom', 'install&mock=local',
  'install&dl=downloading', 'install&dl=paused', 'install&dl=waiting', 'install&dl=verifying', 'install&dl=failed',
  'install&dl=ready', 'done&way=menu', 'done&way=handover', 'done&practice', 'after-straight-back&bitlocker',
];

const { held } = heldPages();

async function violations(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ content: AXE });
  return page.evaluate(async () => (await window.axe.run(document, { resultTypes: ['violations'] })).violations
    .map((v) => v.id + ' (' + v.impact + '): ' + v.nodes.map((n) => n.target.join(' ')).join(', ')));
}

describe('axe-core finds nothing', () => {
  for (const colorScheme of ['light', 'dark']) {
    test('in the ' + colorScheme + ' palette, on every state', async () => {
      const found = [];
      for (const query of STATES) {
        const page = await held('freeze&page=' + query, { colorScheme: colorScheme });
        for (const v of await violations(page)) found.push(query + ': ' + v);
        assert.deepEqual(page.errors, [], query);
        await page.context().close();
      }
      assert.deepEqual(found, []);
    });
  }
});

describe('the work page tells a screen reader where it is', () => {
  test('the step bar is a progress bar naming the step, and steps, the end and questions are said', async () => {
    const page = await held('mock=none');
    const feed = (...events) => page.evaluate((es) => es.forEach((e) => window.uxa.receive({ type: 'worker', event: e })), events);
    const bar = () => page.evaluate(() => {
      const b = document.getElementById('work-progress');
      return [b.getAttribute('role'), b.getAttribute('aria-valuenow'), b.getAttribute('aria-valuetext')];
    });
    const said = () => page.evaluate(() => [document.getElementById('say-polite').textContent, document.getElementById('say-now').textContent]);
    await feed({ type: 'step', id: 'room', state: 'running' });
    assert.deepEqual(await bar(), ['progressbar', '0', 'Step 1 of 11: Making room for Uxa']);
    assert.deepEqual(await said(), ['Making room for Uxa', '']);
    await feed({ type: 'progress', id: 'room', done: 1, total: 4, detail: '' });
    assert.deepEqual(await bar(), ['progressbar', '2', 'Step 1 of 11: Making room for Uxa, 25%']);
    await feed({ type: 'step', id: 'room', state: 'done' }, { type: 'step', id: 'restore', state: 'skipped' },
      { type: 'step', id: 'verify', state: 'running' });
    assert.deepEqual(await bar(), ['progressbar', '18', 'Step 3 of 11: Checking the Uxa image']);
    assert.equal((await said())[0], 'Checking the Uxa image');
    await feed({ type: 'ask', id: 'restore_points' });
    assert.match((await said())[1], /^Remove restore points\? Windows keeps its restore points/);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'ask-title');
    await page.click('#ask-buttons .btn.quiet');
    await feed({ type: 'failed', message: 'The disk said no.', undone: true, shrink_limit: null });
    assert.match((await said())[1], /^Setup stopped\W+The disk said no\. Everything it changed has been put back\.$/);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'stopped-title');
    await page.evaluate(() => startWork('install'));
    await feed({ type: 'step', id: 'room', state: 'running' }, { type: 'finished', test: false, dry_run: true, way: 'next' });
    assert.equal((await said())[0], "Ready to restart. Your PC restarts into Uxa's installer.");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('a question keeps the keyboard, and the answer gives it back where it was', async () => {
    const page = await held('mock=none');
    await page.evaluate(() => {
      startWork('install');
      window.uxa.receive({ type: 'worker', event: { type: 'step', id: 'room', state: 'running' } });
    });
    await page.focus('#work-cancel');
    await page.evaluate(() => window.uxa.receive({ type: 'worker', event: { type: 'ask', id: 'restore_points' } }));
    const seen = [];
    for (let i = 0; i < 5; i += 1) {
      await page.keyboard.press('Tab');
      seen.push(await page.evaluate(() => document.activeElement.textContent));
    }
    assert.deepEqual(seen, ['Remove and continue', 'Cancel', 'Remove and continue', 'Cancel', 'Remove and continue']);
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Cancel');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => state.page), 'work');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'work-cancel');
    await page.context().close();
  });
});

describe('Windows high contrast', () => {
  test('controls, the progress, the disk picture and the focus ring keep system colours', async () => {
    fs.mkdirSync(SHOTS, { recursive: true });
    const cases = [
      ['space', '#space-next', ['.seg-uxa', '.seg-used', '.seg-shared', '#space-range']],
      ['work', '#work-cancel', ['#work-bar']],
      ['stuff', '#stuff-folders button[data-mode="copy"]', ['.seg button[aria-pressed="true"]']],
      ['startup', '.stile', []],
    ];
    for (const [query, control, graphics] of cases) {
      const page = await held('freeze&page=' + query, { forcedColors: 'active' });
      assert.ok(await page.evaluate(() => matchMedia('(forced-colors: active)').matches));
      await page.focus(control);
      await page.keyboard.press('Shift+Tab');
      await page.keyboard.press('Tab');
      const ring = await page.evaluate((sel) => {
        const s = getComputedStyle(document.querySelector(sel));
        return [s.outlineStyle, parseFloat(s.outlineWidth), s.borderStyle, parseFloat(s.borderTopWidth)];
      }, control);
      assert.equal(ring[0], 'solid', query + ': the focus ring of ' + control);
      assert.ok(ring[1] >= 2, query + ': a focus ring of ' + ring[1] + 'px');
      assert.ok(ring[2] === 'solid' && ring[3] >= 1, query + ': ' + control + ' has a border');
      for (const sel of graphics) {
        const look = await page.evaluate((s) => {
          const el = document.querySelector(s);
          const c = getComputedStyle(el);
          // A graphic made of a background disappears in forced colours unless it asks for a system colour.
          return { adjust: c.forcedColorAdjust, bg: c.backgroundColor, image: c.backgroundImage, border: c.borderTopStyle + ' ' + c.borderTopColor, w: el.getBoundingClientRect().width };
        }, sel);
        assert.equal(look.adjust, 'none', query + ' ' + sel + ': ' + JSON.stringify(look));
        assert.ok(look.w > 0, query + ' ' + sel + ' has no size');
        assert.ok(look.bg !== 'rgba(0, 0, 0, 0)' || look.image !== 'none', query + ' ' + sel + ' draws nothing: ' + JSON.stringify(look));
      }
      await page.screenshot({ path: path.join(SHOTS, 'forced-colors-' + query + '.png') });
      assert.deepEqual(page.errors, [], query);
      await page.context().close();
    }
  });
});

describe('large text', () => {
  const PAGES = ['welcome', 'pc', 'stuff', 'browser', 'space', 'account', 'install', 'work', 'done', 'stopped',
    'after-failed', 'startup', 'ask-restart', 'pc&mock=blocked'];
  const sizes = [
    // 200 % zoom in the window's own size is a viewport half as wide and high, in CSS pixels.
    ['at 200 % zoom', { viewport: { width: 460, height: 320 }, deviceScaleFactor: 2 }],
    ['in a viewport 320 pixels wide', { viewport: { width: 320, height: 640 } }],
  ];
  for (const [name, options] of sizes) {
    test(name + ', nothing is cut off and every control can be reached', async () => {
      const found = [];
      for (const query of PAGES) {
        const page = await held('freeze&page=' + query, options);
        for (const f of await page.evaluate(cutOff)) found.push(query + ': ' + f);
        assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true, query + ' scrolls sideways');
        await page.context().close();
      }
      assert.deepEqual(found, []);
    });
  }

  test('at 320 pixels the page is one column', async () => {
    const page = await held('freeze&page=stuff', { viewport: { width: 320, height: 640 } });
    const boxes = await page.evaluate(() => ['#rail', '#stage', '#stuff-folders > *:nth-child(1)', '#stuff-folders > *:nth-child(2)']
      .map((sel) => {
        const r = document.querySelector(sel).getBoundingClientRect();
        return { left: Math.round(r.left), top: Math.round(r.top), bottom: Math.round(r.bottom) };
      }));
    const [rail, stage, first, second] = boxes;
    assert.ok(rail.bottom <= stage.top + 1, 'the rail sits above the stage, not beside it: ' + JSON.stringify(boxes));
    assert.equal(first.left, second.left, 'the tiles are one column: ' + JSON.stringify(boxes));
    assert.ok(second.top >= first.bottom, 'the second tile is below the first: ' + JSON.stringify(boxes));
    await page.context().close();
  });
});

describe('the keyboard alone', () => {
  // Presses Tab (or Shift+Tab) until the element matching `selector` has the focus, then `key`.
  async function reach(page, selector, key) {
    for (let i = 0; i < 60; i += 1) {
      if (await page.evaluate((s) => document.activeElement && document.activeElement.matches(s), selector)) {
        if (key) await page.keyboard.press(key);
        return;
      }
      await page.keyboard.press('Tab');
    }
    assert.fail('Tab never reaches ' + selector + ' on ' + await page.evaluate(() => state.page));
  }
  const at = (page, id) => page.waitForFunction((p) => state.page === p, id);

  test('walks welcome → Install → done, and the undo', async () => {
    const page = await held('practice');
    await reach(page, '#welcome-go', 'Enter');
    await at(page, 'pc');
    await reach(page, '#pc-next', 'Enter');
    await at(page, 'stuff');
    await page.clock.runFor(3000);
    // Space turns a folder off and on again; Shift+Tab goes back to it.
    await reach(page, '#stuff-folders [data-folder="music"][data-mode="off"]', 'Space');
    assert.equal(await page.evaluate(() => state.modes.music), 'off');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Space');
    assert.notEqual(await page.evaluate(() => state.modes.music), 'off');
    await reach(page, '#stuff-next', 'Enter');
    await at(page, 'browser');
    await page.clock.runFor(2000);
    await reach(page, '#browser-next', 'Enter');
    await at(page, 'space');
    await page.clock.runFor(500);
    await reach(page, '#space-next', 'Enter');
    await at(page, 'account');
    await page.clock.runFor(100);
    await page.keyboard.type('Ana');
    await reach(page, '#password');
    await page.keyboard.type('sunlight');
    await page.keyboard.press('Tab');
    await page.keyboard.type('sunlight');
    await reach(page, '#account-next', 'Enter');
    await at(page, 'install');
    await page.clock.runFor(6000);
    await reach(page, '#install-go', 'Enter');
    await page.clock.runFor(5000);
    await at(page, 'done');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'done-title');
    await reach(page, '#done-undo', 'Enter');
    await page.clock.runFor(3000);
    await at(page, 'stopped');
    assert.equal(await page.textContent('#stopped-title'), 'Everything is back as it was');
    // Escape never closes a page or sends anything on its own.
    const before2 = await page.evaluate(() => window.sample.sent.length);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => window.sample.sent.length), before2);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
