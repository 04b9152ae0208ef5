// The after-restart page: every kind, the start-up tiles, and the Try again button.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { samplePages } = require('./support');
const f = require('./fixtures');

const { GiB } = f;
const { page } = samplePages();

const ev = (event) => page.feed(f.worker(event));
const words = async () => [await page.text('#after-title'), await page.text('#after-line'),
  (await page.locator('#after-way').isVisible()) ? (await page.text('#after-way')).replace(/\n+/g, '\n') : null];
const KEYS = 'often Esc, F9, F12 or F8';
const SAME = ' Nothing of yours has changed: Windows, and your folders on the Shared drive, work as before.';

describe('after a restart', () => {
  test('each kind says what happened, with its way and buttons', async () => {
    const cases = [
      [{ after: 'not_installed', after_how: 'straight_back' }, false, ['Your PC came straight back', "It started Windows without giving Uxa's installer its turn." + SAME,
        "Try again takes another way in\nSome PCs start Windows whatever they're told. Setup puts Uxa's installer behind Windows' own start-up entry for one start, and keeps Windows as the next choice."]],
      [{ after: 'not_installed', after_how: 'straight_back' }, true, ['Your PC came straight back', "It started Windows without giving Uxa's installer its turn." + SAME,
        "After Try again, pick Uxa Setup yourself\nBitLocker protects this drive, so Setup leaves Windows' own start-up entry alone. Restart, press the key for the PC's start-up menu as it starts (" + KEYS + '), and choose Uxa Setup.']],
      [{ after: 'not_installed', after_how: 'failed', logs: 'S:\\.uxa-setup\\logs' }, false, ["Uxa's installer didn't finish", 'It started, then stopped before Uxa was installed.' + SAME,
        'Try again starts it fresh\nSetup clears what the installer left behind first. What it wrote down is in S:\\.uxa-setup\\logs.']],
      [{ after: 'not_installed', after_how: 'failed', logs: '' }, false, ["Uxa's installer didn't finish", 'It started, then stopped before Uxa was installed.' + SAME,
        'Try again starts it fresh\nSetup clears what the installer left behind first.']],
      [{ after: 'not_installed', after_how: null }, false, ["Uxa isn't installed yet", "Your PC is back in Windows, and Uxa's installer hasn't finished." + SAME,
        'Try again looks at what happened\nSetup reads what the last start left behind. If this PC went straight to Windows, it takes another way in; if the installer stopped part way, it starts fresh.']],
      [{ after: 'not_installed' }, true, ["Uxa isn't installed yet", "Your PC is back in Windows, and Uxa's installer hasn't finished." + SAME,
        'Try again looks at what happened\nIf this PC went straight to Windows, restart afterwards, press the key for its start-up menu as it starts (' + KEYS + "), and choose Uxa Setup: BitLocker keeps Setup from changing Windows' own entry."]],
      [{ prepared: true, restarted: true, shared: 'S' }, false, ["Setup can't see the Shared drive", "Setup prepared this PC, and it has restarted since. The Shared drive (S:) would say how that went, and it isn't here. Plug it in or unlock it, then open Setup again.", null]],
      [{ prepared: true, restarted: true, shared: null }, false, ["Setup can't see the Shared drive", "Setup prepared this PC, and it has restarted since. The Shared drive would say how that went, and it isn't here. Plug it in or unlock it, then open Setup again.", null]],
      [{ after: 'installed', startup: { first: 'uxa' } }, false, ['Uxa is installed', "Restart, and Uxa's menu comes first. Your shared folders are the same files in Windows and in Uxa.", null]],
      [{ after: 'first_start', startup: { first: null } }, true, ['Uxa is installed', "To start her, restart and press the key for the PC's start-up menu as it starts (" + KEYS + '), then pick Uxa. On her first start, Uxa brings your files over and takes back the space her installer used.', null]],
      [{ after: 'installed', startup: { first: 'windows' } }, false, ['Uxa is installed', "Windows starts first on this PC: pick Uxa from its start-up menu, or choose Uxa's menu below. Your shared folders are the same files in Windows and in Uxa.", null]],
      [{ after: 'installed', startup: { first: null } }, false, ['Uxa is installed', "Restart to start her. If Windows comes back instead, choose Uxa's menu below. Your shared folders are the same files in Windows and in Uxa.", null]],
    ];
    for (const [hello, bitlocker, want] of cases) {
      await page.feed(f.hello(Object.assign({ bitlocker: bitlocker }, hello)));
      assert.equal(await page.run(() => state.page), 'after');
      assert.deepEqual(await words(), want, JSON.stringify(hello));
      const kind = hello.after || 'unsure';
      const installed = kind === 'installed' || kind === 'first_start';
      assert.equal(await page.locator('#after-rule.full').count(), installed ? 1 : 0);
      assert.equal(await page.locator('#after-startup').isVisible(), installed);
      assert.equal(await page.locator('#after-later').isVisible(), kind === 'not_installed');
      assert.equal(await page.locator('#after-no').isVisible(), kind === 'not_installed');
      assert.ok(await page.locator('#shell.solo').count(), 'no rail after a restart');
    }
  });

  test('the survey\'s BitLocker value wins over the journal\'s flag once it is known', async () => {
    await page.feed(f.hello({ after: 'installed', startup: { first: 'windows' }, bitlocker: true }));
    assert.ok(await page.locator('[data-first="uxa"]').isDisabled());
    assert.equal(await page.text('#after-note'), 'BitLocker protects this drive: changing what starts first would make Windows ask for its recovery key, so Setup leaves it as it is.');
    await page.click('#after-go');
    assert.deepEqual((await page.sent()).slice(-2).map((s) => s.cmd), ['acknowledge', 'window.close']);
    await page.feed(f.survey({ bitlocker: 0 }));
    assert.equal(await page.locator('[data-first="uxa"]').isDisabled(), false);
    assert.match(await page.text('#after-line'), /^Windows starts first on this PC/);
    await page.feed(f.survey({ bitlocker: 5 }));
    assert.ok(await page.locator('[data-first="uxa"]').isDisabled());
  });

  test('the start-up tiles: pick, Apply, waiting, done; refused; failed; exit without an event', async () => {
    await page.feed(f.hello({ after: 'installed', startup: { first: null } }));
    assert.equal(await page.text('#after-note'), 'Setup sets it when you choose.');
    assert.deepEqual(await page.locator('.stile').evaluateAll((ts) => ts.map((t) => t.tabIndex)), [0, 0]);
    await page.click('[data-first="windows"]');
    assert.equal(await page.text('#after-go'), 'Apply');
    assert.equal(await page.text('#after-later'), 'Close');
    assert.deepEqual(await page.locator('.stile').evaluateAll((ts) => ts.map((t) => [t.getAttribute('aria-checked'), t.tabIndex])), [['false', -1], ['true', 0]]);
    await page.click('#after-go');
    assert.equal(await page.text('#after-go'), 'Waiting for your permission…');
    assert.ok(await page.locator('#after-go').isDisabled());
    assert.ok(await page.locator('[data-first="uxa"]').isDisabled());
    assert.deepEqual((await page.sent('startup')).map((s) => s.args), [{ first: 'windows' }]);
    await ev({ type: 'declined' });
    assert.equal(await page.text('#toast'), 'Setup needs your permission to change what starts first.');
    assert.equal(await page.text('#after-go'), 'Apply', 'the pick stays');
    await page.click('#after-go');
    await ev({ type: 'startup', first: 'windows' });
    assert.equal(await page.text('#after-note'), 'Done. From the next start, Windows comes first.');
    assert.equal(await page.text('#after-go'), 'Close');
    await page.click('[data-first="uxa"]');
    await page.click('#after-go');
    await ev({ type: 'failed', message: 'The firmware refused the change.', startup: true, undone: false });
    assert.equal(await page.text('#after-note'), 'The firmware refused the change.');
    assert.ok(await page.locator('#after-note.error').count());
    assert.equal(await page.text('#after-go'), 'Apply');
    await page.click('#after-go');
    await page.feed({ type: 'worker_exit', code: 0 });
    assert.equal(await page.text('#after-note'), 'The firmware refused the change.', 'exit 0 without an event leaves the note');
    assert.equal(await page.locator('#after-go').isDisabled(), false);
    await page.click('#after-go');
    await page.feed({ type: 'worker_exit', code: 1 });
    assert.equal(await page.text('#after-note'), "That didn't work. Try again.");
    // Picking the tile that already starts first offers no Apply.
    await page.click('[data-first="windows"]');
    assert.equal(await page.text('#after-go'), 'Close');
    assert.ok(await page.locator('#after-later').isHidden());
    // The Close beside Apply closes without acknowledging.
    await page.click('[data-first="uxa"]');
    await page.click('#after-later');
    assert.equal((await page.sent('acknowledge')).length, 0);
    assert.equal((await page.sent('window.close')).length, 1);
  });

  test('the Try again button follows the image', async () => {
    await page.feed(f.hello({ after: 'not_installed', after_how: 'straight_back' }));
    const button = async () => [await page.text('#after-go'), await page.locator('#after-go').isDisabled()];
    assert.deepEqual(await button(), ['Getting Uxa…', true]);
    const cases = [
      [f.download('downloading', { done: 0.37 * 6 * GiB }), ['Getting Uxa… 37%', true]],
      [f.download('downloading', { done: 0 }), ['Getting Uxa…', true]],
      [f.download('downloading', { done: 6 * GiB }), ['Getting Uxa…', true]],
      [f.download('verifying', { done: 6 * GiB, verified: 3 * GiB }), ['Checking the Uxa image… 50%', true]],
      [f.download('ready'), ['Try again', false]],
    ];
    for (const [message, want] of cases) {
      await page.feed(message);
      assert.deepEqual(await button(), want, JSON.stringify(message.status));
    }
    await page.click('#after-go');
    assert.equal(await page.text('#after-go'), 'Waiting for your permission…');
    assert.ok(await page.locator('#after-no').isDisabled());
    assert.equal((await page.sent('retry')).length, 1);
    // Drawn again while the approval is awaited, nothing else may start a run.
    await page.feed(f.survey({ bitlocker: 0 }));
    assert.ok(await page.locator('#after-no').isDisabled());
    assert.ok(await page.locator('#after-later').isDisabled());
    await ev({ type: 'declined' });
    assert.equal(await page.text('#toast'), 'Setup needs your permission to change the disk.');
    assert.deepEqual(await button(), ['Try again', false]);
    assert.ok(await page.locator('#after-no').isEnabled());
    // The window wouldn't start it, and says why.
    await page.click('#after-go');
    await ev({ type: 'declined', message: 'Setup needs the Uxa image before it can try again. Get it below, then press Try again.' });
    assert.equal(await page.text('#toast'), 'Setup needs the Uxa image before it can try again. Get it below, then press Try again.');
    assert.deepEqual(await button(), ['Try again', false]);
    await page.click('#after-go');
    await ev({ type: 'step', id: 'verify', state: 'running' });
    assert.equal(await page.text('#work-title'), "Getting Uxa's installer ready");
    assert.deepEqual(await page.locator('.wstep').allInnerTexts(), ['Checking the Uxa image', 'Writing the installer', 'Preparing the restart', 'Pausing BitLocker']);
    assert.ok(await page.locator('#work-cancel').isHidden());
    await ev({ type: 'failed', message: "Uxa's installer has already been on this PC, so Setup won't start it again.", undone: false });
    assert.equal(await page.text('#stopped-retry'), 'Back');
    await page.click('#stopped-retry');
    assert.equal(await page.text('#after-title'), 'Your PC came straight back');
    await page.click('#after-go');
    await ev({ type: 'step', id: 'verify', state: 'running' });
    await ev({ type: 'finished', test: false, dry_run: false, again: true, way: 'handover', last_start: 'none' });
    assert.equal(await page.text('#done-title'), 'Ready to try again');
    assert.equal(await page.text('#done-note'), "Last time this PC started Windows without giving Uxa's installer its turn. So Setup put the installer behind Windows' own start-up entry for this start, with Windows as the next choice.");
    await ev({ type: 'finished', test: false, dry_run: false, again: true, way: 'next', last_start: 'started' });
    assert.equal(await page.text('#done-note'), "Last time the installer started and didn't finish. Setup cleared what it left behind, so this start is a fresh one.");
  });

  test('a download that failed or paused, or an image that failed, is offered again', async () => {
    await page.feed(f.hello({ after: 'not_installed', after_how: 'straight_back' }));
    const cases = [
      [f.download('paused', { done: 0.5 * 6 * GiB }), 'Resume the download 50%', 'download.resume', true],
      [f.download('failed', { message: "Setup couldn't reach the download." }), 'Try the download again', 'download.start', true],
      [f.download('failed', { local: true, message: "That file isn't a Uxa image." }), 'Choose the Uxa image…', 'image.choose', false],
    ];
    for (const [message, text, cmd, choose] of cases) {
      await page.clearSent();
      await page.feed(message);
      assert.equal(await page.text('#after-go'), text);
      assert.ok(await page.locator('#after-go').isEnabled(), text);
      assert.equal(await page.locator('#after-choose').isVisible(), choose, text);
      await page.click('#after-go');
      assert.equal((await page.sent(cmd)).length, 1, text);
      if (choose) {
        await page.click('#after-choose');
        assert.equal((await page.sent('image.choose')).length, 1, text);
      }
    }
    await page.feed(f.download('ready'));
    assert.ok(await page.locator('#after-choose').isHidden());
  });

  test('without a download address: choose the image; Not now; Remove', async () => {
    await page.feed(f.hello({ after: 'not_installed', release: { version: '2', name: 'Uxa 2', url: '', size: 1, sha256: '' } }));
    assert.equal(await page.text('#after-go'), 'Choose the Uxa image…');
    await page.click('#after-go');
    assert.equal((await page.sent('image.choose')).length, 1);
    await page.click('#after-later');
    assert.equal(await page.text('#toast'), "Open Setup again whenever you're ready.");
    await page.tick(1700);
    assert.equal((await page.sent('window.close')).length, 1);
    await page.click('#after-no');
    assert.equal(await page.text('#work-title'), 'Putting things back');
    assert.equal((await page.sent('undo')).length, 1);
    await ev({ type: 'undone', note: null });
    assert.equal(await page.text('#stopped-title'), 'Everything is back as it was');
    assert.equal(await page.run(() => state.again), false);
  });

  test('the download starts by itself 1.5 s after hello, only for not installed and an idle download', async () => {
    const cases = [
      [{ after: 'not_installed' }, null, 1],
      [{ after: 'not_installed' }, f.download('idle'), 1],
      [{ after: 'not_installed' }, f.download('verifying'), 0],
      [{ after: 'not_installed' }, f.download('ready'), 0],
      [{ after: 'installed' }, null, 0],
    ];
    for (const [hello, download, want] of cases) {
      await page.clearSent();
      await page.feed(f.hello(hello));
      if (download) await page.feed(download);
      await page.tick(1400);
      assert.equal((await page.sent('download.start')).length, 0);
      await page.tick(200);
      assert.equal((await page.sent('download.start')).length, want, JSON.stringify([hello, download && download.status.phase]));
      await page.feed(f.download('idle'));
      await page.run(() => { state.imageReady = false; state.started = false; });
    }
  });

  test('a prepared PC before its restart reopens on the done page, never the install flow', async () => {
    await page.feed(f.hello({ prepared: true, restarted: false, way: 'handover' }));
    assert.equal(await page.text('#done-title'), 'Ready to restart');
    assert.equal(await page.text('#done-line'), "Setup already prepared this PC. Restart when you're ready, and Uxa's installer takes it from there.");
    assert.match(await page.text('#done-steps'), /Sign in, and your files are there\./);
    assert.ok(await page.locator('#done-undo').isVisible());
    assert.ok(await page.locator('#shell.solo').count());
  });

  test('the welcome page\'s Start-up link opens the start-up choice alone', async () => {
    await page.feed(f.hello({ startup: { first: 'uxa' } }));
    await page.click('#open-startup');
    assert.deepEqual(await words(), ['Start-up', "Choose what this PC starts when you switch it on. Windows asks for permission once. In Uxa, the same choice is in Settings, under PC Start-up.", null]);
    assert.ok(await page.locator('#after-startup').isVisible());
    assert.equal(await page.locator('[data-first="uxa"]').getAttribute('aria-checked'), 'true');
  });
});
