// The six steps before the install, with the test playing the program.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { samplePages } = require('./support');
const f = require('./fixtures');

const { GiB } = f;
const { page } = samplePages();

const shown = (sel) => page.locator(sel).isVisible();
const disabled = (sel) => page.locator(sel).isDisabled();

describe('This PC', () => {
  test('shows notes by weight, then ticked facts, and blocks Continue while something blocks', async () => {
    await page.feed(f.hello());
    await page.run(() => go('pc'));
    assert.equal(await page.text('#pc-line'), 'Looking at this PC…');
    await page.feed(f.survey({}, [
      f.check('windows', 'ok', 'Windows 11 Pro'),
      f.check('power', 'warn', 'On battery (57%)'),
      f.check('faststartup', 'info', 'Fast Startup turns off'),
      f.check('disk', 'block', '954 GB SSD', { detail: 'RAID', action: { label: 'How to switch', open: 'https://example.invalid/raid' } }),
      f.check('memory', 'ok', '16 GB memory'),
    ]));
    assert.deepEqual(await page.locator('.notes-list .check-title').allInnerTexts(), ['954 GB SSD', 'On battery (57%)', 'Fast Startup turns off']);
    assert.deepEqual(await page.locator('.facts .check-title').allInnerTexts(), ['Windows 11 Pro', '16 GB memory']);
    assert.equal(await page.text('#pc-title'), 'One thing to sort out first');
    assert.equal(await page.text('#pc-line'), 'Nothing has changed on this PC. Setup looks before it touches anything.');
    assert.equal(await page.text('#pc-hint'), "Sort out what's marked in red, then check again.");
    assert.ok(await disabled('#pc-next'));
    await page.click('text=How to switch');
    assert.deepEqual((await page.sent('open')).map((s) => s.args), [{ target: 'https://example.invalid/raid' }]);
    assert.equal(await page.text('#rail-steps li:first-child .rail-note'), 'One thing to sort out');
  });

  test('titles by the count of blocks, and the line with notes or without', async () => {
    await page.feed(f.hello({ live: false }));
    await page.run(() => go('pc'));
    const cases = [
      [[f.check('a', 'ok', 'A')], 'This PC is ready', 'Setup looked, and changed nothing.'],
      [[f.check('a', 'ok', 'A'), f.check('b', 'info', 'B')], 'This PC is ready', 'Setup looked, and changed nothing. Worth knowing before you go on:'],
      [[f.check('a', 'block', 'A'), f.check('b', 'block', 'B')], '2 things to sort out first', 'Nothing has changed on this PC. Setup looks before it touches anything.'],
    ];
    for (const [checks, title, line] of cases) {
      await page.feed(f.survey({}, checks));
      assert.equal(await page.text('#pc-title'), title);
      assert.equal(await page.text('#pc-line'), line);
    }
    assert.equal(await page.text('#pc-hint'), "Sort out what's marked in red, then open Setup again.");
    assert.equal(await shown('#pc-again'), false);
  });

  test('Check again looks again, and Continue starts the download once and goes on', async () => {
    await page.feed(f.hello(), f.survey());
    await page.run(() => go('pc'));
    await page.click('#pc-again');
    assert.equal(await page.text('#pc-again'), 'Checking…');
    assert.ok(await disabled('#pc-again'));
    assert.deepEqual((await page.sent('refresh')).map((s) => s.args), [{ manual: true, page: 'pc' }]);
    await page.feed({ type: 'refreshed', manual: true });
    assert.equal(await page.text('#pc-again'), 'Check again');
    assert.equal(await page.text('#pc-hint'), 'Checked just now.');
    await page.click('#pc-next');
    assert.equal(await page.run(() => state.page), 'stuff');
    await page.run(() => { go('pc'); });
    await page.click('#pc-next');
    assert.equal((await page.sent('download.start')).length, 1);
    await page.feed(f.download('failed', { message: 'No internet.' }));
    await page.run(() => go('pc'));
    await page.click('#pc-next');
    assert.equal((await page.sent('download.start')).length, 2, 'a failed download may start again');
  });
});

