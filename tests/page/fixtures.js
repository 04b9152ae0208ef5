// Made-up messages for the page tests, shaped as the program sends them.
'use strict';

const GiB = 1024 ** 3;
const MiB = 1024 ** 2;

function hello(extra) {
  return Object.assign({
    type: 'hello', version: '0.1.0',
    release: { version: '2.0.0', name: 'Uxa 2.0 (Ubuntu 26.04.1)', url: 'https://example.invalid/uxa.iso', size: 6 * GiB, sha256: 'a'.repeat(64) },
    dry_run: false, test_disk: null, live: true, prepared: false, restarted: false, waiting: false, waiting_restarted: false,
    after: null, after_how: 'unknown', logs: null, way: null, shared: null, startup: { first: null }, bitlocker: null,
  }, extra || {});
}

function check(id, status, title, extra) {
  return Object.assign({ id: id, title: title || id, detail: '', status: status, action: null }, extra || {});
}

function survey(extra, checks) {
  const s = Object.assign({
    windows: 'Windows 11 Pro 24H2', build: 26100, computer: 'DESK-7', user: 'sam', full_name: '',
    uefi: true, secure_boot: true,
    disk: { number: 0, size: 500 * GiB, partition_style: 'GPT', bus_type: 'NVMe', logical_sector_size: 512,
      partitions: [{ number: 3, offset: MiB, size: 400 * GiB, gpt_type: '{x}', guid: '{y}', drive_letter: 'C' }] },
    disk_model: 'Disk', media: 'SSD', windows_letter: 'C', windows_free: 200 * GiB, bitlocker: 0,
    memory: 16 * GiB, cpu: 'CPU', gpus: [], power: { ac: true, battery: false, percent: null },
    pending_restart: false, fast_startup: false, removable: false, error: null,
  }, extra || {});
  return { type: 'survey', survey: s, checks: checks || [check('windows', 'ok', 'Windows 11 Pro 24H2')], minimum: 70 * GiB };
}

function folder(id, extra) {
  const name = id.charAt(0).toUpperCase() + id.slice(1);
  return Object.assign({
    id: id, name: name, path: 'C:\\Users\\sam\\' + name, default: true, files: 0, bytes: 0, occupied: 0, entries: 0,
    online_only: 0, in_onedrive: false, shareable: true, done: false,
  }, extra || {});
}

function counted(id, gib, files, extra) {
  return folder(id, Object.assign({ files: files, bytes: gib * GiB, occupied: gib * GiB, entries: files, done: true }, extra || {}));
}

function personal(folders, extra) {
  return {
    type: 'personal',
    personal: Object.assign({
      region: { locale: 'en_GB.UTF-8', keyboard: { layout: 'gb', variant: '' }, timezone: 'Europe/London',
        windows_locale: 'en-GB', windows_keyboard: '00000809', windows_timezone: 'GMT Standard Time' },
      look: { dark: true, accent: '#112233', wallpaper: null },
      wifi: [],
    }, extra || {}),
    folders: folders,
  };
}

function profile(id, extra) {
  const [browser] = id.split('/');
  const names = { chrome: 'Google Chrome', edge: 'Microsoft Edge', firefox: 'Firefox', brave: 'Brave' };
  return Object.assign({
    id: id, browser: browser, browser_name: names[browser] || browser, name: '', dir: 'C:\\p', firefox: browser === 'firefox',
    default_browser: false, main: true, active: 0, counted: false, pages: 0, bookmarks: 0, extensions: 0, search: null, estimate: 0,
  }, extra || {});
}

function plan(extra) {
  return Object.assign({
    type: 'plan', ok: true, max: 150.4 * GiB, default: 63.6 * GiB, min: 40 * GiB, layout: {}, windows_free_after: 100 * GiB,
    windows_size_after: 300 * GiB, shared: 40 * GiB, grow: 32 * GiB, grow_max: 70 * GiB, moving: 5 * GiB, image: 6 * GiB,
  }, extra || {});
}

function download(phase, extra) {
  return { type: 'download', status: Object.assign({ phase: phase, done: 0, total: 6 * GiB, fast: false, message: null, path: null, verified: 0 }, extra || {}) };
}

function worker(event) {
  return { type: 'worker', event: event };
}

module.exports = { GiB, MiB, hello, check, survey, folder, counted, personal, profile, plan, download, worker };
