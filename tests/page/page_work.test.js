// The work page, the asks, and how a run ends: done, stopped, cancelled, undone.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { samplePages } = require('./support');
const f = require('./fixtures');

const { GiB } = f;
const { page } = samplePages({ ready: (p) => p.feed(f.hello(), f.survey()) });

const ev = (event) => page.feed(f.worker(event));
const stepStates = () => page.locator('.wstep').evaluateAll((ls) => ls.map((l) => l.className.replace('wstep ', '')));

describe('the work page', () => {
  test('begins with the first step, follows steps and progress, and reads down two columns', async () => {
    await page.run(() => go('install'));
    await ev({ type: 'step', id: 'room', state: 'running' });
    assert.equal(await page.run(() => state.page), 'work');
    assert.equal(await page.text('#work-title'), 'Getting Uxa ready');
    assert.equal(await page.text('#work-line'), 'You can keep using your PC. Leave it plugged in.');
    assert.equal(await page.locator('.wstep').count(), 11);
    assert.ok(await page.locator('#work-steps.two').count());
    assert.ok(await page.locator('#page-work .progress.glide').count(), 'glides before a total');
    await ev({ type: 'progress', id: 'room', done: 1 * GiB, total: 4 * GiB, detail: '' });
    assert.equal(await page.text('#work-detail'), '1.0 GB of 4.0 GB');
    assert.equal(await page.locator('#work-bar').evaluate((b) => b.style.width), '25%');
    await ev({ type: 'detail', id: 'room', detail: 'Tidying up an earlier attempt' });
    assert.equal(await page.text('#work-detail'), 'Tidying up an earlier attempt');
    await ev({ type: 'step', id: 'room', state: 'done' });
    await ev({ type: 'step', id: 'restore', state: 'skipped' });
    await ev({ type: 'step', id: 'verify', state: 'running' });
    assert.deepEqual((await stepStates()).slice(0, 4), ['done', 'skipped', 'running', 'waiting']);
    assert.equal(await page.text('#work-detail'), '', 'a new step clears the detail');
    assert.equal(await page.text('#rail-steps li:last-child .rail-name'), 'Install');
    assert.ok(await page.locator('#rail-steps li:last-child.current').count(), 'Install stays current');
    assert.equal(await page.locator('#rail-steps button:not([disabled])').count(), 0);
    await ev({ type: 'request', id: 'move_folders', practice: true });
    assert.equal(await page.run(() => state.page), 'work', 'an event it does not show changes nothing');
  });

  test("a step's line only fills, whatever its phases report; the next step starts empty", async () => {
    await ev({ type: 'step', id: 'image', state: 'running' });
    const width = () => page.locator('#work-bar').evaluate((b) => b.style.width);
    for (const [done, detail, want, text] of [
      [4 * GiB, '', '100%', '4.0 GB of 4.0 GB'],
      [1 * GiB, 'Checking what was written', '100%', 'Checking what was written'],
    ]) {
      await ev({ type: 'progress', id: 'image', done: done, total: 4 * GiB, detail: detail });
      assert.equal(await width(), want, detail);
      assert.equal(await page.text('#work-detail'), text);
    }
    await ev({ type: 'step', id: 'image', state: 'done' });
    await ev({ type: 'step', id: 'move', state: 'running' });
    await ev({ type: 'progress', id: 'move', done: 1 * GiB, total: 4 * GiB, detail: '' });
    assert.equal(await width(), '25%');
  });

  test('Cancel takes two presses within four seconds', async () => {
    await ev({ type: 'step', id: 'room', state: 'running' });
    await page.click('#work-cancel');
    assert.equal(await page.text('#work-cancel'), 'Cancel and undo?');
    assert.equal(await page.text('#work-hint'), 'Setup finishes the current step, then puts everything back.');
    await page.tick(4100);
    assert.equal(await page.text('#work-cancel'), 'Cancel');
    assert.equal((await page.sent('cancel')).length, 0);
    await page.click('#work-cancel');
    await page.tick(3000);
    await page.click('#work-cancel');
    assert.ok(await page.locator('#work-cancel').isDisabled());
    assert.equal((await page.sent('cancel')).length, 1);
    await ev({ type: 'undoing', message: 'You cancelled.' });
    assert.equal(await page.text('#work-title'), 'Putting things back');
    assert.equal(await page.text('#work-line'), 'Setup is undoing what it changed.');
    assert.ok(await page.locator('#work-cancel').isHidden());
    await ev({ type: 'cancelled', message: 'You cancelled.', undone: true, shrink_limit: null });
    assert.equal(await page.text('#stopped-title'), 'Setup was cancelled');
    assert.equal(await page.text('#stopped-note'), 'Everything it changed has been put back.');
    await page.click('#stopped-retry');
    assert.equal(await page.run(() => state.page), 'install');
  });

  test('a worker that ends badly without a last event fails the run; code 0 changes nothing', async () => {
    await ev({ type: 'step', id: 'room', state: 'running' });
    await page.feed({ type: 'worker_exit', code: 0 });
    assert.equal(await page.run(() => state.page), 'work');
    await page.feed({ type: 'worker_exit', code: 3 });
    assert.equal(await page.text('#stopped-title'), 'Setup stopped');
    assert.equal(await page.text('#stopped-message'), "Setup's disk step ended unexpectedly. Try again: Setup tidies up what it left first.");
    assert.equal(await page.text('#stopped-note'), '');
  });

  test('a failure that says how far Windows can shrink offers a smaller size', async () => {
    await ev({ type: 'step', id: 'room', state: 'running' });
    await ev({ type: 'failed', message: 'Windows can give up only 20 GB.', undone: true, shrink_limit: 20 * GiB });
    assert.equal(await page.text('#stopped-retry'), 'Choose a smaller size');
    await page.click('#stopped-retry');
    assert.equal(await page.run(() => state.page), 'space');
    await page.tick(100);
    assert.equal((await page.sent('plan')).pop().args.shrink_limit, 20 * GiB);
  });

  test('finished: the done page with its note by way, and its three buttons', async () => {
    const cases = [
      [{ way: 'next', dry_run: true }, 'Your PC restarts into Uxa\'s installer.', 'That was a practice run: every step ran, and nothing on this PC changed.'],
      [{ way: 'next', test: true }, 'Your PC restarts into Uxa\'s installer.', "The test disk is prepared. This PC's own start-up settings were left alone."],
      [{ way: 'handover' }, 'Your PC restarts into Uxa\'s installer.', "This PC starts Windows whatever it's told. So Setup put the installer behind Windows' own start-up entry for this start, with Windows as the next choice."],
      [{ way: 'menu' }, 'Restart, then pick Uxa Setup as your PC starts.', "This PC starts Windows by itself, and BitLocker keeps Setup from changing Windows' own start-up entry. So this time the choice is yours."],
      [{ way: 'next' }, 'Your PC restarts into Uxa\'s installer.', 'If Windows comes back instead, sign in: Setup opens by itself and takes another way in.'],
    ];
    for (const [extra, line, note] of cases) {
      await ev(Object.assign({ type: 'finished', test: false, dry_run: false }, extra));
      assert.equal(await page.text('#done-title'), 'Ready to restart');
      assert.equal(await page.text('#done-line'), line);
      assert.equal(await page.text('#done-note'), note);
      if (extra.way === 'menu') {
        assert.match(await page.text('#done-steps'), /You pick\s+Press the key for the start-up menu \(often Esc, F9, F12 or F8\) and choose Uxa Setup\./);
      }
    }
    assert.match(await page.text('#done-steps'), /Sign in as sam, and your files are there\./);
    await page.click('#done-restart');
    assert.equal((await page.sent('restart')).length, 1);
    await page.click('#done-later');
    assert.equal(await page.text('#toast'), "Uxa's installer starts the next time you restart.");
    await page.tick(1700);
    assert.equal((await page.sent('window.close')).length, 1);
  });

  test('undo from the done page: the work page, then both undone endings', async () => {
    await ev({ type: 'finished', test: false, dry_run: false, way: 'next' });
    await page.click('#done-undo');
    assert.equal(await page.text('#work-title'), 'Putting things back');
    assert.deepEqual(await page.locator('.wstep').allInnerTexts(), ["Undoing Setup's changes"]);
    assert.equal((await page.sent('undo')).length, 1);
    assert.ok(await page.locator('#work-cancel').isHidden());
    await ev({ type: 'undone', note: 'One restore point stayed.' });
    assert.equal(await page.text('#stopped-title'), 'Almost everything is back');
    assert.equal(await page.text('#stopped-message'), 'One restore point stayed. Your download is kept, in case you change your mind again.');
    assert.ok(await page.locator('#stopped-retry').isHidden());
    await ev({ type: 'undone', note: null });
    assert.equal(await page.text('#stopped-title'), 'Everything is back as it was');
    assert.equal(await page.text('#stopped-message'), 'Your folders are back where they were, and Windows has everything back as it was. Your download is kept, in case you change your mind again.');
  });

  test('an undo that stops part way offers the undo again, never the install', async () => {
    // From the done page before the restart, and from the after page after it; a failure event or a bare exit.
    const starts = [
      ['done', () => ev({ type: 'finished', test: false, dry_run: false, way: 'next' }), '#done-undo'],
      ['after', () => page.feed(f.hello({ after: 'not_installed', after_how: 'failed' })), '#after-no'],
    ];
    const endings = [
      () => ev({ type: 'failed', message: "Setup couldn't delete a partition.", undone: false }),
      () => page.feed({ type: 'worker_exit', code: 3 }),
    ];
    for (const [from, open, button] of starts) {
      for (const end of endings) {
        await open();
        await page.click(button);
        await end();
        assert.equal(await page.text('#stopped-title'), 'Setup stopped', from);
        assert.equal(await page.text('#stopped-retry'), 'Try the undo again', from);
        const undos = (await page.sent('undo')).length;
        await page.click('#stopped-retry');
        assert.equal((await page.sent('undo')).length, undos + 1, from);
        assert.equal(await page.text('#work-title'), 'Putting things back', from);
        await end();
      }
    }
  });

  test('a refused undo returns to the page it came from', async () => {
    await ev({ type: 'finished', test: false, dry_run: false, way: 'next' });
    await page.click('#done-undo');
    await ev({ type: 'declined' });
    assert.equal(await page.run(() => state.page), 'done');
    assert.equal(await page.text('#toast'), 'Setup needs your permission to change the disk.');
  });
});