describe('Your stuff', () => {
  test('default modes, size lines, notes and the hint', async () => {
    await page.feed(f.hello(), f.survey());
    await page.feed(f.personal([
      f.counted('documents', 5, 1200),
      f.folder('desktop', { files: 40, bytes: 2 * GiB }),
      f.folder('pictures', { default: false }),
      f.folder('music', { shareable: false, in_onedrive: true, online_only: 3 }),
    ]));
    await page.run(() => go('stuff'));
    assert.deepEqual(await page.run(() => state.modes), { documents: 'share', desktop: 'share', pictures: 'off', music: 'copy' });
    assert.deepEqual(await page.locator('.tile-size').allInnerTexts(), ['5.0 GB · 1,200 files', '2.0 GB · 40…', 'Counting…', 'Counting…']);
    assert.equal(await page.text('.tile:nth-child(4) .tile-note'), 'In OneDrive · 3 online only');
    assert.equal(await page.locator('.tile:nth-child(4) [data-mode="share"]').count(), 0);
    assert.equal(await page.text('#stuff-hint'), '7.0 GB moves to Shared · 1 MB copied to Uxa so far');
    assert.ok(await disabled('#stuff-next'), 'a chosen folder is counting');
    await page.feed({ type: 'folder', folder: f.counted('desktop', 2, 41) }, { type: 'folder', folder: f.counted('music', 1, 10, { shareable: false, in_onedrive: true }) });
    assert.equal(await page.text('#stuff-hint'), '7.0 GB moves to Shared · 1.0 GB copied to Uxa');
    assert.equal(await disabled('#stuff-next'), false);
    await page.click('.tile:nth-child(1) [data-mode="off"]');
    await page.click('.tile:nth-child(2) [data-mode="off"]');
    await page.click('.tile:nth-child(4) [data-mode="off"]');
    assert.equal(await page.text('#stuff-hint'), 'No folders chosen.');
    assert.equal(await page.text('#rail-steps li:nth-child(2) .rail-note'), 'No folders');
    await page.tick(100);
    const plans = await page.sent('plan');
    assert.deepEqual(plans[plans.length - 1].args.folders, []);
  });

  test('the plan\'s message shows in the error colour and holds Continue', async () => {
    await page.feed(f.hello(), f.survey(), f.personal([f.counted('documents', 5, 10)]));
    await page.run(() => go('stuff'));
    await page.feed(f.plan({ ok: false, message: 'Uxa needs 90 GB of free space on Windows\' drive, and 60 GB can be made available.' }));
    assert.equal(await page.text('#stuff-hint'), 'Uxa needs 90 GB of free space on Windows\' drive, and 60 GB can be made available.');
    assert.ok(await page.locator('#stuff-hint.error').count());
    assert.ok(await disabled('#stuff-next'));
  });

  test('a folder being recounted keeps its old figures, from folder and personal messages', async () => {
    await page.feed(f.hello(), f.survey(), f.personal([f.counted('documents', 5, 100)]));
    await page.run(() => go('stuff'));
    await page.feed({ type: 'folder', folder: f.folder('documents', { files: 3, bytes: 1000 }) });
    assert.equal(await page.text('.tile-size'), '5.0 GB · 100 files');
    await page.feed(f.personal([f.folder('documents', { shareable: false, in_onedrive: true })]));
    assert.equal(await page.text('.tile-size'), '5.0 GB · 100 files');
    assert.equal(await page.text('.tile-note'), 'In OneDrive', 'the new shareable and OneDrive flags are taken');
    // Another path is another folder: its figures start again.
    await page.feed(f.personal([f.folder('documents', { path: 'D:\\Docs' })]));
    assert.equal(await page.text('.tile-size'), 'Counting…');
    await page.feed({ type: 'folder', folder: f.counted('documents', 7, 9, { path: 'D:\\Docs' }) });
    assert.equal(await page.text('.tile-size'), '7.0 GB · 9 files');
  });

  test('the merge rules: to a copy when it can\'t be shared, back to shared, vanished folders dropped, one toast', async () => {
    await page.feed(f.hello(), f.survey());
    await page.feed(f.personal([f.counted('documents', 1, 1), f.counted('music', 1, 1, { shareable: false }), f.counted('videos', 1, 1)]));
    assert.deepEqual(await page.run(() => state.modes), { documents: 'share', music: 'copy', videos: 'share' });
    assert.equal(await page.locator('#toast.show').count(), 0, 'no toast for the first personal survey');
    await page.feed(f.personal([
      f.counted('documents', 1, 1, { shareable: false, in_onedrive: true }),
      f.counted('music', 1, 1),
      f.counted('pictures', 1, 1, { shareable: false }),
    ]));
    assert.deepEqual(await page.run(() => state.modes), { documents: 'copy', music: 'share', pictures: 'copy' });
    assert.equal(await page.text('#toast'), 'Documents is in OneDrive now, so Uxa gets a copy.');
    // A copy the person chose stays a copy when the folder can be shared again.
    await page.run(() => setMode('documents', 'copy'));
    await page.feed(f.personal([f.counted('documents', 1, 1, { shareable: false }), f.counted('music', 1, 1, { shareable: false })]));
    assert.equal(await page.text('#toast'), 'Music is somewhere else now, so Uxa gets a copy.');
    await page.feed(f.personal([f.counted('documents', 1, 1), f.counted('music', 1, 1)]));
    assert.deepEqual(await page.run(() => state.modes), { documents: 'copy', music: 'share' });
    assert.equal(await page.text('#toast'), 'Music is on this PC again, so it can be shared.');
  });

  test('a redraw keeps the keyboard focus on the same control', async () => {
    await page.feed(f.hello(), f.survey(), f.personal([f.folder('documents'), f.folder('music')]));
    await page.run(() => go('stuff'));
    await page.focus('[data-folder="music"][data-mode="copy"]');
    await page.feed({ type: 'folder', folder: f.counted('music', 2, 20) });
    assert.equal(await page.text('.tile:nth-child(2) .tile-size'), '2.0 GB · 20 files');
    assert.deepEqual(await page.run(() => [document.activeElement.dataset.folder, document.activeElement.dataset.mode]), ['music', 'copy']);
  });

  test('also coming: look, Wi-Fi networks and region lines; Wi-Fi hidden without networks', async () => {
    await page.feed(f.hello(), f.survey(), f.personal([], { wifi: ['Home', 'Office', 'Cafe', 'Train'], look: { dark: false, accent: null, wallpaper: 'C:\\w.jpg' } }));
    await page.run(() => go('stuff'));
    const lines = await page.locator('.also-line').allInnerTexts();
    assert.deepEqual(lines, ['Your wallpaper and light mode', 'Home, Office and 2 more, with their passwords', 'British English · GB keyboard · Europe/London']);
    assert.equal(await page.text('.also-row:nth-child(2) .also-title'), 'Wi\u2011Fi networks');
    await page.feed(f.personal([], { wifi: [] }));
    assert.equal(await page.locator('#wifi-switch').count(), 0);
    await page.feed(f.personal([], { wifi: ['Home'] }));
    await page.click('#wifi-switch');
    assert.equal((await page.run(() => installArgs())).wifi, false);
  });
});

