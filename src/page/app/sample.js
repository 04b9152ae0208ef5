// ---------------------------------------------------------------- sample mode
//
// Opened in an ordinary browser (no window.ipc), the page answers its own commands
// with made-up data, for design review and page tests. Query switches:
//   mock=NAME   the made-up PC: roomy (default), blocked, noroom, onedrive, nobrowser, battery, local, none
//               ("none" answers nothing: a test feeds messages itself)
//   page=ID     go straight to that page once the data is in (welcome, pc, ... , work, done, stopped,
//               after-installed, after-straight-back, after-failed, after-unknown, after-unsure, startup,
//               ask-restart, ask-pending, ask-resume, ask-restore_points)
//   freeze      hold the page still: no download or work moves on by itself
//   practice    a practice run (the badge shows)

// The program writes its sentences in English, whatever the page's language.
function englishGb(bytes) {
  const shown = lang;
  lang = 'en';
  try {
    return gb(bytes);
  } finally {
    lang = shown;
  }
}

const sample = {
  on: false,
  sent: [],
  said: [],
  q: null,

  start() {
    this.on = true;
    this.q = new URLSearchParams(location.search);
    this.mock = this.q.get('mock') || 'roomy';
    this.freeze = this.q.has('freeze');
    window.sample = this;
  },

  post(m, ms) {
    this.said.push(m);
    setTimeout(() => window.uxa.receive(JSON.parse(JSON.stringify(m))), ms || 0);
  },

  command(cmd, args) {
    this.sent.push({ cmd: cmd, args: args });
    if (this.mock === 'none') return;
    const act = this.answers[cmd];
    if (act) act.call(this, args || {});
  },

  release() {
    return {
      version: '2.0.0', name: 'Uxa 2.0 (Ubuntu 26.04.1)',
      url: this.mock === 'local' ? '' : 'https://example.invalid/uxa-2.0.0-amd64.iso',
      size: 6 * GiB + 312 * MiB, sha256: '0'.repeat(64),
    };
  },

  surveyMessage() {
    const disk = 954 * GiB;
    const windows = { number: 3, offset: 290 * MiB, size: disk - 1 * GiB, gpt_type: '{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}', guid: '{3f1c}', drive_letter: 'C' };
    const free = this.mock === 'noroom' ? 38 * GiB : 412 * GiB;
    const checks = [
      { id: 'windows', title: 'Windows 11 Home 25H2', detail: 'UEFI, and Secure Boot stays on', status: 'ok', action: null },
      { id: 'disk', title: '954 GB SSD', detail: 'Samsung SSD 990 PRO 1TB · NVMe', status: 'ok', action: null },
      free >= 68 * GiB
        ? { id: 'space', title: englishGb(free) + ' free on C:', detail: 'Windows keeps at least 20 GB', status: 'ok', action: null }
        : { id: 'space', title: englishGb(free) + ' free on C:', detail: 'Uxa needs at least 69.7 GB free: 40 GB for Uxa, 6.3 GB for the installer, and 22 GB Windows keeps. Free up 31.7 GB more.', status: 'block', action: { label: 'Free up space', open: 'ms-settings:storagesense' } },
      { id: 'memory', title: '16 GB memory', detail: 'AMD Ryzen 7 7840U', status: 'ok', action: null },
      { id: 'graphics', title: 'AMD Radeon 780M', detail: 'Drivers are built in', status: 'ok', action: null },
      { id: 'faststartup', title: 'Fast Startup turns off', detail: 'So Windows really shuts down, and Uxa can write to the Shared drive. Windows starts a few seconds slower from off.', status: 'info', action: null },
      this.mock === 'battery'
        ? { id: 'power', title: 'On battery (57%)', detail: "Plug in before installing: making room on the disk mustn't be interrupted.", status: 'warn', action: null }
        : { id: 'power', title: 'Plugged in', detail: '', status: 'ok', action: null },
    ];
    if (this.mock === 'blocked') {
      checks.splice(1, 1, { id: 'disk', title: '954 GB SSD', detail: "The disk is in RAID mode (Intel RST), which Linux can't see. Switch the storage mode to AHCI in the firmware settings first.", status: 'block', action: { label: 'How to switch', open: 'https://example.invalid/ahci' } });
      checks.push({ id: 'restart', title: 'Windows is waiting to finish an update', detail: 'Restart Windows so the update completes, then open Setup again. Your download picks up where it left off.', status: 'block', action: { label: 'Open Windows Update', open: 'ms-settings:windowsupdate' } });
    }
    return {
      type: 'survey', minimum: 70 * GiB,
      survey: {
        windows: 'Windows 11 Home 25H2', build: 26200, computer: 'LAPTOP-4KQ2', user: 'maria', full_name: 'María José Núñez',
        uefi: true, secure_boot: true,
        disk: { number: 0, size: disk, partition_style: 'GPT', bus_type: 'NVMe', logical_sector_size: 512,
          partitions: [{ number: 1, offset: MiB, size: 260 * MiB, gpt_type: '{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}', guid: '{e1}', drive_letter: null }, windows] },
        disk_model: 'Samsung SSD 990 PRO 1TB', media: 'SSD', windows_letter: 'C', windows_free: free,
        bitlocker: this.q.has('bitlocker') ? 1 : 0, memory: 16 * GiB, cpu: 'AMD Ryzen 7 7840U', gpus: ['AMD Radeon 780M'],
        power: { ac: this.mock !== 'battery', battery: true, percent: 57 }, pending_restart: this.mock === 'blocked',
        fast_startup: true, removable: false, error: null,
      },
      checks: checks,
    };
  },

  folders() {
    const base = 'C:\\Users\\maria\\';
    const sizes = { documents: [14.2, 3812], desktop: [0.6, 41], pictures: [48.3, 12904], music: [9.1, 1220], videos: [31.8, 96], downloads: [6.4, 388] };
    return FOLDER_ORDER.map((id) => {
      const onedrive = this.mock === 'onedrive' && id === 'documents';
      const name = id.charAt(0).toUpperCase() + id.slice(1);
      return {
        id: id, name: name, path: onedrive ? base + 'OneDrive\\' + name : base + name, default: true,
        files: 0, bytes: 0, occupied: 0, entries: 0, online_only: onedrive ? 212 : 0,
        in_onedrive: onedrive, shareable: !onedrive, done: false,
        _size: sizes[id][0] * GiB, _files: sizes[id][1],
      };
    });
  },

  personalMessage() {
    const folders = this.folders();
    this.personalFolders = folders;
    return {
      type: 'personal',
      personal: {
        region: { locale: 'es_ES.UTF-8', keyboard: { layout: 'es', variant: '' }, timezone: 'Europe/Madrid',
          windows_locale: 'es-ES', windows_keyboard: '0000040a', windows_timezone: 'Romance Standard Time' },
        look: { dark: false, accent: '#c4623a', wallpaper: null },
        wifi: ['Casa Núñez', 'Oficina 5G', 'Cafe Central'],
      },
      folders: folders.map((f) => { const c = Object.assign({}, f); delete c._size; delete c._files; return c; }),
    };
  },

  measure(ms) {
    (this.personalFolders || []).forEach((f, i) => {
      const counted = Object.assign({}, f, { files: f._files, bytes: Math.round(f._size), occupied: Math.round(f._size * 1.01), entries: f._files + 20, done: true });
      delete counted._size;
      delete counted._files;
      const half = Object.assign({}, counted, { files: Math.round(f._files / 2), bytes: Math.round(f._size / 2), done: false });
      this.post({ type: 'folder', folder: half }, ms + 200 * i);
      if (!(this.freeze && f.id === 'pictures')) this.post({ type: 'folder', folder: counted }, ms + 500 + 350 * i);
    });
  },

  profiles() {
    if (this.mock === 'nobrowser') {
      return [{ id: 'edge/Default', browser: 'edge', browser_name: 'Microsoft Edge', name: '', dir: '', firefox: false, default_browser: true, main: true, active: 0, counted: false, pages: 0, bookmarks: 0, extensions: 0, search: null, estimate: 0 }];
    }
    return [
      { id: 'firefox/abc.default-release', browser: 'firefox', browser_name: 'Firefox', name: '', dir: '', firefox: true, default_browser: true, main: true, active: 1765400000, counted: false, pages: 0, bookmarks: 0, extensions: 0, search: null, estimate: 0 },
      { id: 'chrome/Default', browser: 'chrome', browser_name: 'Google Chrome', name: 'Work', dir: '', firefox: false, default_browser: false, main: true, active: 1765000000, counted: false, pages: 0, bookmarks: 0, extensions: 0, search: null, estimate: 0 },
      { id: 'edge/Default', browser: 'edge', browser_name: 'Microsoft Edge', name: '', dir: '', firefox: false, default_browser: false, main: true, active: 0, counted: false, pages: 0, bookmarks: 0, extensions: 0, search: null, estimate: 0 },
    ];
  },

  countProfiles(ms) {
    const counts = {
      'firefox/abc.default-release': [8412, 236, 5, 'duckduckgo'],
      'chrome/Default': [2104, 58, 3, 'google'],
      'edge/Default': [0, 0, 0, 'bing'],
    };
    this.profiles().forEach((p, i) => {
      const c = counts[p.id] || [0, 0, 0, null];
      this.post({ type: 'browser', profile: Object.assign({}, p, { counted: true, pages: c[0], bookmarks: c[1], extensions: c[2], search: c[3], estimate: 180 * MiB }) }, ms + 300 * i);
    });
  },

  plan(args) {
    const s = this.surveyMessage().survey;
    const chosen = (args.folders || []).map((c) => (this.personalFolders || []).find((f) => f.id === c.id)).filter(Boolean);
    const moving = chosen.filter((f) => (args.folders.find((c) => c.id === f.id) || {}).mode === 'share').reduce((t, f) => t + f._size, 0);
    const data = chosen.reduce((t, f) => t + f._size, 0) + (args.browsers || []).length * 180 * MiB;
    const grow = typeof args.shared_grow === 'number' ? args.shared_grow : 32 * GiB;
    const shared = Math.ceil((data * 1.03 + 512 * MiB + grow) / MiB) * MiB;
    const image = this.release().size;
    const room = Math.max(0, s.windows_free - 22 * GiB - (typeof args.shrink_limit === 'number' ? Math.max(0, s.windows_free - 22 * GiB - args.shrink_limit) : 0));
    const max = room - shared - image;
    const growMax = Math.max(0, room - (shared - grow) - image - 40 * GiB);
    const common = { type: 'plan', shared: shared, grow: grow, grow_max: growMax, moving: Math.round(moving), image: image };
    if (max < 40 * GiB) {
      return Object.assign(common, { ok: false, message: 'Uxa needs ' + englishGb(40 * GiB + shared + image) + ' of free space on Windows\' drive, and ' + englishGb(Math.max(0, room)) + ' can be made available.' });
    }
    const def = Math.min(max, Math.max(40 * GiB, Math.min(128 * GiB, Math.floor(max / 2 / GiB) * GiB)));
    const size = typeof args.uxa_size === 'number' ? Math.min(Math.max(args.uxa_size, 40 * GiB), max) : def;
    const part = s.disk.partitions[1];
    const after = part.size - size - shared - image;
    return Object.assign(common, {
      ok: true, max: max, default: def, min: 40 * GiB, windows_size_after: after, windows_free_after: s.windows_free + moving - size - shared - image,
      layout: { windows_partition: 3, windows_size_before: part.size, windows_size_after: after,
        uxa: { offset: part.offset + after, size: size }, setup: { offset: 0, size: image }, shared: { offset: 0, size: shared } },
    });
  },

  download(phase, extra) {
    const total = this.release().size;
    return { type: 'download', status: Object.assign({ phase: phase, done: 0, total: total, fast: false, message: null, path: null, verified: 0 }, extra || {}) };
  },

  runDownload() {
    const total = this.release().size;
    const held = this.q.get('dl');
    if (held) {
      const at = { downloading: { done: Math.round(total * 0.42) }, paused: { done: Math.round(total * 0.42) },
        waiting: { done: Math.round(total * 0.42), message: 'No internet connection.' }, verifying: { done: total, verified: Math.round(total * 0.37) },
        failed: { message: 'The server stopped answering.' }, ready: { done: total, verified: total, path: 'C:\\Users\\maria\\AppData\\Local\\Uxa\\Setup\\download\\uxa-2.0.0-amd64.iso' } }[held] || {};
      if (held === 'downloading') this.post(this.download('downloading', { done: Math.round(total * 0.40) }), 100);
      this.post(this.download(held, at), held === 'downloading' ? 1100 : 100);
      return;
    }
    this.post(this.download('connecting'), 100);
    if (this.freeze) return;
    let done = 0;
    for (let i = 1; i <= 10; i += 1) {
      done = Math.round(total * i / 10);
      this.post(this.download('downloading', { done: done }), 300 + i * 250);
    }
    this.post(this.download('verifying', { done: total }), 3000);
    this.post(this.download('verifying', { done: total, verified: Math.round(total / 2) }), 3300);
    this.post(this.download('ready', { done: total, verified: total, path: 'C:\\Users\\maria\\AppData\\Local\\Uxa\\Setup\\download\\uxa-2.0.0-amd64.iso' }), 3700);
  },

  worker(events, gap) {
    events.forEach((ev, i) => this.post({ type: 'worker', event: ev }, 150 + i * (gap || 160)));
    if (!this.freeze) this.post({ type: 'worker_exit', code: 0 }, 200 + events.length * (gap || 160));
  },

  runWork(ids, finished) {
    const events = [];
    for (const id of ids) {
      events.push({ type: 'step', id: id, state: 'running' });
      if (id === 'image') {
        for (let i = 1; i <= 4; i += 1) events.push({ type: 'progress', id: id, done: i * GiB * 1.5, total: 6 * GiB, detail: '' });
      }
      if (this.freeze && id === 'image') {
        events.splice(events.length - 2);
        return this.worker(events);
      }
      events.push({ type: 'step', id: id, state: id === 'bitlocker' ? 'skipped' : 'done' });
    }
    events.push(finished);
    this.worker(events);
  },

  answers: {
    ready() {
      this.post({ type: 'hello', version: '0.1.0', release: this.release(), dry_run: this.q.has('practice'),
        test_disk: null, live: true, prepared: false, restarted: false, waiting: false, waiting_restarted: false,
        after: null, after_how: 'unknown', logs: null, way: null, shared: null, startup: { first: null }, bitlocker: null }, 30);
      this.post(this.surveyMessage(), 250);
      this.post(this.personalMessage(), 320);
      this.measure(500);
      this.post({ type: 'browsers', profiles: this.profiles() }, 600);
      this.countProfiles(900);
      const page = this.q.get('page');
      if (page) setTimeout(() => sample.show(page), 700);
    },
    refresh(args) {
      this.post(this.personalMessage(), 300);
      this.measure(500);
      this.post({ type: 'refreshed', manual: args.manual === true }, 800);
    },
    plan(args) {
      this.post(this.plan(args), 40);
    },
    'download.start'() { this.runDownload(); },
    'download.pause'() { this.post(this.download('paused', { done: Math.round(this.release().size * 0.42) }), 50); },
    'download.resume'() { this.post(this.download('downloading', { done: Math.round(this.release().size * 0.42) }), 50); },
    'download.fast'(args) { const d = Object.assign({}, state.download, { fast: args.on === true }); this.post({ type: 'download', status: d }, 50); },
    'image.choose'() {
      const total = this.release().size;
      this.post({ type: 'download', status: { phase: 'verifying', done: 0, total: 0, local: true } }, 100);
      this.post({ type: 'download', status: { phase: 'verifying', done: total, total: total, verified: total / 2, local: true } }, 500);
      this.post({ type: 'download', status: { phase: 'ready', done: total, total: total, verified: total, local: true, path: 'D:\\uxa-2.0.0-amd64.iso' } }, 900);
    },
    install() {
      if (this.q.get('ask')) {
        this.worker([{ type: 'step', id: 'room', state: 'running' }, { type: 'ask', id: this.q.get('ask') }]);
        return;
      }
      this.runWork(STEPS.map(([id]) => id), { type: 'finished', test: false, dry_run: state.dryRun, way: 'next' });
    },
    answer(args) {
      if (args.value === 'yes') this.runWork(['room'], { type: 'step', id: 'restore', state: 'running' });
      else this.worker([{ type: 'restart_needed' }]);
    },
    cancel() {
      this.worker([{ type: 'undoing', message: 'You cancelled.' }, { type: 'cancelled', message: 'You cancelled, so Setup put things back.', undone: true, shrink_limit: null }], 600);
    },
    undo() { this.worker([{ type: 'detail', id: 'undo', detail: 'Moving your folders back' }, { type: 'undone', note: null }], 700); },
    retry() { this.runWork(AGAIN_STEPS.map(([id]) => id), { type: 'finished', test: false, dry_run: true, again: true, way: 'handover', last_start: 'none' }); },
    startup(args) { this.worker([{ type: 'startup', first: args.first }], 600); },
    continue() { this.runWork(STEPS.map(([id]) => id), { type: 'finished', test: false, dry_run: state.dryRun, way: 'next' }); },
    restart() { if (state.dryRun) this.post({ type: 'notice', message: "This is a practice run, so the PC won't restart." }, 50); },
    'window.close'() { toast('(Sample: the window closes here.)'); },
  },

  // Holds one page still for review.
  show(page) {
    const steps = STEPS_IN_ORDER;
    if (page === 'welcome') return;
    if (steps.includes(page)) {
      for (const s of steps.slice(0, steps.indexOf(page))) state.visited.add(s);
      if (steps.indexOf(page) > 0) startDownload();
      if (page === 'install' || page === 'account') this.fillPassword();
      if (steps.indexOf(page) > steps.indexOf('browser')) state.browserConsent = true;
      go(page);
      return;
    }
    const afters = {
      'after-installed': { kind: 'installed' }, 'after-first-start': { kind: 'first_start' },
      'after-straight-back': { kind: 'not_installed', how: 'straight_back' },
      'after-failed': { kind: 'not_installed', how: 'failed', logs: 'S:\\.uxa-setup\\logs' },
      'after-unknown': { kind: 'not_installed', how: 'unknown' }, 'after-unsure': { kind: 'unsure', drive: 'S' },
      startup: { kind: 'startup' },
    };
    if (afters[page]) return showAfter(afters[page]);
    if (page.startsWith('ask-')) {
      state.worker = null;
      return showAsk(page.slice(4));
    }
    for (const s of steps) state.visited.add(s);
    if (page === 'work') {
      this.fillPassword();
      state.dryRun = true;
      this.freeze = true;
      return this.answers.install.call(this);
    }
    if (page === 'done') return showDone({ way: this.q.get('way') || 'next', dryRun: this.q.has('practice') });
    const event = page === 'stopped'
      ? { type: 'failed', message: "Windows couldn't shrink its partition (the volume is in use).", undone: true, shrink_limit: null }
      : page === 'undone' ? { type: 'undone', note: null } : null;
    if (event) {
      this.said.push({ type: 'worker', event: event });
      workerEvent(event);
    }
  },

  fillPassword() {
    $('password').value = 'sunlight';
    $('confirm').value = 'sunlight';
    validateAccount();
  },
};