describe('asks', () => {
  test('restart: carry on remembers the answer, and the restart follows', async () => {
    await ev({ type: 'step', id: 'room', state: 'running' });
    await ev({ type: 'ask', id: 'restart' });
    assert.equal(await page.text('#ask-title'), 'One restart first');
    assert.equal(await page.text('#ask-line'), 'Windows keeps its page file at the end of the drive, right where Uxa goes, and can only move it while it restarts. Your PC restarts once, and Setup carries on by itself when you sign in.');
    assert.deepEqual(await page.locator('#ask-buttons button').allInnerTexts(), ['Restart and carry on', 'Restart later', 'Cancel']);
    await page.click('text=Restart and carry on');
    assert.deepEqual(await page.locator('#ask-buttons button').evaluateAll((bs) => bs.map((b) => b.disabled)), [true, true, true]);
    assert.deepEqual((await page.sent('answer')).map((s) => s.args), [{ value: 'restart' }]);
    await ev({ type: 'restart_needed' });
    assert.equal(await page.text('#ask-title'), 'Restarting…');
    assert.equal((await page.sent('restart')).length, 1);
  });

  test('restart later, or a practice run: the window closes with a word', async () => {
    await page.feed(f.hello({ dry_run: true }));
    await ev({ type: 'ask', id: 'restart' });
    await page.click('text=Restart and carry on');
    await ev({ type: 'restart_needed' });
    assert.equal(await page.text('#toast'), 'Setup carries on after your next restart.');
    assert.equal((await page.sent('restart')).length, 0);
    await page.tick(1900);
    assert.equal((await page.sent('window.close')).length, 1);
  });

  test('restore points: remove and continue goes back to the work; cancel sends cancel', async () => {
    await ev({ type: 'step', id: 'room', state: 'running' });
    await ev({ type: 'ask', id: 'restore_points' });
    assert.equal(await page.text('#ask-title'), 'Remove restore points?');
    await page.click('text=Remove and continue');
    assert.deepEqual((await page.sent('answer')).map((s) => s.args), [{ value: 'yes' }]);
    assert.equal(await page.run(() => state.page), 'work');
    await ev({ type: 'ask', id: 'restore_points' });
    await page.click('#ask-buttons >> text=Cancel');
    assert.equal((await page.sent('cancel')).length, 1);
  });

  test('after a restart: pending and resume, from hello', async () => {
    await page.feed(f.hello({ waiting: true, waiting_restarted: false }));
    assert.equal(await page.text('#ask-title'), 'One restart first');
    assert.ok(await page.locator('#shell.solo').count(), 'without the rail');
    assert.deepEqual(await page.locator('#ask-buttons button').allInnerTexts(), ['Restart now', 'Later', 'Changed your mind? Put everything back']);
    await page.click('#ask-buttons button:nth-child(2)');
    assert.equal(await page.text('#toast'), 'Setup carries on after your next restart.');
    await page.tick(1700);
    assert.equal((await page.sent('window.close')).length, 1);

    await page.feed(f.hello({ waiting: true, waiting_restarted: true }));
    assert.equal(await page.text('#ask-title'), 'Welcome back');
    await page.click('#ask-buttons button:first-child');
    assert.equal(await page.text('#ask-buttons button:first-child'), 'Waiting for your permission…');
    assert.equal((await page.sent('continue')).length, 1);
    await ev({ type: 'declined' });
    assert.equal(await page.text('#ask-title'), 'Welcome back', 'refused: the ask again');
    await page.click('#ask-buttons button:first-child');
    await ev({ type: 'failed', message: 'Setup lost what it was doing before the restart. Put everything back, then start again.', undone: false });
    assert.equal(await page.text('#stopped-retry'), 'Try again');
    await page.click('#stopped-retry');
    assert.equal(await page.run(() => state.page), 'account', 'the password is gone after a restart');
  });
});

describe('values from the program', () => {
  // Each arrives where the page writes HTML; none may become markup, in text or in an attribute.
  const MARK = 'x" data-injected="1"><i data-injected></i><b class="';
  const cases = [
    ['a step state', 'work', () => [f.worker({ type: 'step', id: 'room', state: MARK })]],
    ['a check title', 'pc', () => [f.survey({}, [f.check('windows', 'block', MARK, { detail: MARK })])]],
    ['a folder name', 'stuff', () => [f.personal([f.counted('documents', 2, 10, { name: MARK, path: MARK })])]],
    ['a browser profile', 'browser', () => [{ type: 'browsers', profiles: [f.profile('chrome/Default', { name: MARK, browser_name: MARK })] }]],
  ];
  for (const [what, where, messages] of cases) {
    test(what + ' is shown as text', async () => {
      if (where !== 'work') await page.run((p) => go(p), where);
      await page.feed(...messages());
      assert.equal(await page.run(() => state.page), where);
      assert.equal(await page.locator('[data-injected]').count(), 0);
    });
  }
});