describe('Your browser', () => {
  test('waits for the list, picks the default browser\'s main profile, and sends picks only with consent', async () => {
    await page.feed(f.hello(), f.survey());
    await page.run(() => go('browser'));
    assert.equal(await page.text('#browser-list'), 'Looking for your browsers…');
    assert.ok(await disabled('#browser-next'));
    await page.feed({ type: 'browsers', profiles: [f.profile('chrome/Default'), f.profile('edge/Default', { default_browser: true }), f.profile('edge/Profile 1', { name: 'Work', main: false, default_browser: true })] });
    assert.deepEqual(await page.locator('.row-title').allInnerTexts(), ['Google Chrome', 'Microsoft Edge Your default', 'Microsoft Edge · Work']);
    assert.deepEqual(await page.locator('.row-line').allInnerTexts(), ['Counting…', 'Counting…', 'Counting…']);
    assert.equal(await page.text('#browser-next'), 'Bring it');
    await page.feed({ type: 'browser', profile: f.profile('edge/Default', { default_browser: true, counted: true, pages: 1, bookmarks: 12, extensions: 2, search: 'duckduckgo' }) });
    assert.equal(await page.text('.row:nth-child(2) .row-line'), '1 page · 12 favourites · 2 extensions · DuckDuckGo');
    await page.click('.row:nth-child(1) .switch');
    assert.equal(await page.text('#browser-next'), 'Bring them');
    assert.equal(await page.text('#rail-steps li:nth-child(3) .rail-note'), 'Chrome and Edge');
    assert.deepEqual(await page.run(() => installArgs().browsers), [], 'nothing without consent');
    for (const kind of ['history', 'bookmarks', 'search', 'extensions']) await page.click('[data-kind="' + kind + '"]');
    assert.equal(await page.text('#browser-hint'), "Choose what comes, or don't bring it.");
    assert.ok(await disabled('#browser-next'));
    await page.click('[data-kind="bookmarks"]');
    assert.equal(await page.text('#browser-notes'), '');
    await page.click('#browser-next');
    assert.equal(await page.run(() => state.page), 'space');
    const args = await page.run(() => installArgs());
    assert.deepEqual(args.browsers, ['chrome/Default', 'edge/Default']);
    assert.deepEqual(args.browser_kinds, ['bookmarks']);
    await page.tick(100);
    const plans = await page.sent('plan');
    assert.deepEqual(plans[plans.length - 1].args.browsers, ['chrome/Default', 'edge/Default']);
  });

  test('Don\'t bring it leaves the browsers behind', async () => {
    await page.feed(f.hello(), f.survey(), { type: 'browsers', profiles: [f.profile('firefox/x', { default_browser: true })] });
    await page.run(() => go('browser'));
    await page.click('#browser-skip');
    assert.equal(await page.run(() => state.page), 'space');
    assert.deepEqual(await page.run(() => installArgs().browsers), []);
    assert.equal(await page.text('#rail-steps li:nth-child(3) .rail-note'), 'Staying behind');
  });

  test('with no profile that holds anything, the step leaves the flow and the page moves on', async () => {
    await page.feed(f.hello(), f.survey(), f.personal([f.counted('documents', 1, 1)]));
    await page.feed({ type: 'browsers', profiles: [f.profile('edge/Default')] });
    await page.run(() => go('browser'));
    await page.feed({ type: 'browser', profile: f.profile('edge/Default', { counted: true }) });
    assert.equal(await page.run(() => state.page), 'space');
    assert.deepEqual(await page.run(() => flow()), ['pc', 'stuff', 'space', 'account', 'install']);
    await page.run(() => go('stuff'));
    await page.click('#stuff-next');
    assert.equal(await page.run(() => state.page), 'space');
    assert.equal(await page.locator('#rail-steps li').count(), 5);
  });
});

describe('Room for Uxa', () => {
  test('the slider, presets and growth sizes follow the plan\'s range', async () => {
    await page.feed(f.hello(), f.survey(), f.personal([f.counted('documents', 5, 10)]));
    await page.run(() => go('space'));
    await page.feed(f.plan());
    const slider = page.locator('#space-range');
    assert.deepEqual([await slider.getAttribute('min'), await slider.getAttribute('max'), await slider.inputValue()], ['40', '150', '64']);
    assert.equal(await page.text('#space-value'), '64 GB');
    assert.deepEqual(await page.locator('.preset').evaluateAll((bs) => bs.map((b) => b.disabled)), [false, false, true]);
    assert.deepEqual(await page.locator('[data-grow]').allInnerTexts(), ['16 GB', '32 GB', '64 GB']);
    assert.equal(await page.text('.grow-line'), 'Your shared folders (5.0 GB), plus room to grow:');
    assert.equal(await page.text('.drive-note'), 'While she installs, Uxa also borrows 6.0 GB for her installer (striped), and takes that space over afterwards.');
    // Windows: 400 GB partition, 200 GB free, 5 GB moving: 195 used; free after = 400 - 195 - 64 - 6 - 40 = 95.
    assert.equal(await page.text('.key.windows'), 'Windows 290 GB · 95 GB free');
    await page.click('[data-gb="128"]');
    await page.click('[data-grow="64"]');
    await page.tick(100);
    const plans = await page.sent('plan');
    assert.deepEqual(plans[plans.length - 1].args, { uxa_size: 128 * GiB, folders: [{ id: 'documents', mode: 'share' }], shared_grow: 64 * GiB, shrink_limit: null, browsers: [] });
    assert.equal(plans.filter((p) => p.args.uxa_size === 128 * GiB).length, 1, 'asked once, 90 ms after the last change');
    // A smaller range pulls the chosen size inside it, and a growth size that no longer fits down.
    await page.feed(f.plan({ max: 100 * GiB, grow_max: 20 * GiB, moving: 0 }));
    assert.equal(await page.run(() => state.uxaGiB), 100);
    assert.equal(await page.run(() => state.growGiB), 16);
    assert.equal(await page.text('.grow-line'), 'Room for files you want in both systems:');
    assert.equal(await page.text('#rail-steps li:nth-child(4) .rail-note'), 'Uxa 100 GB · Shared 40');
  });

  test('without room: the two explanations, and no Continue', async () => {
    await page.feed(f.hello(), f.survey({ windows_free: 50 * GiB }));
    await page.run(() => go('space'));
    const noRoom = f.plan({ ok: false, max: undefined, message: 'x', shared: 2 * GiB, image: 6 * GiB });
    delete noRoom.max;
    await page.feed(noRoom);
    assert.ok(await page.locator('#space-controls').isHidden());
    assert.equal(await page.locator('#space-noroom p').innerText(),
      "There isn't room for Uxa yet. With the folders you chose, Uxa needs about 70 GB free on C: (at least 40 GB for Uxa, 2.0 GB for the Shared drive with your shared folders, 6.0 GB for the installer, and room Windows keeps). C: has 50 GB free. Setup sees it as soon as there's more.");
    assert.ok(await disabled('#space-next'));
    await page.feed(f.worker({ type: 'failed', message: 'm', undone: true, shrink_limit: 20 * GiB }));
    await page.run(() => go('space'));
    await page.feed(noRoom);
    assert.equal(await page.locator('#space-noroom p').innerText(),
      "Windows can give up only 20 GB of C: right now, because files it can't move sit near the end of the drive. With the folders you chose, Uxa and the Shared drive need about 48 GB.");
    await page.click('text=Free up space in Windows');
    assert.deepEqual((await page.sent('open')).pop().args, { target: 'ms-settings:storagesense' });
    await page.click('#space-fewer');
    assert.equal(await page.run(() => state.page), 'stuff');
  });
});

describe('Your account', () => {
  test('filled once from the survey, then the first problem found is the hint', async () => {
    await page.feed(f.hello(), f.survey({ user: 'sam', full_name: '', computer: 'DESK_7 (HOME)' }));
    await page.run(() => go('account'));
    assert.deepEqual(await page.run(() => ['realname', 'username', 'hostname'].map((id) => document.getElementById(id).value)), ['Sam', 'sam', 'desk-7--home']);
    assert.equal(await page.text('#username-note'), 'Your files go in /home/sam.');
    const cases = [
      [{ realname: '  ' }, 'Tell Uxa your name.', true],
      [{ username: 'Sam' }, 'User names use lower-case letters, digits, - and _, and start with a letter.', true],
      [{ username: 'admin' }, 'That user name belongs to the system. Choose another one.', true],
      [{ username: 'audio' }, 'That user name belongs to the system. Choose another one.', true],
      [{ username: 'Audio' }, 'User names use lower-case letters, digits, - and _, and start with a letter.', true],
      [{ hostname: '-pc' }, 'Computer names use letters, digits and dashes.', true],
      [{ password: '' }, 'Choose a password for Uxa.', false],
      [{ password: 'abc' }, 'Use at least four characters for the password.', true],
      // Counted as the order builder counts: three emoji are three characters, though six UTF-16 units.
      [{ password: '\u{1F600}\u{1F601}\u{1F602}', confirm: '\u{1F600}\u{1F601}\u{1F602}' }, 'Use at least four characters for the password.', true],
      [{ password: 'a\u{1F600}\u{1F601}b', confirm: 'a\u{1F600}\u{1F601}b' }, '', false],
      [{ password: 'abcd', confirm: '' }, 'Type the password once more to confirm it.', false],
      [{ password: 'abcd', confirm: 'abce' }, "The passwords don't match.", true],
      [{ password: 'abcd', confirm: 'abcd' }, '', false],
    ];
    for (const [values, hint, error] of cases) {
      const all = Object.assign({ realname: 'Sam', username: 'sam', hostname: 'desk', password: 'abcd', confirm: 'abcd' }, values);
      await page.run((v) => { for (const id of Object.keys(v)) document.getElementById(id).value = v[id]; validateAccount(); }, all);
      assert.equal(await page.text('#account-hint'), hint, JSON.stringify(values));
      assert.equal(await page.locator('#account-hint.error').count(), error ? 1 : 0, JSON.stringify(values));
      assert.equal(await disabled('#account-next'), hint !== '');
    }
    assert.equal(await page.text('#rail-steps li:nth-child(5) .rail-note'), 'Signs in as sam');
    await page.focus('#confirm');
    await page.keyboard.press('Enter');
    assert.equal(await page.run(() => state.page), 'install');
  });

  // One name per class the new system refuses: its account tool (":" and controls), the
  // name shown at sign-in (","), its YAML reader (DEL, C1, the line and paragraph separators).
  test('a full name the new system would refuse is refused as it is typed', async () => {
    await page.feed(f.hello(), f.survey());
    await page.run(() => go('account'));
    const refused = ['Lima, Ana', 'Ana: Lima', 'Ana\tLima', 'Ana\u0001Lima', 'Ana\u007fLima', 'Ana\u0085Lima',
      'Ana\u009fLima', 'Ana\u2028Lima', 'Ana\u2029Lima'];
    await page.run(() => {
      for (const [id, v] of [['username', 'ana'], ['hostname', 'desk'], ['password', 'abcd'], ['confirm', 'abcd']]) {
        document.getElementById(id).value = v;
      }
    });
    const fill = (name) => page.fill('#realname', name);
    for (const name of refused) {
      await fill(name);
      assert.equal(await page.text('#account-hint'), 'Write your name without a comma, a colon or a line break.', JSON.stringify(name));
      assert.equal(await disabled('#account-next'), true);
    }
    // Noncharacters (U+FDD0..U+FDEF, the last two of each plane) and the direction overrides and isolates.
    const own = [
      ['Write your name without the hidden marks that turn the direction of the text.', ['Ana\u202eLima', 'Ana\u202a', '\u2066Ana', 'Ana\u2069']],
      ['Your name holds a character that is never part of a text. Type your name again.', ['Ana\uffff', 'Ana\ufffe', 'Ana\ufdd0', 'Ana\ufdef', 'Ana\u{1fffe}', 'Ana\u{10ffff}']],
    ];
    for (const [sentence, names] of own) {
      for (const name of names) {
        await fill(name);
        assert.equal(await page.text('#account-hint'), sentence, JSON.stringify(name));
        assert.equal(await disabled('#account-next'), true);
      }
    }
    for (const name of ['Ana Lima', 'Ana "Nina" Lima sé', 'José Ñúñez', 'Ana\u00a0Lima', '\u05d0\u05d1\u200f', 'Ana\u200e', 'Ana\ufdcf', 'Ana\ufffd']) {
      await fill(name);
      assert.equal(await page.text('#account-hint'), '', name);
    }
  });

  test('the names taken from Windows are ones the new system accepts', async () => {
    await page.feed(f.hello(), f.survey({ user: 'audio', full_name: 'Lima,\tAna\u0085: sé', computer: 'PC' }));
    await page.run(() => go('account'));
    assert.deepEqual(await page.run(() => ['realname', 'username'].map((id) => document.getElementById(id).value)),
      ['Lima  Ana   sé', 'uxa']);
    // Name and user name pass: the first thing left to do is the password.
    assert.equal(await page.text('#account-hint'), 'Choose a password for Uxa.');
    for (const [typed, suggested] of [['Video', 'uxa'], ['Staff Lee', 'uxa'], ['Ana Lima', 'ana'], ['Operator', 'uxa']]) {
      await page.fill('#realname', typed);
      assert.equal(await page.inputValue('#username'), suggested, typed);
    }
  });

  // Marks of direction, overrides and noncharacters are left out, not made spaces.
  test('a right-to-left name taken from Windows keeps its words together', async () => {
    const cases = [
      ['\u200f\u05d3\u05e0\u05d4 \u05dc\u05d5\u05d9\u200e', '\u05d3\u05e0\u05d4 \u05dc\u05d5\u05d9'],
      ['Ana\u202e Lima\u202c\uffff', 'Ana Lima'],
      ['\u2067\u0646\u0648\u0631\u2069, Ana', '\u0646\u0648\u0631  Ana'],
    ];
    await page.feed(f.hello(), f.survey({ user: 'sam', full_name: '', computer: 'PC' }));
    await page.run(() => go('account'));
    for (const [full, shown] of cases) {
      await page.run((name) => {
        state.accountFilled = false;
        state.survey = Object.assign({}, state.survey, { full_name: name });
        fillAccount();
      }, full);
      assert.equal(await page.inputValue('#realname'), shown, JSON.stringify(full));
      assert.equal(await page.text('#account-hint'), 'Choose a password for Uxa.', JSON.stringify(full));
    }
  });

  test('typing the name fills the user name until the person types one', async () => {
    await page.feed(f.hello(), f.survey());
    await page.run(() => go('account'));
    await page.fill('#realname', 'Ann Lee');
    assert.equal(await page.inputValue('#username'), 'ann');
    await page.fill('#username', 'al');
    await page.fill('#realname', 'Bob');
    assert.equal(await page.inputValue('#username'), 'al');
  });
});

describe('Install', () => {
  const PHASES = [
    [{ phase: 'idle' }, 'Getting Uxa', 'Starts once this PC checks out.'],
    [{ phase: 'queued' }, 'Connecting…', 'Uxa 2.0'],
    [{ phase: 'paused', done: 3 * GiB }, 'Paused', '3.0 GB of 6.0 GB'],
    [{ phase: 'waiting', done: 1 * GiB }, 'Waiting for the internet', '1.0 GB of 6.0 GB so far. It carries on by itself.'],
    [{ phase: 'verifying', done: 6 * GiB }, 'Checking the download', ''],
    [{ phase: 'verifying', done: 6 * GiB, verified: 1.5 * GiB }, 'Checking the download', '25%'],
    [{ phase: 'verifying', local: true, total: 0 }, 'Checking the image', ''],
    [{ phase: 'ready', path: 'C:\\x\\uxa-2.0.0-amd64.iso' }, 'Uxa 2.0 is ready', 'Downloaded and checked.'],
    [{ phase: 'ready', local: true, path: 'D:\\isos\\uxa.iso' }, 'Uxa image ready', 'uxa.iso'],
    [{ phase: 'failed', message: 'The server went away.' }, 'Download stopped', 'The server went away.'],
    [{ phase: 'failed', local: true }, "That image can't be used", 'Something went wrong. Try again.'],
  ];

  test('the download card in each phase', async () => {
    await page.feed(f.hello(), f.survey());
    await page.run(() => go('install'));
    for (const [status, title, line] of PHASES) {
      await page.feed({ type: 'download', status: Object.assign({ done: 0, total: 6 * GiB, fast: false, message: null, path: null, verified: 0 }, status) });
      assert.equal(await page.text('#dl-card .card-title'), title, JSON.stringify(status));
      assert.equal(await page.text('#dl-card .card-line'), line, JSON.stringify(status));
    }
    const buttons = async () => page.locator('#dl-card button').allInnerTexts();
    await page.feed(f.download('failed', { local: true }));
    assert.deepEqual(await buttons(), ['Download it instead', 'Use another image']);
    await page.feed(f.download('paused'));
    assert.deepEqual(await buttons(), ['Resume', 'Download faster', 'Use an image I already have']);
    await page.feed(f.download('verifying'));
    assert.deepEqual(await buttons(), []);
    await page.feed(f.hello({ release: { version: '2.0.0', name: '', url: '', size: 1, sha256: '' } }), f.download('idle'));
    assert.deepEqual([await page.text('#dl-card .card-title'), await page.text('#dl-card .card-line')],
      ['Choose the Uxa image', "Put the image next to Setup, in Downloads or on a USB drive and it's found, or choose it."]);
    assert.deepEqual(await buttons(), ['Choose image…']);
  });

  test('download speed and time left come from two reports', async () => {
    await page.feed(f.hello(), f.survey());
    await page.run(() => go('install'));
    await page.feed(f.download('downloading', { done: 1 * GiB }));
    assert.equal(await page.text('#dl-card .card-title'), '1.0 GB of 6.0 GB');
    await page.tick(10000);
    await page.feed(f.download('downloading', { done: 2 * GiB }));
    // 1 GiB in 10 s: 5 GiB left is about 50 s.
    assert.equal(await page.text('#dl-card .card-title'), '2.0 GB of 6.0 GB · about a minute left');
    await page.tick(10000);
    await page.feed(f.download('downloading', { done: 2.5 * GiB }));
    const speed = await page.run(() => state.speed);
    const want = 0.85 * GiB / 10 + 0.15 * 0.5 * GiB / 10;
    assert.ok(Math.abs(speed - want) / want < 0.02, String(speed));
    await page.click('text=Download faster');
    assert.deepEqual((await page.sent('download.fast')).pop().args, { on: true });
  });

  test('Install waits for the image, a good plan and a valid account; its hints; what it sends', async () => {
    await page.feed(f.hello(), f.survey({ fast_startup: true, power: { ac: false, battery: true, percent: 40 } }, [f.check('bitlocker', 'warn', 'BitLocker is on')]));
    await page.feed(f.personal([f.counted('documents', 1, 1), f.counted('music', 1, 1, { shareable: false })], { wifi: ['Home'] }));
    await page.run(() => go('install'));
    const hint = () => page.text('#install-hint');
    await page.feed(f.plan({ ok: false, message: 'Still looking at this PC.' }));
    assert.equal(await hint(), 'Still looking at this PC.');
    await page.feed(f.plan());
    assert.equal(await hint(), 'Install becomes available when Uxa has downloaded.');
    assert.equal(await page.text('#install-title'), 'Almost there');
    await page.feed(f.download('ready'));
    assert.equal(await page.text('#install-title'), 'Ready when you are');
    assert.equal(await page.text('#install-line'), "Here's what happens next.");
    assert.equal(await hint(), 'Your account needs a look first.');
    assert.ok(await disabled('#install-go'));
    await page.run(() => { document.getElementById('password').value = 'secret1'; document.getElementById('confirm').value = 'secret1'; validateAccount(); drawInstall(); });
    assert.equal(await hint(), 'Plug in your PC before you start.');
    assert.equal(await disabled('#install-go'), false);
    assert.equal(await page.text('#install-fine'), 'Uxa gets 64 GB and the Shared drive 40 GB. Documents moves to Shared; Music is copied to Uxa. First, a restore point. Fast Startup turns off. BitLocker pauses for two restarts.');
    await page.click('#startup-card [data-first="windows"]');
    await page.click('#startup-choice');
    assert.equal(await page.text('#startup-card .card-line'), "Windows starts straight away. Change it later in Uxa's Settings, under PC Start-up.");
    await page.click('#install-go');
    assert.equal(await page.text('#install-go'), 'Waiting for your permission…');
    assert.ok(await disabled('#install-go'));
    assert.deepEqual((await page.sent('install'))[0].args, {
      uxa_size: 64 * GiB, shared_grow: 32 * GiB, folders: [{ id: 'documents', mode: 'share' }, { id: 'music', mode: 'copy' }],
      wifi: true, look: true, browsers: [], browser_kinds: ['history', 'bookmarks', 'search', 'extensions'],
      realname: 'Sam', username: 'sam', hostname: 'desk-7', password: 'secret1', same_password: false,
      startup: 'windows', startup_choice: false,
    });
    // Refused: back to a working Install button with a toast.
    await page.feed(f.worker({ type: 'declined' }));
    assert.equal(await page.text('#toast'), 'Setup needs your permission to change the disk.');
    assert.equal(await page.text('#install-go'), 'Install');
  });

  test('practiceInstall sends install even when Install is disabled, and only in a practice run', async () => {
    await page.feed(f.hello(), f.survey());
    await page.run(() => practiceInstall());
    assert.equal((await page.sent('install')).length, 0);
    await page.feed(f.hello({ dry_run: true }));
    assert.equal(await page.text('#badge'), 'Practice run');
    await page.run(() => practiceInstall());
    assert.equal((await page.sent('install')).length, 1);
    await page.feed(f.hello({ test_disk: 2 }));
    assert.equal(await page.text('#badge'), 'Test disk 2');
  });
});

describe('Looking again', () => {
  test('automatic looks only on live pages; manual ones show Looking… then Updated just now', async () => {
    await page.feed(f.hello(), f.survey(), f.personal([]));
    await page.tick(20000);
    assert.equal((await page.sent('refresh')).length, 0, 'not on the welcome page');
    await page.run(() => go('stuff'));
    await page.tick(20000);
    assert.deepEqual((await page.sent('refresh')).map((s) => s.args), [{ manual: false, page: 'stuff' }]);
    await page.click('#page-stuff [data-refresh]');
    assert.equal(await page.text('#page-stuff .fresh span'), 'Looking…');
    await page.feed({ type: 'refreshed', manual: false });
    assert.equal(await page.text('#page-stuff .fresh span'), 'Updated just now');
    await page.tick(6500);
    assert.equal(await page.locator('#page-stuff .fresh span').count(), 0);
    await page.run(() => go('account'));
    await page.clearSent();
    await page.tick(20000);
    assert.equal((await page.sent('refresh')).length, 0, 'not on the account page');
  });
});
