// Uxa Setup's page: every screen the person sees. It learns everything from the
// program's messages and answers with commands; it reads no files of its own.
'use strict';

// ---------------------------------------------------------------- constants

const GiB = 1024 * 1024 * 1024;
const MiB = 1024 * 1024;

const STEPS_IN_ORDER = ['pc', 'stuff', 'browser', 'space', 'account', 'install'];
const LIVE_PAGES = ['pc', 'stuff', 'browser', 'space', 'install'];
const STEP_NAMES = {
  pc: 'This PC', stuff: 'Your stuff', browser: 'Your browser',
  space: 'Room for Uxa', account: 'Your account', install: 'Install',
};
// Pages that come after the steps: the rail shows every step done there.
const PAST_STEPS = ['work', 'ask', 'done', 'stopped', 'after'];

const STEPS = [
  ['room', 'Making room for Uxa'],
  ['restore', 'Saving a restore point'],
  ['verify', 'Checking the Uxa image'],
  ['partitions', "Creating Uxa's partitions and Shared"],
  ['image', 'Writing the installer'],
  ['move', 'Moving your folders to Shared'],
  ['files', 'Copying your files'],
  ['browser', 'Bringing your browser'],
  ['settings', 'Bringing your settings'],
  ['startup', 'Preparing the restart'],
  ['bitlocker', 'Pausing BitLocker'],
];
const AGAIN_STEPS = [
  ['verify', 'Checking the Uxa image'],
  ['image', 'Writing the installer'],
  ['startup', 'Preparing the restart'],
  ['bitlocker', 'Pausing BitLocker'],
];
const UNDO_STEPS = [['undo', "Undoing Setup's changes"]];

const GROW = [16, 32, 64, 128];
const SIZES = [[64, 'Apps and your files'], [128, 'Room for local AI too'], [256, 'Games and big projects']];
const MENU_KEYS = 'often Esc, F9, F12 or F8';
const RESERVED = ['root', 'daemon', 'bin', 'sys', 'sync', 'games', 'man', 'lp', 'mail', 'news', 'uucp',
  'proxy', 'www-data', 'backup', 'list', 'irc', 'nobody', 'admin', 'sudo', 'ubuntu', 'syslog', 'messagebus'];
const KIND_NAMES = { history: 'History', bookmarks: 'Bookmarks', search: 'Search engine', extensions: 'Extensions' };
const ENGINE_NAMES = {
  google: 'Google', duckduckgo: 'DuckDuckGo', bing: 'Bing', brave: 'Brave Search',
  ecosia: 'Ecosia', startpage: 'Startpage',
};
const FOLDER_ORDER = ['documents', 'desktop', 'pictures', 'music', 'videos', 'downloads'];
const NBH = '\u2011'; // non-breaking hyphen, wherever the page writes Wi-Fi

// ---------------------------------------------------------------- state

const state = {
  page: 'welcome',
  release: {},
  dryRun: false,
  testDisk: null,
  live: false,
  survey: null, checks: [],
  personal: null, folders: [],
  modes: {},
  touched: new Set(),
  browsers: null,
  browserPick: new Set(),
  browserKinds: new Set(['history', 'bookmarks', 'search', 'extensions']),
  browserConsent: null,
  browserTouched: false,
  plan: null,
  uxaGiB: null,
  growGiB: 32,
  download: { phase: 'idle' }, imageReady: false, started: false,
  speed: null, lastSample: null,
  worker: null,
  cancelArmed: false, undoing: false,
  shrinkLimit: null, retrySmaller: false,
  resuming: false,
  ask: null, answer: null,
  visited: new Set(),
  solo: false,
  startup: 'uxa', startupChoice: true,
  refreshing: false, refreshedAt: 0,
  // the after-restart page
  after: null,
  again: false, againBusy: false,
  first: null, firstPick: null, firstBusy: false, firstNote: '',
  bitlocker: null,
  // small things of this page's own
  look: true, wifi: true,
  accountFilled: false, usernameTyped: false,
  personalSeen: false,
  installing: false,
  undoFrom: null,
  stopped: null,
  doneInfo: null,
  hasPicture: false,
};

const $ = (id) => document.getElementById(id);

// ---------------------------------------------------------------- text functions

function gb(bytes) {
  const v = Number(bytes) / GiB;
  if (v >= 100) return Math.round(v) + ' GB';
  if (v >= 10) return v.toFixed(1).replace(/\.0$/, '') + ' GB';
  if (v >= 1) return v.toFixed(1) + ' GB';
  return Math.max(1, Math.round(Number(bytes) / MiB)) + ' MB';
}

function count(n) {
  return Number(n).toLocaleString();
}

function plural(n, one, many) {
  return count(n) + ' ' + (n === 1 ? one : many);
}

function minutes(seconds) {
  if (typeof seconds !== 'number' || !isFinite(seconds) || seconds <= 0) return '';
  if (seconds < 90) return 'about a minute left';
  const m = Math.round(seconds / 60);
  if (m < 60) return 'about ' + m + ' minutes left';
  const h = Math.floor(m / 60);
  const r = m % 60;
  return 'about ' + h + ' hour' + (h > 1 ? 's' : '') + (r > 0 ? ' ' + r + ' min' : '') + ' left';
}

function list(items) {
  if (items.length <= 1) return items.join('');
  if (items.length === 2) return items[0] + ' and ' + items[1];
  return items.slice(0, -1).join(', ') + ' and ' + items[items.length - 1];
}

function esc(text) {
  return String(text).replace(/[&<>"']/g, (c) =>
    ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

// Wi-Fi never breaks across lines.
function wifiText(text) {
  return text.replace(/Wi-Fi/g, 'Wi' + NBH + 'Fi');
}

let toastTimer = 0;
function toast(text) {
  const box = $('toast');
  box.textContent = text;
  box.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => box.classList.remove('show'), 4200);
}

const FOCUS_KEYS = ['folder', 'mode', 'index', 'kind', 'gb', 'grow', 'open', 'first'];

// Repaints a box only when its HTML changed, and keeps the keyboard focus on the
// same control, so that lists redrawn on every message never flicker.
function paint(box, html) {
  if (!box || box._painted === html) return;
  const active = document.activeElement;
  let key = null;
  if (active && box.contains(active)) {
    key = FOCUS_KEYS.filter((k) => active.dataset[k] !== undefined)
      .map((k) => '[data-' + k + '="' + CSS.escape(active.dataset[k]) + '"]').join('');
  }
  box.innerHTML = html;
  box._painted = html;
  if (key) {
    const again = box.querySelector(key);
    if (again) again.focus();
  }
}

function setText(id, text) {
  const el = $(id);
  if (el && el.textContent !== text) el.textContent = text;
}

function later(ms, fn) {
  return setTimeout(fn, ms);
}

// ---------------------------------------------------------------- talking to the program

function send(cmd, args) {
  const text = JSON.stringify({ cmd: cmd, args: args === undefined ? {} : args });
  if (window.ipc) window.ipc.postMessage(text);
  else sample.command(cmd, args === undefined ? {} : args);
}

const handlers = {};

window.uxa = {
  receive(m) {
    if (!m || typeof m !== 'object') return;
    const handler = Object.prototype.hasOwnProperty.call(handlers, m.type) ? handlers[m.type] : null;
    if (handler) handler(m);
  },
};

// ---------------------------------------------------------------- navigation

function flow() {
  if (state.browsers !== null && shownProfiles().length === 0) {
    return STEPS_IN_ORDER.filter((s) => s !== 'browser');
  }
  return STEPS_IN_ORDER.slice();
}

function previousStep(page) {
  const steps = flow();
  const i = steps.indexOf(page);
  return i > 0 ? steps[i - 1] : 'welcome';
}

function nextStep(page) {
  const steps = flow();
  const i = steps.indexOf(page);
  return i >= 0 && i + 1 < steps.length ? steps[i + 1] : page;
}

function go(page, back) {
  state.page = page;
  const welcome = page === 'welcome';
  $('welcome').hidden = !welcome;
  $('shell').hidden = welcome;
  $('shell').classList.toggle('solo', state.solo);
  for (const section of document.querySelectorAll('.page')) {
    const on = section.dataset.page === page;
    section.hidden = !on;
    if (on) {
      section.classList.remove('enter', 'enter-back');
      void section.offsetWidth; // restart the slide-in
      section.classList.add(back ? 'enter-back' : 'enter');
    }
  }
  if (welcome) {
    const w = $('welcome');
    w.classList.remove('enter');
    void w.offsetWidth;
    w.classList.add('enter');
  }
  if (STEPS_IN_ORDER.includes(page)) state.visited.add(page);
  if (page === 'space' || page === 'stuff' || page === 'install') requestPlan();
  if (page === 'browser') drawBrowser();
  if (page === 'install') drawInstall();
  if (page === 'account') validateAccount();
  drawPage(page);
  drawRail();
  drawFresh();
  if (page === 'account') {
    later(60, () => { if (state.page === 'account') $('realname').focus(); });
  } else {
    const title = welcome ? $('welcome-title') : document.querySelector('.page[data-page="' + page + '"] h2');
    if (title) title.focus({ preventScroll: true });
  }
}

function drawPage(page) {
  switch (page) {
    case 'pc': drawPc(); break;
    case 'stuff': drawStuff(); break;
    case 'space': drawSpace(); break;
    case 'work': drawWork(); break;
    default: break;
  }
}

// The step whose rail entry is current: Install stays current while the work goes on.
function currentStep() {
  if (STEPS_IN_ORDER.includes(state.page)) return state.page;
  if (['work', 'ask', 'stopped'].includes(state.page)) return 'install';
  return null;
}

function railNote(step) {
  switch (step) {
    case 'pc': {
      if (!state.survey) return '';
      const n = state.checks.filter((c) => c.status === 'block').length;
      return n === 0 ? 'Ready' : n === 1 ? 'One thing to sort out' : n + ' things to sort out';
    }
    case 'stuff': {
      const chosen = chosenFolders();
      if (chosen.length === 0) return 'No folders';
      const shared = chosen.filter((f) => state.modes[f.id] === 'share').length;
      const copied = chosen.length - shared;
      return [shared ? shared + ' shared' : '', copied ? copied + ' copied' : ''].filter(Boolean).join(' · ');
    }
    case 'browser': {
      if (state.browserConsent === false) return 'Staying behind';
      const names = [];
      for (const p of pickedProfiles()) {
        const name = p.browser_name.replace(/^(Microsoft|Google|Mozilla) /, '');
        if (!names.includes(name)) names.push(name);
      }
      return list(names);
    }
    case 'space': {
      if (state.uxaGiB === null) return '';
      let note = 'Uxa ' + state.uxaGiB + ' GB';
      if (state.plan && state.plan.shared) note += ' · Shared ' + Math.round(state.plan.shared / GiB);
      return note;
    }
    case 'account': {
      const a = accountCheck();
      return a.ok ? 'Signs in as ' + a.username : '';
    }
    case 'install':
      return state.imageReady ? 'Uxa is ready' : '';
    default:
      return '';
  }
}

function drawRail() {
  const steps = flow();
  const current = currentStep();
  const past = PAST_STEPS.includes(state.page);
  const at = steps.indexOf(current);
  let html = '';
  steps.forEach((step, i) => {
    const isCurrent = step === current;
    const done = (past && !isCurrent) || (at >= 0 && i < at) || (state.page === 'done');
    const visited = state.visited.has(step);
    const enabled = visited && !isCurrent && !past;
    const note = visited ? railNote(step) : '';
    const cls = ['rail-step', isCurrent ? 'current' : '', done ? 'done' : ''].filter(Boolean).join(' ');
    html += '<li class="' + cls + '"><button type="button" data-open="' + step + '"' +
      (enabled ? '' : ' disabled') + (isCurrent ? ' aria-current="step"' : '') + '>' +
      '<span class="rail-dot" aria-hidden="true"></span>' +
      '<span class="rail-name">' + esc(STEP_NAMES[step]) + '</span>' +
      (note ? '<span class="rail-note">' + esc(note) + '</span>' : '') +
      '</button></li>';
  });
  paint($('rail-steps'), html);
  drawRailDownload();
}

function drawRailDownload() {
  const d = state.download;
  const box = $('rail-dl');
  const begun = state.started || d.phase !== 'idle';
  box.hidden = !begun;
  if (!begun) return;
  const card = downloadCard();
  paint(box, '<p class="rail-dl-title">' + esc(card.railTitle || card.title) + '</p>' +
    '<p class="rail-dl-line">' + esc(card.short) + '</p>' +
    progressHtml(card));
}

// ---------------------------------------------------------------- looking again

function refresh(manual) {
  if (!state.live || state.worker || state.undoing) return;
  if (!manual) {
    if (!LIVE_PAGES.includes(state.page) || document.visibilityState !== 'visible') return;
  } else {
    state.refreshing = true;
    drawFresh();
  }
  send('refresh', { manual: !!manual, page: state.page });
}

let freshTimer = 0;
function freshText() {
  if (state.refreshing) return 'Looking…';
  if (state.refreshedAt && Date.now() - state.refreshedAt < 6000) return 'Updated just now';
  return '';
}

function drawFresh() {
  const text = freshText();
  for (const el of document.querySelectorAll('[data-fresh]')) {
    paint(el, (text ? '<span>' + esc(text) + '</span>' : '') +
      (state.live ? '<button type="button" class="link small" data-refresh' +
        (state.refreshing ? ' disabled' : '') + '>Look again</button>' : ''));
  }
  const again = $('pc-again');
  again.hidden = !state.live;
  again.disabled = state.refreshing;
  again.textContent = state.refreshing ? 'Checking…' : 'Check again';
  if (state.page === 'pc') drawPcHint();
}

// ---------------------------------------------------------------- This PC

const WEIGHT = { block: 0, warn: 1, info: 2, ok: 3 };

function drawPc() {
  if (!state.survey) {
    setText('pc-title', 'This PC');
    setText('pc-line', 'Looking at this PC…');
    paint($('pc-checks'), '<div class="looking"><span class="spinner" aria-hidden="true"></span></div>');
    $('pc-next').disabled = true;
    drawPcHint();
    return;
  }
  const notes = state.checks.filter((c) => c.status !== 'ok')
    .sort((a, b) => WEIGHT[a.status] - WEIGHT[b.status]);
  const facts = state.checks.filter((c) => c.status === 'ok');
  const blocks = notes.filter((c) => c.status === 'block').length;
  setText('pc-title', blocks === 0 ? 'This PC is ready'
    : blocks === 1 ? 'One thing to sort out first' : blocks + ' things to sort out first');
  setText('pc-line', blocks ? 'Nothing has changed on this PC. Setup looks before it touches anything.'
    : 'Setup looked, and changed nothing.' + (notes.length ? ' Worth knowing before you go on:' : ''));
  let html = '';
  if (notes.length) {
    html += '<ul class="notes-list">';
    for (const c of notes) {
      html += '<li class="check ' + esc(c.status) + '"><span class="glyph" aria-hidden="true">' +
        (c.status === 'info' ? 'i' : '!') + '</span><div><p class="check-title">' + esc(c.title) + '</p>' +
        (c.detail ? '<p class="check-detail">' + esc(c.detail) + '</p>' : '') +
        (c.action ? '<button type="button" class="link" data-open="' + esc(c.action.open) + '">' +
          esc(c.action.label) + '</button>' : '') + '</div></li>';
    }
    html += '</ul>';
  }
  if (facts.length) {
    html += '<ul class="facts">';
    for (const c of facts) {
      html += '<li><span class="tick" aria-hidden="true">' + TICK + '</span><div><p class="check-title">' +
        esc(c.title) + '</p>' + (c.detail ? '<p class="check-detail">' + esc(c.detail) + '</p>' : '') +
        '</div></li>';
    }
    html += '</ul>';
  }
  paint($('pc-checks'), html);
  $('pc-next').disabled = blocks > 0;
  drawPcHint();
}

function drawPcHint() {
  const blocked = state.checks.some((c) => c.status === 'block');
  let hint = '';
  if (state.survey && blocked) {
    hint = state.live ? "Sort out what's marked in red, then check again."
      : "Sort out what's marked in red, then open Setup again.";
  } else if (state.refreshedAt && Date.now() - state.refreshedAt < 6000) {
    hint = 'Checked just now.';
  }
  setText('pc-hint', hint);
}

const TICK = '<svg viewBox="0 0 16 16"><path d="M3.5 8.5l3 3 6-7"/></svg>';

// ---------------------------------------------------------------- Your stuff

function defaultMode(f) {
  if (!f.default) return 'off';
  return f.shareable ? 'share' : 'copy';
}

function chosenFolders() {
  return state.folders.filter((f) => (state.modes[f.id] || 'off') !== 'off');
}

function choices() {
  return chosenFolders().map((f) => ({ id: f.id, mode: state.modes[f.id] }));
}

function counting(f) {
  return !f.done;
}

const FOLDER_ICONS = {
  documents: '<path d="M7 3.5h7l4 4v12a1 1 0 0 1-1 1H7a1 1 0 0 1-1-1v-15a1 1 0 0 1 1-1z"/><path d="M14 3.5v4h4M9 12h6M9 15h6"/>',
  desktop: '<rect x="3.5" y="4.5" width="17" height="11" rx="1.5"/><path d="M9 19.5h6M12 15.5v4"/>',
  pictures: '<rect x="3.5" y="5" width="17" height="14" rx="1.5"/><circle cx="9" cy="10" r="1.6"/><path d="M4 17l5-4.5 3.5 3 3-2.5 4.5 4"/>',
  music: '<path d="M9.5 17.5v-11l9-2v11"/><circle cx="7.5" cy="17.5" r="2"/><circle cx="16.5" cy="15.5" r="2"/>',
  videos: '<rect x="3.5" y="6" width="12" height="12" rx="1.5"/><path d="M15.5 10.5l5-3v9l-5-3"/>',
  downloads: '<path d="M12 4v11M7.5 10.5L12 15l4.5-4.5M5 19.5h14"/>',
};

function folderIcon(id) {
  return '<svg viewBox="0 0 24 24" aria-hidden="true">' + (FOLDER_ICONS[id] || FOLDER_ICONS.documents) + '</svg>';
}

function sizeLine(f) {
  if (f.done) return gb(f.bytes) + ' · ' + plural(f.files, 'file', 'files');
  if (f.files > 0) return gb(f.bytes) + ' · ' + count(f.files) + '…';
  return 'Counting…';
}

function drawStuff() {
  let html = '';
  for (const f of state.folders) {
    const mode = state.modes[f.id] || 'off';
    const notes = [];
    if (!f.shareable) notes.push(f.in_onedrive ? 'In OneDrive' : 'Not on this PC');
    if (f.online_only > 0) notes.push(count(f.online_only) + ' online only');
    const modes = (f.shareable ? [['share', 'Shared']] : []).concat([['copy', 'Copy'], ['off', 'Off']]);
    html += '<div class="tile ' + (mode === 'off' ? 'off' : 'on') + '">' +
      '<span class="tile-icon ' + (mode === 'share' ? 'shared' : '') + '">' + folderIcon(f.id) + '</span>' +
      '<p class="tile-name">' + esc(f.name) + '</p>' +
      '<p class="tile-size' + (f.done ? '' : ' counting') + '">' + esc(sizeLine(f)) + '</p>' +
      (notes.length ? '<p class="tile-note">' + esc(notes.join(' · ')) + '</p>' : '') +
      '<div class="seg" role="group" aria-label="' + esc(f.name) + '">' +
      modes.map(([m, label]) => '<button type="button" data-folder="' + esc(f.id) + '" data-mode="' + m + '"' +
        ' aria-pressed="' + (mode === m) + '">' + label + '</button>').join('') +
      '</div></div>';
  }
  if (!state.personal && state.folders.length === 0) {
    html = '<div class="looking"><span class="spinner" aria-hidden="true"></span></div>';
  }
  paint($('stuff-folders'), html);
  drawAlso();
  drawStuffHint();
}

function drawStuffHint() {
  const chosen = chosenFolders();
  const hint = $('stuff-hint');
  const plan = state.plan;
  let text;
  let error = false;
  if (plan && !plan.ok && plan.message) {
    text = plan.message;
    error = true;
  } else if (chosen.length === 0) {
    text = 'No folders chosen.';
  } else {
    let shared = 0;
    let copied = 0;
    for (const f of chosen) {
      if (state.modes[f.id] === 'share') shared += f.bytes;
      else copied += f.bytes;
    }
    const parts = [];
    if (chosen.some((f) => state.modes[f.id] === 'share')) parts.push(gb(shared) + ' moves to Shared');
    if (chosen.some((f) => state.modes[f.id] === 'copy')) parts.push(gb(copied) + ' copied to Uxa');
    text = parts.join(' · ') + (chosen.some(counting) ? ' so far' : '');
  }
  hint.textContent = text;
  hint.classList.toggle('error', error);
  $('stuff-next').disabled = chosen.some(counting) || (plan !== null && !plan.ok);
}

function regionLine(region) {
  let language = region.windows_locale || region.locale || '';
  try {
    const names = new Intl.DisplayNames(undefined, { type: 'language' });
    language = names.of(region.windows_locale) || language;
  } catch (e) {
    // an odd locale name stays as it is
  }
  const layout = (region.keyboard && region.keyboard.layout) || '';
  return [language, layout ? layout.toUpperCase() + ' keyboard' : '', region.timezone || '']
    .filter(Boolean).join(' · ');
}

function wifiLine(names) {
  let text = names.slice(0, 2).join(', ');
  if (names.length > 2) text += ' and ' + (names.length - 2) + ' more';
  return text + ', with their passwords';
}

function switchHtml(id, on, label) {
  return '<button type="button" class="switch" role="switch" id="' + id + '" aria-checked="' + on +
    '" aria-label="' + esc(label) + '"><span></span></button>';
}

function drawAlso() {
  const p = state.personal;
  if (!p) {
    paint($('stuff-also'), '');
    return;
  }
  const look = p.look || {};
  const lookParts = [];
  if (look.wallpaper) lookParts.push('Your wallpaper');
  lookParts.push(look.dark ? 'dark mode' : 'light mode');
  if (look.accent) lookParts.push('accent colour');
  const lookLine = list(lookParts);
  const wifi = Array.isArray(p.wifi) ? p.wifi : [];
  let html = '<div class="also-row">' +
    (look.wallpaper ? '<img class="thumb" src="wallpaper" alt="" onerror="this.hidden=true">'
      : '<span class="thumb blank" aria-hidden="true"></span>') +
    '<div><p class="also-title">Wallpaper and colours</p><p class="also-line">' +
    esc(lookLine.charAt(0).toUpperCase() + lookLine.slice(1)) + '</p></div>' +
    switchHtml('look-switch', state.look, 'Wallpaper and colours') + '</div>';
  if (wifi.length) {
    html += '<div class="also-row"><span class="also-icon" aria-hidden="true">' + WIFI_ICON + '</span>' +
      '<div><p class="also-title">Wi' + NBH + 'Fi networks</p><p class="also-line">' + esc(wifiLine(wifi)) +
      '</p></div>' + switchHtml('wifi-switch', state.wifi, 'Wi-Fi networks') + '</div>';
  }
  if (p.region) {
    html += '<div class="also-row"><span class="also-icon" aria-hidden="true">' + GLOBE_ICON + '</span>' +
      '<div><p class="also-title">Language and region</p><p class="also-line">' + esc(regionLine(p.region)) +
      '</p></div><span class="always">Always</span></div>';
  }
  paint($('stuff-also'), html);
}

const WIFI_ICON = '<svg viewBox="0 0 24 24"><path d="M3.5 9.5a12 12 0 0 1 17 0M6.5 12.8a7.5 7.5 0 0 1 11 0M9.6 16a3 3 0 0 1 4.8 0"/><circle cx="12" cy="19" r="1"/></svg>';
const GLOBE_ICON = '<svg viewBox="0 0 24 24"><circle cx="12" cy="12" r="8.5"/><path d="M3.5 12h17M12 3.5c2.5 2.6 3.5 5.4 3.5 8.5s-1 5.9-3.5 8.5c-2.5-2.6-3.5-5.4-3.5-8.5s1-5.9 3.5-8.5z"/></svg>';

function setMode(id, mode) {
  state.modes[id] = mode;
  state.touched.add(id);
  requestPlan();
  drawStuff();
  drawRail();
}

// ---------------------------------------------------------------- Your browser

function shownProfiles() {
  if (!state.browsers) return [];
  return state.browsers.filter((p) => !(p.counted && !p.pages && !p.bookmarks && !p.extensions));
}

function defaultPicks() {
  if (state.browserTouched) return;
  const shown = shownProfiles();
  let picks = shown.filter((p) => p.default_browser && p.main);
  if (picks.length === 0 && shown.length) picks = [shown[0]];
  state.browserPick = new Set(picks.map((p) => p.id));
}

function pickedProfiles() {
  return shownProfiles().filter((p) => state.browserPick.has(p.id));
}

// Only listed, picked profiles, and only with the person's yes.
function chosenBrowsers() {
  if (state.browserConsent !== true) return [];
  return pickedProfiles().map((p) => p.id);
}

function profileName(p) {
  return p.name ? p.browser_name + ' · ' + p.name : p.browser_name;
}

function profileDetails(p) {
  if (!p.counted) return 'Counting…';
  const parts = [];
  if (p.pages) parts.push(plural(p.pages, 'page', 'pages'));
  if (p.bookmarks) {
    parts.push(p.browser === 'edge' ? plural(p.bookmarks, 'favourite', 'favourites')
      : plural(p.bookmarks, 'bookmark', 'bookmarks'));
  }
  if (p.extensions) parts.push(plural(p.extensions, 'extension', 'extensions'));
  if (p.search && ENGINE_NAMES[p.search]) parts.push(ENGINE_NAMES[p.search]);
  return parts.join(' · ');
}

function drawBrowser() {
  const next = $('browser-next');
  if (state.browsers === null) {
    paint($('browser-list'), '<p class="looking-line"><span class="spinner small" aria-hidden="true"></span>Looking for your browsers…</p>');
    paint($('browser-kinds'), '');
    paint($('browser-notes'), '');
    next.disabled = true;
    setText('browser-hint', '');
    return;
  }
  const shown = shownProfiles();
  let html = '';
  shown.forEach((p, i) => {
    const on = state.browserPick.has(p.id);
    html += '<div class="row' + (on ? ' on' : '') + '"><span class="row-icon" aria-hidden="true">' +
      esc(p.browser_name.replace(/^(Microsoft|Google|Mozilla) /, '').charAt(0)) + '</span><div class="row-text">' +
      '<p class="row-title">' + esc(profileName(p)) +
      (p.default_browser && p.main ? ' <span class="tag">Your default</span>' : '') + '</p>' +
      '<p class="row-line">' + esc(profileDetails(p)) + '</p></div>' +
      '<button type="button" class="switch" role="switch" data-index="' + i + '" aria-checked="' + on +
      '" aria-label="' + esc(profileName(p)) + '"><span></span></button></div>';
  });
  paint($('browser-list'), html);
  let kinds = '';
  for (const kind of Object.keys(KIND_NAMES)) {
    kinds += '<button type="button" class="chip" data-kind="' + kind + '" aria-pressed="' +
      state.browserKinds.has(kind) + '">' + KIND_NAMES[kind] + '</button>';
  }
  paint($('browser-kinds'), kinds);
  const notes = [];
  if (state.browserKinds.has('history')) notes.push('History from the last six months.');
  if (state.browserKinds.has('extensions')) notes.push('Extensions are offered again from the Chrome Web Store.');
  paint($('browser-notes'), notes.map((n) => '<p>' + esc(n) + '</p>').join(''));
  const picks = pickedProfiles().length;
  const kindsOn = state.browserKinds.size;
  next.textContent = picks === 1 ? 'Bring it' : 'Bring them';
  next.disabled = picks === 0 || kindsOn === 0;
  setText('browser-hint', picks === 0 ? "Pick a browser to bring, or don't bring one."
    : kindsOn === 0 ? "Choose what comes, or don't bring it." : 'Nothing is copied until you install.');
}

// A step that left the flow takes the person on to the next one.
function leaveBrowserIfGone() {
  if (state.page === 'browser' && !flow().includes('browser')) go('space');
}

// ---------------------------------------------------------------- Room for Uxa

function windowsPartition() {
  const s = state.survey;
  if (!s || !s.disk || !Array.isArray(s.disk.partitions)) return null;
  const letter = (s.windows_letter || 'C').toUpperCase();
  return s.disk.partitions.find((p) => (p.drive_letter || '').toUpperCase() === letter) || null;
}

function windowsDrive() {
  return ((state.survey && state.survey.windows_letter) || 'C') + ':';
}

function range() {
  const plan = state.plan;
  if (!plan || !plan.ok || typeof plan.max !== 'number') return null;
  return { min: Math.round(plan.min / GiB), max: Math.floor(plan.max / GiB), def: Math.round(plan.default / GiB) };
}

function growChoices() {
  const plan = state.plan;
  const most = plan && typeof plan.grow_max === 'number' ? plan.grow_max : 0;
  return GROW.filter((g) => g * GiB <= most);
}

// Keeps the chosen sizes inside what the last plan allows; true when one moved.
function keepSizesInRange() {
  let moved = false;
  const r = range();
  if (r) {
    let size = state.uxaGiB === null ? r.def : state.uxaGiB;
    size = Math.min(Math.max(size, r.min), r.max);
    if (size !== state.uxaGiB) {
      moved = state.uxaGiB !== null;
      state.uxaGiB = size;
    }
  }
  const grows = growChoices();
  if (grows.length && !grows.includes(state.growGiB)) {
    const fits = grows.filter((g) => g <= state.growGiB);
    state.growGiB = fits.length ? fits[fits.length - 1] : grows[0];
    moved = true;
  }
  return moved;
}

function drawSpace() {
  const plan = state.plan;
  const r = range();
  const noRoom = plan !== null && typeof plan.max !== 'number';
  $('space-controls').hidden = !r;
  $('space-noroom').hidden = !noRoom;
  $('space-next').disabled = !(plan && plan.ok);
  const hint = $('space-hint');
  hint.textContent = '';
  hint.classList.remove('error');
  if (r) {
    const slider = $('space-range');
    slider.min = r.min;
    slider.max = r.max;
    if (Number(slider.value) !== state.uxaGiB) slider.value = state.uxaGiB;
    const fill = r.max > r.min ? (state.uxaGiB - r.min) / (r.max - r.min) : 1;
    slider.style.setProperty('--fill', (fill * 100).toFixed(2) + '%');
    setText('space-value', state.uxaGiB + ' GB');
    paint($('space-presets'), SIZES.map(([size, label]) => {
      const inside = size >= r.min && size <= r.max;
      return '<button type="button" class="preset" data-gb="' + size + '"' + (inside ? '' : ' disabled') +
        ' aria-pressed="' + (state.uxaGiB === size) + '"><b>' + size + ' GB</b><span>' + esc(label) +
        '</span></button>';
    }).join(''));
    const grows = growChoices();
    if (grows.length) {
      const moving = plan.moving || 0;
      const line = moving > 0 ? 'Your shared folders (' + gb(moving) + '), plus room to grow:'
        : 'Room for files you want in both systems:';
      paint($('space-grow'), '<p class="grow-line">' + esc(line) + '</p><div class="seg">' +
        grows.map((g) => '<button type="button" data-grow="' + g + '" aria-pressed="' + (state.growGiB === g) +
          '">' + g + ' GB</button>').join('') + '</div>');
    } else {
      paint($('space-grow'), '');
    }
  }
  drawDriveBar();
  if (noRoom) drawNoRoom();
  else if (plan && !plan.ok && plan.message) {
    hint.textContent = plan.message;
    hint.classList.add('error');
  }
}

function drawDriveBar() {
  const part = windowsPartition();
  const plan = state.plan;
  if (!part || !state.survey || !plan || typeof plan.max !== 'number') {
    paint($('space-bar'), '');
    return;
  }
  const size = part.size;
  const free = state.survey.windows_free || 0;
  const moving = plan.moving || 0;
  const used = Math.max(0, size - free - moving);
  const uxa = (state.uxaGiB || 0) * GiB;
  const borrowed = plan.image || 0;
  const shared = plan.shared || 0;
  const freeAfter = Math.max(0, size - used - uxa - borrowed - shared);
  const segments = [['used', used], ['free', freeAfter], ['uxa', uxa], ['borrowed', borrowed], ['shared', shared]];
  const total = segments.reduce((s, [, v]) => s + v, 0) || 1;
  let bar = '<div class="drive-bar" role="img" aria-label="' + esc(windowsDrive() + ' after Setup') + '">';
  for (const [name, value] of segments) {
    if (value > 0) bar += '<span class="seg-' + name + '" style="flex-grow:' + (value / total).toFixed(5) + '"></span>';
  }
  bar += '</div><div class="legend">' +
    '<span class="key windows"><i></i><b>Windows</b> ' + esc(gb(used + freeAfter) + ' · ' + gb(freeAfter) + ' free') + '</span>' +
    '<span class="key uxa"><i></i><b>Uxa</b> ' + esc(gb(uxa)) + '</span>' +
    (shared ? '<span class="key shared"><i></i><b>Shared</b> ' + esc(gb(shared)) + '</span>' : '') +
    '</div>';
  if (plan.image) {
    bar += '<p class="drive-note">While she installs, Uxa also borrows ' + esc(gb(plan.image)) +
      ' for her installer (striped), and takes that space over afterwards.</p>';
  }
  paint($('space-bar'), bar);
}

function noRoomText() {
  const plan = state.plan || {};
  const drive = windowsDrive();
  const shared = plan.shared || 0;
  const image = plan.image || 0;
  const free = (state.survey && state.survey.windows_free) || 0;
  const need = 40 * GiB + shared + image;
  const limit = state.shrinkLimit;
  if (typeof limit === 'number' && limit + 22 * GiB < free) {
    return 'Windows can give up only ' + gb(limit) + ' of ' + drive + ' right now, because files it can\'t move sit near the end of the drive. ' +
      'With the folders you chose, Uxa and the Shared drive need about ' + gb(need) + '.';
  }
  return 'There isn\'t room for Uxa yet. With the folders you chose, Uxa needs about ' + gb(need + 22 * GiB) + ' free on ' + drive + ' ' +
    '(at least 40 GB for Uxa, ' + gb(shared) + ' for the Shared drive with your shared folders, ' + gb(image) + ' for the installer, and room Windows keeps). ' +
    drive + ' has ' + gb(free) + ' free.' + (state.live ? ' Setup sees it as soon as there\'s more.' : '');
}

function drawNoRoom() {
  const plan = state.plan;
  // A plan that could not read the disk has no sizes to explain with: its own sentence says it.
  const text = plan && typeof plan.shared !== 'number' && plan.message ? plan.message : noRoomText();
  paint($('space-noroom'), '<span class="glyph block" aria-hidden="true">!</span><div><p>' + esc(text) + '</p>' +
    '<div class="buttons left"><button type="button" class="btn quiet" data-open="ms-settings:storagesense">Free up space in Windows</button>' +
    '<button type="button" class="btn ghost" id="space-fewer">Bring fewer folders</button></div></div>');
}

let planTimer = 0;
function requestPlan() {
  clearTimeout(planTimer);
  planTimer = later(90, () => {
    send('plan', {
      uxa_size: state.uxaGiB === null ? null : state.uxaGiB * GiB,
      folders: choices(),
      shared_grow: state.growGiB * GiB,
      shrink_limit: state.shrinkLimit,
      browsers: chosenBrowsers(),
    });
  });
}

// ---------------------------------------------------------------- Your account

function toUsername(text) {
  let s = String(text).toLowerCase().normalize('NFD').replace(/[\u0300-\u036f]/g, '');
  s = s.replace(/[ .]/g, '-').replace(/[^a-z0-9_-]/g, '').replace(/^[^a-z]+/, '');
  s = s.slice(0, 32).replace(/-+$/, '');
  return s === '' || RESERVED.includes(s) ? 'uxa' : s;
}

function toHostname(text) {
  const s = String(text).toLowerCase().replace(/[^a-z0-9]/g, '-').slice(0, 63).replace(/^-+|-+$/g, '');
  return s === '' ? 'uxa' : s;
}

function accountCheck() {
  const name = $('realname').value.trim();
  const username = $('username').value;
  const hostname = $('hostname').value;
  const password = $('password').value;
  const confirm = $('confirm').value;
  const fail = (message, error) => ({ ok: false, message: message, error: error !== false, username: username });
  if (!name) return fail('Tell Uxa your name.');
  if (!/^[a-z][a-z0-9_-]{0,31}$/.test(username) || RESERVED.includes(username)) {
    return fail('User names use lower-case letters, digits, - and _, and start with a letter.');
  }
  if (!/^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?$/.test(hostname)) return fail('Computer names use letters, digits and dashes.');
  if (password === '') return fail('Choose a password for Uxa.', false);
  if (password.length < 4) return fail('Use at least four characters for the password.');
  if (confirm === '') return fail('Type the password once more to confirm it.', false);
  if (confirm !== password) return fail("The passwords don't match.");
  return { ok: true, message: '', error: false, username: username };
}

function validateAccount() {
  const a = accountCheck();
  const hint = $('account-hint');
  hint.textContent = a.message;
  hint.classList.toggle('error', !a.ok && a.error);
  $('account-next').disabled = !a.ok;
  const user = $('username').value;
  setText('username-note', user ? 'Your files go in /home/' + user + '.' : '');
  drawAvatar();
  drawRail();
  return a.ok;
}

function drawAvatar() {
  const box = $('avatar');
  if (state.hasPicture) {
    paint(box, '<img src="picture" alt="">');
  } else {
    const letter = $('realname').value.trim().charAt(0).toUpperCase();
    paint(box, '<span>' + esc(letter) + '</span>');
  }
}

function fillAccount() {
  if (state.accountFilled || !state.survey) return;
  state.accountFilled = true;
  const s = state.survey;
  const user = s.user || '';
  const name = (s.full_name || '').trim() || (user.charAt(0).toUpperCase() + user.slice(1));
  $('realname').value = name;
  $('username').value = toUsername(user || name);
  $('hostname').value = toHostname(s.computer || '');
  validateAccount();
}

// ---------------------------------------------------------------- Install

function releaseName() {
  const r = state.release || {};
  if (r.name) return r.name.split(' (')[0];
  return 'Uxa ' + (r.version || '');
}

function baseName(path) {
  return String(path || '').split(/[\\/]/).pop();
}

function share(part, whole) {
  return whole > 0 ? Math.min(1, Math.max(0, part / whole)) : 0;
}

// What the download card says and shows, by phase; the rail's small box uses the same.
function downloadCard() {
  const d = state.download || { phase: 'idle' };
  const url = !!(state.release && state.release.url);
  const done = d.done || 0;
  const total = d.total || 0;
  const c = { title: '', line: '', short: '', fill: 0, glide: false, buttons: [], error: false };
  switch (d.phase) {
    case 'queued':
    case 'connecting':
      c.title = 'Connecting…';
      c.line = releaseName();
      c.glide = true;
      c.buttons.push(['Pause', 'download.pause']);
      break;
    case 'downloading': {
      c.title = gb(done) + ' of ' + gb(total);
      const left = state.speed ? minutes((total - done) / state.speed) : '';
      if (left) c.title += ' · ' + left;
      c.line = releaseName() + (d.fast ? ', at full speed' : ', using spare bandwidth');
      c.short = left || releaseName();
      c.railTitle = gb(done) + ' of ' + gb(total);
      c.fill = share(done, total);
      c.buttons.push(['Pause', 'download.pause']);
      break;
    }
    case 'paused':
      c.title = 'Paused';
      c.line = gb(done) + ' of ' + gb(total);
      c.fill = share(done, total);
      c.buttons.push(['Resume', 'download.resume']);
      break;
    case 'waiting':
      c.title = 'Waiting for the internet';
      c.line = gb(done) + ' of ' + gb(total) + ' so far. It carries on by itself.';
      c.short = gb(done) + ' of ' + gb(total);
      c.fill = share(done, total);
      c.buttons.push(['Pause', 'download.pause']);
      break;
    case 'verifying': {
      c.title = d.local ? 'Checking the image' : 'Checking the download';
      const verified = d.verified || 0;
      if (verified > 0 && total > 0) {
        c.line = Math.round(share(verified, total) * 100) + '%';
        c.fill = share(verified, total);
      } else {
        c.glide = true;
      }
      break;
    }
    case 'ready':
      if (d.local) {
        c.title = 'Uxa image ready';
        c.line = baseName(d.path);
      } else {
        c.title = releaseName() + ' is ready';
        c.line = 'Downloaded and checked.';
      }
      c.fill = 1;
      break;
    case 'failed':
      c.title = d.local ? "That image can't be used" : 'Download stopped';
      c.line = d.message || 'Something went wrong. Try again.';
      c.error = true;
      if (url) c.buttons.push([d.local ? 'Download it instead' : 'Try again', 'download.start']);
      break;
    default:
      if (url) {
        c.title = 'Getting Uxa';
        c.line = 'Starts once this PC checks out.';
      } else {
        c.title = 'Choose the Uxa image';
        c.line = state.live ? "Put the image next to Setup, in Downloads or on a USB drive and it's found, or choose it."
          : 'Choose the image file.';
      }
  }
  if (!c.short) c.short = c.line;
  c.fast = ['downloading', 'waiting', 'paused'].includes(d.phase);
  if (d.phase !== 'verifying') {
    c.choose = d.phase === 'idle' && !url ? 'Choose image…'
      : (d.phase === 'failed' && d.local) || d.phase === 'ready' ? 'Use another image' : 'Use an image I already have';
  }
  return c;
}

function progressHtml(c) {
  return '<div class="progress' + (c.glide ? ' glide' : '') + (c.error ? ' error' : '') + '"><span class="bar" style="width:' +
    (c.glide ? 100 : (c.fill * 100).toFixed(2)) + '%"></span></div>';
}

function drawDownloadCard() {
  const c = downloadCard();
  const d = state.download;
  let html = '<p class="card-kicker">The Uxa image</p><p class="card-title">' + esc(c.title) + '</p>' +
    '<p class="card-line' + (c.error ? ' error' : '') + '">' + esc(c.line) + '</p>' + progressHtml(c) +
    '<div class="card-buttons">';
  for (const [label, cmd] of c.buttons) {
    html += '<button type="button" class="btn small quiet" data-cmd="' + cmd + '">' + esc(label) + '</button>';
  }
  if (c.fast) {
    html += '<button type="button" class="btn small ghost toggle" data-cmd="download.fast" aria-pressed="' + !!d.fast +
      '">Download faster</button>';
  }
  if (c.choose) {
    html += '<button type="button" class="link small" data-cmd="image.choose">' + esc(c.choose) + '</button>';
  }
  html += '</div>';
  paint($('dl-card'), html);
}

function drawStartupCard() {
  const first = state.startup === 'windows' ? 'Windows' : 'Uxa';
  const other = first === 'Uxa' ? 'Windows' : 'Uxa';
  const line = state.startupChoice ? first + ' starts, after a moment to pick ' + other + ' instead.'
    : first + " starts straight away. Change it later in Uxa's Settings, under PC Start-up.";
  paint($('startup-card'), '<p class="card-kicker">When this PC starts</p>' +
    '<div class="seg wide" role="group" aria-label="What starts first">' +
    [['uxa', 'Uxa'], ['windows', 'Windows']].map(([v, label]) => '<button type="button" data-first="' + v +
      '" aria-pressed="' + (state.startup === v) + '">' + label + '</button>').join('') + '</div>' +
    '<div class="switch-row"><span>Ask each time</span>' + switchHtml('startup-choice', state.startupChoice, 'Ask each time') +
    '</div><p class="card-line">' + esc(line) + '</p>');
}

function fineprint() {
  const sentences = [];
  let room = 'Uxa gets ' + (state.uxaGiB || 64) + ' GB';
  if (state.plan && state.plan.shared) room += ' and the Shared drive ' + gb(state.plan.shared);
  sentences.push(room + '.');
  const chosen = chosenFolders();
  const shared = chosen.filter((f) => state.modes[f.id] === 'share').map((f) => f.name);
  const copied = chosen.filter((f) => state.modes[f.id] === 'copy').map((f) => f.name);
  const parts = [];
  if (shared.length) parts.push(list(shared) + (shared.length === 1 ? ' moves' : ' move') + ' to Shared');
  if (copied.length) parts.push(list(copied) + (copied.length === 1 ? ' is' : ' are') + ' copied to Uxa');
  if (parts.length) sentences.push(parts.join('; ') + '.');
  const browsers = [];
  for (const p of pickedProfiles()) {
    if (state.browserConsent === true && !browsers.includes(p.browser_name)) browsers.push(p.browser_name);
  }
  if (browsers.length) sentences.push(list(browsers) + (browsers.length === 1 ? ' comes' : ' come') + " to Uxa's browser.");
  sentences.push('First, a restore point.');
  if (state.survey && state.survey.fast_startup) sentences.push('Fast Startup turns off.');
  if (state.checks.some((c) => c.id === 'bitlocker')) sentences.push('BitLocker pauses for two restarts.');
  return sentences.join(' ');
}

function installState() {
  const plan = state.plan;
  const account = accountCheck();
  const power = state.survey && state.survey.power;
  let hint;
  let error = false;
  if (plan && !plan.ok) {
    hint = plan.message || '';
    error = true;
  } else if (!state.imageReady) {
    hint = state.release && state.release.url ? 'Install becomes available when Uxa has downloaded.'
      : 'Install becomes available once Setup has the Uxa image.';
  } else if (!account.ok) {
    hint = 'Your account needs a look first.';
  } else if (power && power.battery && power.ac === false) {
    hint = 'Plug in your PC before you start.';
  } else {
    hint = 'Windows will ask for permission to change the disk.';
  }
  return { enabled: state.imageReady && !!(plan && plan.ok) && account.ok, hint: hint, error: error };
}

function drawInstall() {
  drawDownloadCard();
  drawStartupCard();
  const ready = state.imageReady;
  setText('install-title', ready ? 'Ready when you are' : 'Almost there');
  setText('install-line', ready ? "Here's what happens next." : 'Uxa is on her way. Install becomes available when she has arrived.');
  setText('install-fine', fineprint());
  const s = installState();
  const go = $('install-go');
  if (state.installing) {
    go.disabled = true;
    go.textContent = 'Waiting for your permission…';
  } else {
    go.disabled = !s.enabled;
    go.textContent = 'Install';
  }
  const hint = $('install-hint');
  hint.textContent = s.hint;
  hint.classList.toggle('error', s.error);
}

function installArgs() {
  const wifi = state.personal && Array.isArray(state.personal.wifi) && state.personal.wifi.length > 0;
  return {
    uxa_size: (state.uxaGiB || 64) * GiB,
    shared_grow: state.growGiB * GiB,
    folders: choices(),
    wifi: !!(wifi && state.wifi),
    look: state.look,
    browsers: chosenBrowsers(),
    browser_kinds: Object.keys(KIND_NAMES).filter((k) => state.browserKinds.has(k)),
    realname: $('realname').value.trim(),
    username: $('username').value,
    hostname: $('hostname').value,
    password: $('password').value,
    same_password: false,
    startup: state.startup,
    startup_choice: state.startupChoice,
  };
}

function install() {
  state.installing = true;
  drawInstall();
  send('install', installArgs());
}

function practiceInstall() {
  if (!state.dryRun) return;
  const button = $('install-go');
  if (!button.disabled) button.click();
  else send('install', installArgs());
}

function startDownload() {
  const failed = state.download && state.download.phase === 'failed';
  if (state.started && !failed) return;
  if (!(state.release && state.release.url) || state.imageReady) return;
  state.started = true;
  send('download.start');
  drawRailDownload();
}

// ---------------------------------------------------------------- the work page

function startWork(kind) {
  const table = kind === 'retry' ? AGAIN_STEPS : kind === 'undo' ? UNDO_STEPS : STEPS;
  state.worker = {
    kind: kind,
    steps: table.map(([id, label]) => ({ id: id, label: label, state: kind === 'undo' ? 'running' : 'waiting' })),
    current: kind === 'undo' ? 'undo' : null,
    title: kind === 'retry' ? "Getting Uxa's installer ready" : kind === 'undo' ? 'Putting things back' : 'Getting Uxa ready',
    line: kind === 'undo' ? 'Setup is undoing what it changed.' : 'You can keep using your PC. Leave it plugged in.',
    glide: true, fill: 0, detail: '',
    cancel: kind === 'install',
  };
  state.cancelArmed = false;
  go('work');
}

function stepGlyph(s) {
  if (s === 'done') return TICK;
  if (s === 'skipped') return '<svg viewBox="0 0 16 16"><path d="M4 8h8"/></svg>';
  if (s === 'running') return '<span class="spinner small"></span>';
  return '';
}

function drawWork() {
  const w = state.worker;
  if (!w) return;
  setText('work-title', w.title);
  setText('work-line', w.line);
  const list = $('work-steps');
  list.classList.toggle('two', w.steps.length > 6);
  list.style.setProperty('--rows', Math.ceil(w.steps.length / 2));
  paint(list, w.steps.map((s) => '<li class="wstep ' + s.state + '"><span class="wglyph" aria-hidden="true">' +
    stepGlyph(s.state) + '</span><span>' + esc(s.label) + '</span></li>').join(''));
  const bar = $('work-bar');
  bar.parentElement.classList.toggle('glide', w.glide);
  bar.style.width = w.glide ? '100%' : (w.fill * 100).toFixed(2) + '%';
  setText('work-detail', w.detail);
  const cancel = $('work-cancel');
  cancel.hidden = !w.cancel;
  cancel.textContent = state.cancelArmed ? 'Cancel and undo?' : 'Cancel';
  cancel.classList.toggle('danger', state.cancelArmed);
  setText('work-hint', state.cancelArmed ? 'Setup finishes the current step, then puts everything back.' : '');
}

let cancelTimer = 0;
function pressCancel() {
  if (!state.cancelArmed) {
    state.cancelArmed = true;
    drawWork();
    cancelTimer = later(4000, () => {
      state.cancelArmed = false;
      drawWork();
    });
    return;
  }
  clearTimeout(cancelTimer);
  $('work-cancel').disabled = true;
  setText('work-hint', 'Setup finishes the current step, then puts everything back.');
  send('cancel');
}

function undo() {
  state.undoFrom = state.page;
  state.undoing = true;
  state.installing = false;
  startWork('undo');
  send('undo');
}

// ---------------------------------------------------------------- asks

const ASKS = {
  restart: {
    title: 'One restart first',
    line: 'Windows keeps its page file at the end of the drive, right where Uxa goes, and can only move it while it restarts. Your PC restarts once, and Setup carries on by itself when you sign in.',
    buttons: [
      ['Restart and carry on', 'primary', () => { state.answer = 'restart'; send('answer', { value: 'restart' }); }],
      ['Restart later', 'quiet', () => send('answer', { value: 'later' })],
      ['Cancel', 'ghost', () => send('cancel')],
    ],
  },
  pending: {
    title: 'One restart first',
    line: "Windows moves its page file out of Uxa's way while it restarts. Setup carries on by itself when you sign in again.",
    buttons: [
      ['Restart now', 'primary', () => { setText('ask-title', 'Restarting…'); send('restart'); }],
      ['Later', 'quiet', () => closeSoon('Setup carries on after your next restart.', 1600)],
      ['Changed your mind? Put everything back', 'link', () => undo()],
    ],
  },
  resume: {
    title: 'Welcome back',
    line: 'Windows moved its page file out of the way. Setup can make room for Uxa now and carry on where it left off.',
    buttons: [
      ['Continue', 'primary', (b) => { b.textContent = 'Waiting for your permission…'; send('continue'); }],
      ['Changed your mind? Put everything back', 'link', () => undo()],
    ],
  },
  restore_points: {
    title: 'Remove restore points?',
    line: 'Windows keeps its restore points at the end of the drive, right where Uxa goes. Setup can remove them to make room, and Windows makes new ones by itself.',
    buttons: [
      ['Remove and continue', 'primary', () => { send('answer', { value: 'yes' }); if (state.worker) go('work'); }],
      ['Cancel', 'quiet', () => send('cancel')],
    ],
  },
};

function showAsk(id) {
  const ask = ASKS[id];
  if (!ask) return;
  state.ask = id;
  setText('ask-title', ask.title);
  setText('ask-line', ask.line);
  const box = $('ask-buttons');
  box.innerHTML = '';
  box._painted = null;
  const buttons = [];
  for (const [label, kind, act] of ask.buttons) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = kind === 'link' ? 'link' : 'btn ' + kind;
    b.textContent = label;
    b.addEventListener('click', () => {
      for (const other of buttons) other.disabled = true;
      act(b);
    });
    buttons.push(b);
    box.appendChild(b);
  }
  go('ask');
}

function closeSoon(text, ms) {
  toast(text);
  later(ms, () => send('window.close'));
}

// ---------------------------------------------------------------- done and stopped

function showDone(info) {
  state.doneInfo = info;
  state.worker = null;
  state.installing = false;
  const way = info.way;
  setText('done-title', info.retry ? 'Ready to try again' : 'Ready to restart');
  setText('done-line', info.prepared ? "Setup already prepared this PC. Restart when you're ready, and Uxa's installer takes it from there."
    : way === 'menu' ? 'Restart, then pick Uxa Setup as your PC starts.' : "Your PC restarts into Uxa's installer.");
  const user = state.accountFilled || $('username').value ? $('username').value : '';
  const steps = [
    way === 'menu' ? ['You pick', 'Press the key for the start-up menu (' + MENU_KEYS + ') and choose Uxa Setup.']
      : ['It restarts', "Straight into Uxa's installer. Nothing to press."],
    ['About ten minutes', "Uxa's mark and a line of progress. Leave it plugged in."],
    ['Uxa starts', user ? 'Sign in as ' + user + ', and your files are there.' : 'Sign in, and your files are there.'],
  ];
  paint($('done-steps'), steps.map(([title, text], i) => '<li><span class="num">' + (i + 1) + '</span><div><b>' +
    esc(title) + '</b><p>' + esc(text) + '</p></div></li>').join(''));
  let note;
  if (info.dryRun) note = 'That was a practice run: every step ran, and nothing on this PC changed.';
  else if (info.test) note = "The test disk is prepared. This PC's own start-up settings were left alone.";
  else if (info.retry && info.lastStart === 'started') {
    note = "Last time the installer started and didn't finish. Setup cleared what it left behind, so this start is a fresh one.";
  } else if (way === 'handover') {
    note = (info.retry ? "Last time this PC started Windows without giving Uxa's installer its turn. "
      : "This PC starts Windows whatever it's told. ") +
      "So Setup put the installer behind Windows' own start-up entry for this start, with Windows as the next choice.";
  } else if (way === 'menu') {
    note = "This PC starts Windows by itself, and BitLocker keeps Setup from changing Windows' own start-up entry. So this time the choice is yours.";
  } else {
    note = 'If Windows comes back instead, sign in: Setup opens by itself and takes another way in.';
  }
  setText('done-note', note);
  for (const id of ['done-restart', 'done-later', 'done-undo']) $(id).disabled = false;
  go('done');
}

function showStopped(info) {
  state.stopped = info;
  state.worker = null;
  state.installing = false;
  state.undoing = false;
  const glyph = $('stopped-glyph');
  glyph.className = 'big-glyph ' + (info.kind === 'undone' ? 'back' : 'stop');
  glyph.innerHTML = info.kind === 'undone'
    ? '<svg viewBox="0 0 24 24"><path d="M6 10h9a4.5 4.5 0 0 1 0 9h-4"/><path d="M9.5 6.5L6 10l3.5 3.5"/></svg>'
    : '!';
  setText('stopped-title', info.title);
  setText('stopped-message', info.message || '');
  setText('stopped-note', info.note || '');
  const retry = $('stopped-retry');
  retry.hidden = info.kind === 'undone';
  retry.disabled = false;
  retry.textContent = state.retrySmaller ? 'Choose a smaller size' : state.again ? 'Back' : 'Try again';
  go('stopped');
}

function stoppedRetry() {
  if (state.again && !state.retrySmaller && state.after) {
    showAfter(state.after);
  } else if (state.retrySmaller) {
    state.solo = false;
    go('space', true);
  } else if (state.resuming) {
    state.solo = false;
    state.resuming = false;
    go('account', true);
  } else {
    go('install', true);
  }
}

// ---------------------------------------------------------------- worker events

function workerFailed(ev) {
  const cancelled = ev.type === 'cancelled';
  if (typeof ev.shrink_limit === 'number') {
    state.shrinkLimit = ev.shrink_limit;
    state.retrySmaller = true;
    requestPlan();
  }
  state.againBusy = false;
  showStopped({
    kind: ev.type,
    title: cancelled ? 'Setup was cancelled' : 'Setup stopped',
    message: ev.message || '',
    note: ev.undone ? 'Everything it changed has been put back.' : '',
  });
}

function workerEvent(ev) {
  if (!ev || typeof ev !== 'object') return;
  const w = state.worker;
  switch (ev.type) {
    case 'declined':
      if (state.firstBusy) {
        toast('Setup needs your permission to change what starts first.');
        state.firstBusy = false;
        renderAfter();
        return;
      }
      toast('Setup needs your permission to change the disk.');
      state.installing = false;
      state.worker = null;
      if (state.undoing) {
        state.undoing = false;
        const from = state.undoFrom;
        if (from === 'after' && state.after) showAfter(state.after);
        else if (from === 'done' && state.doneInfo) showDone(state.doneInfo);
        else if (from === 'ask' && state.ask) showAsk(state.ask);
        else go(from && from !== 'work' ? from : 'install');
      } else if (state.resuming) {
        showAsk('resume');
      } else if (state.again && state.after) {
        state.againBusy = false;
        showAfter(state.after);
      } else {
        go('install');
      }
      return;
    case 'ask':
      showAsk(ev.id);
      return;
    case 'restart_needed':
      state.worker = null;
      state.installing = false;
      if (state.answer === 'restart' && !state.dryRun) {
        setText('ask-title', 'Restarting…');
        setText('ask-line', '');
        paint($('ask-buttons'), '');
        if (state.page !== 'ask') go('ask');
        send('restart');
      } else {
        closeSoon('Setup carries on after your next restart.', 1800);
      }
      return;
    case 'step': {
      if (!w) startWork(state.again ? 'retry' : 'install');
      const work = state.worker;
      state.installing = false;
      const step = work.steps.find((s) => s.id === ev.id);
      if (step) step.state = ev.state;
      if (ev.state === 'running') {
        work.current = ev.id;
        work.glide = true;
        work.fill = 0;
        work.detail = '';
      }
      if (state.page === 'ask') go('work');
      drawWork();
      return;
    }
    case 'progress':
      if (!w) return;
      if (ev.total > 0) {
        w.glide = false;
        w.fill = share(ev.done, ev.total);
      }
      w.detail = ev.detail || (ev.total > 0 ? gb(ev.done) + ' of ' + gb(ev.total) : '');
      drawWork();
      return;
    case 'detail':
      if (!w) return;
      w.detail = ev.detail || '';
      drawWork();
      return;
    case 'undoing':
      if (!w) startWork('install');
      state.worker.title = 'Putting things back';
      state.worker.line = 'Setup is undoing what it changed.';
      state.worker.cancel = false;
      state.worker.detail = ev.message || '';
      state.cancelArmed = false;
      if (state.page !== 'work') go('work');
      else drawWork();
      return;
    case 'finished':
      if (state.again) {
        state.againBusy = false;
        showDone({ retry: true, way: ev.way, lastStart: ev.last_start, dryRun: !!ev.dry_run, test: !!ev.test });
      } else {
        showDone({ way: ev.way, dryRun: !!ev.dry_run, test: !!ev.test });
      }
      return;
    case 'failed':
    case 'cancelled':
      if (ev.startup) {
        state.firstBusy = false;
        state.firstNote = '!' + (ev.message || "That didn't work. Try again.");
        renderAfter();
        return;
      }
      workerFailed(ev);
      return;
    case 'undone':
      state.again = false;
      state.againBusy = false;
      showStopped(ev.note ? {
        kind: 'undone', title: 'Almost everything is back',
        message: ev.note + ' Your download is kept, in case you change your mind again.',
      } : {
        kind: 'undone', title: 'Everything is back as it was',
        message: 'Your folders are back where they were, and Windows has everything back as it was. Your download is kept, in case you change your mind again.',
      });
      return;
    case 'startup':
      state.first = ev.first;
      state.firstPick = null;
      state.firstBusy = false;
      state.firstNote = ev.first === 'windows' ? 'Done. From the next start, Windows comes first.'
        : "Done. From the next start, Uxa's menu comes first.";
      renderAfter();
      return;
    default:
      // a request, or anything new: nothing to show
  }
}

function workerExit(code) {
  if (state.firstBusy) {
    state.firstBusy = false;
    if (code !== 0) state.firstNote = "!That didn't work. Try again.";
    renderAfter();
    return;
  }
  if (code === 0) return;
  const running = (state.worker && ['work', 'ask'].includes(state.page)) || state.againBusy || state.installing;
  if (!running) return;
  workerFailed({ type: 'failed', message: "Setup's disk step ended unexpectedly. Try again: Setup tidies up what it left first.", undone: false });
}

// ---------------------------------------------------------------- after a restart

function bitlockerOn() {
  const s = state.survey;
  if (s && s.bitlocker !== null && s.bitlocker !== undefined) return [1, 3, 5, 6].includes(s.bitlocker);
  return state.bitlocker === true;
}

function showAfter(after) {
  state.after = Object.assign({ how: 'unknown', logs: '', drive: '' }, after);
  state.again = state.after.kind === 'not_installed';
  state.againBusy = false;
  state.firstPick = null;
  state.firstNote = '';
  state.solo = true;
  state.retrySmaller = false;
  go('after');
  renderAfter();
}

const INSTALLED_KINDS = ['installed', 'first_start', 'startup'];

function afterWords(a) {
  const bl = bitlockerOn();
  switch (a.kind) {
    case 'unsure':
      return { title: "Setup can't see the Shared drive",
        line: 'Setup prepared this PC, and it has restarted since. The Shared drive' + (a.drive ? ' (' + a.drive + ':)' : '') +
          " would say how that went, and it isn't here. Plug it in or unlock it, then open Setup again." };
    case 'startup':
      return { title: 'Start-up',
        line: "Choose what this PC starts when you switch it on. Windows asks for permission once. In Uxa, the same choice is in Settings, under PC Start-up." };
    case 'installed':
    case 'first_start': {
      let first;
      if (state.first === 'uxa') first = "Restart, and Uxa's menu comes first. ";
      else if (bl) first = "To start her, restart and press the key for the PC's start-up menu as it starts (" + MENU_KEYS + '), then pick Uxa. ';
      else if (state.first === 'windows') first = "Windows starts first on this PC: pick Uxa from its start-up menu, or choose Uxa's menu below. ";
      else first = "Restart to start her. If Windows comes back instead, choose Uxa's menu below. ";
      const second = a.kind === 'first_start'
        ? 'On her first start, Uxa brings your files over and takes back the space her installer used.'
        : 'Your shared folders are the same files in Windows and in Uxa.';
      return { title: 'Uxa is installed', line: first + second };
    }
    default: {
      const same = ' Nothing of yours has changed: Windows, and your folders on the Shared drive, work as before.';
      if (a.how === 'straight_back') {
        return { title: 'Your PC came straight back',
          line: "It started Windows without giving Uxa's installer its turn." + same,
          way: bl ? ['After Try again, pick Uxa Setup yourself',
            "BitLocker protects this drive, so Setup leaves Windows' own start-up entry alone. Restart, press the key for the PC's start-up menu as it starts (" + MENU_KEYS + '), and choose Uxa Setup.']
            : ['Try again takes another way in',
              "Some PCs start Windows whatever they're told. Setup puts Uxa's installer behind Windows' own start-up entry for one start, and keeps Windows as the next choice."] };
      }
      if (a.how === 'failed') {
        return { title: "Uxa's installer didn't finish",
          line: 'It started, then stopped before Uxa was installed.' + same,
          way: ['Try again starts it fresh', 'Setup clears what the installer left behind first.' +
            (a.logs ? ' What it wrote down is in ' + a.logs + '.' : '')] };
      }
      return { title: "Uxa isn't installed yet",
        line: "Your PC is back in Windows, and Uxa's installer hasn't finished." + same,
        way: ['Try again looks at what happened', bl
          ? 'If this PC went straight to Windows, restart afterwards, press the key for its start-up menu as it starts (' + MENU_KEYS + "), and choose Uxa Setup: BitLocker keeps Setup from changing Windows' own entry."
          : 'Setup reads what the last start left behind. If this PC went straight to Windows, it takes another way in; if the installer stopped part way, it starts fresh.'] };
    }
  }
}

function renderAfter() {
  if (state.page !== 'after' || !state.after) return;
  const a = state.after;
  const words = afterWords(a);
  const bl = bitlockerOn();
  setText('after-title', words.title);
  setText('after-line', words.line);
  $('after-rule').classList.toggle('full', a.kind === 'installed' || a.kind === 'first_start');
  const way = $('after-way');
  way.hidden = !words.way;
  if (words.way) {
    paint(way, '<span class="way-arrow" aria-hidden="true"><svg viewBox="0 0 20 20"><path d="M4 10h11M11 5.5l4.5 4.5-4.5 4.5"/></svg></span>' +
      '<div><b>' + esc(words.way[0]) + '</b><p>' + esc(words.way[1]) + '</p></div>');
  }
  const installed = INSTALLED_KINDS.includes(a.kind);
  $('after-startup').hidden = !installed;
  const go = $('after-go');
  const secondary = $('after-later');
  const link = $('after-no');
  if (installed) {
    drawTiles(bl);
    const pending = !bl && state.firstPick !== null && state.firstPick !== state.first;
    go.textContent = pending ? (state.firstBusy ? 'Waiting for your permission…' : 'Apply') : 'Close';
    go.disabled = state.firstBusy;
    secondary.hidden = !pending;
    secondary.textContent = 'Close';
    link.hidden = true;
  } else if (state.again) {
    secondary.hidden = false;
    secondary.textContent = 'Not now';
    link.hidden = false;
    renderAgain();
  } else {
    go.textContent = 'Close';
    go.disabled = false;
    secondary.hidden = true;
    link.hidden = true;
  }
  secondary.disabled = false;
  link.disabled = false;
}

function drawTiles(bl) {
  const selected = state.firstPick || state.first;
  const disabled = bl || state.firstBusy;
  const tiles = [
    ['uxa', "Uxa's menu", 'Uxa starts, and her menu offers Windows.'],
    ['windows', 'Windows', 'Windows starts as before. Uxa is in the PC\'s start-up menu.'],
  ];
  paint($('after-tiles'), tiles.map(([value, title, text]) => {
    const on = selected === value;
    const tab = selected ? (on ? '0' : '-1') : '0';
    return '<button type="button" class="stile' + (on ? ' on' : '') + '" role="radio" data-first="' + value +
      '" aria-checked="' + on + '" tabindex="' + tab + '"' + (disabled ? ' disabled' : '') + '>' +
      '<span class="radio" aria-hidden="true"></span><b>' + esc(title) + '</b><span>' + esc(text) + '</span></button>';
  }).join(''));
  const note = $('after-note');
  let text = '';
  let error = false;
  if (bl) {
    text = 'BitLocker protects this drive: changing what starts first would make Windows ask for its recovery key, so Setup leaves it as it is.';
  } else if (state.firstNote) {
    error = state.firstNote.startsWith('!');
    text = error ? state.firstNote.slice(1) : state.firstNote;
  } else if (state.first === null) {
    text = 'Setup sets it when you choose.';
  }
  note.textContent = text;
  note.classList.toggle('error', error);
}

function renderAgain() {
  if (state.page !== 'after' || !state.again || state.againBusy) return;
  const d = state.download || { phase: 'idle' };
  const noSource = !(state.release && state.release.url);
  const verifying = d.phase === 'verifying';
  const button = $('after-go');
  button.disabled = !state.imageReady && (verifying || !noSource);
  const total = d.total || 0;
  const part = verifying ? d.verified || 0 : d.done || 0;
  const pct = total > 0 ? Math.round(part / total * 100) : 0;
  const shareText = pct > 0 && pct < 100 ? ' ' + pct + '%' : '';
  if (state.imageReady) button.textContent = 'Try again';
  else if (noSource && !verifying) button.textContent = 'Choose the Uxa image…';
  else if (verifying) button.textContent = 'Checking the Uxa image…' + shareText;
  else button.textContent = 'Getting Uxa…' + shareText;
}

function pressAfterGo() {
  if (state.again) {
    if (!state.imageReady) {
      send('image.choose');
      return;
    }
    state.againBusy = true;
    for (const id of ['after-go', 'after-later', 'after-no']) $(id).disabled = true;
    $('after-go').textContent = 'Waiting for your permission…';
    send('retry');
    return;
  }
  const pending = !bitlockerOn() && state.firstPick !== null && state.firstPick !== state.first &&
    INSTALLED_KINDS.includes(state.after.kind);
  if (pending) {
    state.firstBusy = true;
    renderAfter();
    send('startup', { first: state.firstPick });
    return;
  }
  send('acknowledge');
  send('window.close');
}

function pressAfterLater() {
  if (state.again) closeSoon("Open Setup again whenever you're ready.", 1600);
  else send('window.close');
}

// ---------------------------------------------------------------- message handlers

handlers.hello = (m) => {
  state.release = m.release && typeof m.release === 'object' ? m.release : {};
  state.dryRun = m.dry_run === true;
  state.testDisk = typeof m.test_disk === 'number' ? m.test_disk : null;
  state.live = m.live === true;
  state.bitlocker = typeof m.bitlocker === 'boolean' ? m.bitlocker : null;
  const startup = m.startup && typeof m.startup === 'object' ? m.startup : null;
  state.first = startup && (startup.first === 'uxa' || startup.first === 'windows') ? startup.first : null;
  const badge = $('badge');
  badge.hidden = !(state.dryRun || state.testDisk !== null);
  badge.textContent = state.dryRun ? 'Practice run' : state.testDisk !== null ? 'Test disk ' + state.testDisk : '';
  $('open-startup').hidden = !startup;
  if (m.after) {
    showAfter({ kind: m.after, how: m.after_how || 'unknown', logs: m.logs || '' });
    if (m.after === 'not_installed') {
      later(1500, () => {
        const phase = state.download && state.download.phase;
        if (!state.imageReady && (!state.download || !phase || phase === 'idle') && state.release.url) {
          state.started = true;
          send('download.start');
        }
      });
    }
  } else if (m.prepared && !m.restarted) {
    state.solo = true;
    showDone({ way: m.way, prepared: true });
  } else if (m.prepared) {
    showAfter({ kind: 'unsure', drive: m.shared || '' });
  } else if (m.waiting) {
    state.solo = true;
    state.resuming = m.waiting_restarted === true;
    showAsk(state.resuming ? 'resume' : 'pending');
  }
  drawDownloads();
  drawFresh();
};

handlers.survey = (m) => {
  state.survey = m.survey || null;
  state.checks = Array.isArray(m.checks) ? m.checks : [];
  drawPc();
  fillAccount();
  requestPlan();
  drawRail();
  if (state.page === 'install') drawInstall();
  renderAfter();
};

function sameFigures(to, from) {
  for (const k of ['files', 'bytes', 'occupied', 'entries', 'online_only', 'done']) to[k] = from[k];
}

handlers.personal = (m) => {
  const first = !state.personalSeen;
  state.personalSeen = true;
  state.personal = m.personal || null;
  const incoming = Array.isArray(m.folders) ? m.folders : [];
  const old = new Map(state.folders.map((f) => [f.id, f]));
  const modes = {};
  let said = false;
  const say = (text) => {
    if (!first && !said) {
      said = true;
      toast(text);
    }
  };
  const folders = incoming.map((nf) => {
    const f = Object.assign({}, nf);
    const before = old.get(f.id);
    if (before && before.done && !f.done && before.path === f.path) {
      sameFigures(f, before);
    }
    let mode = Object.prototype.hasOwnProperty.call(state.modes, f.id) ? state.modes[f.id] : defaultMode(f);
    if (mode === 'share' && !f.shareable) {
      mode = 'copy';
      say(f.name + ' is ' + (f.in_onedrive ? 'in OneDrive' : 'somewhere else') + ' now, so Uxa gets a copy.');
    } else if (mode === 'copy' && f.shareable && before && !before.shareable && !state.touched.has(f.id)) {
      mode = 'share';
      say(f.name + ' is on this PC again, so it can be shared.');
    }
    modes[f.id] = mode;
    return f;
  });
  state.folders = folders;
  state.modes = modes;
  for (const id of Array.from(state.touched)) if (!(id in modes)) state.touched.delete(id);
  requestPlan();
  drawStuff();
  drawRail();
  if (state.page === 'install') drawInstall();
};

handlers.folder = (m) => {
  const nf = m.folder;
  if (!nf || typeof nf !== 'object') return;
  const i = state.folders.findIndex((f) => f.id === nf.id);
  const before = i >= 0 ? state.folders[i] : null;
  if (before && before.done && !nf.done && before.path === nf.path) return; // a recount keeps the figures shown
  if (i >= 0) state.folders[i] = Object.assign({}, nf);
  else {
    state.folders.push(Object.assign({}, nf));
    state.folders.sort((a, b) => FOLDER_ORDER.indexOf(a.id) - FOLDER_ORDER.indexOf(b.id));
    state.modes[nf.id] = defaultMode(nf);
  }
  if (nf.done) {
    requestPlan();
    if (state.page === 'install') drawInstall();
  }
  drawStuff();
  drawRail();
};

function profileFigures(to, from) {
  for (const k of ['pages', 'bookmarks', 'extensions', 'search', 'estimate', 'counted']) to[k] = from[k];
}

handlers.browsers = (m) => {
  const incoming = Array.isArray(m.profiles) ? m.profiles : [];
  const old = new Map((state.browsers || []).map((p) => [p.id, p]));
  state.browsers = incoming.map((np) => {
    const p = Object.assign({}, np);
    const before = old.get(p.id);
    if (before && before.counted && !p.counted) profileFigures(p, before);
    return p;
  });
  const ids = new Set(state.browsers.map((p) => p.id));
  for (const id of Array.from(state.browserPick)) if (!ids.has(id)) state.browserPick.delete(id);
  defaultPicks();
  drawBrowser();
  drawRail();
  leaveBrowserIfGone();
};

handlers.browser = (m) => {
  const np = m.profile;
  if (!np || typeof np !== 'object') return;
  if (state.browsers === null) state.browsers = [];
  const i = state.browsers.findIndex((p) => p.id === np.id);
  if (i >= 0) state.browsers[i] = Object.assign({}, np);
  else state.browsers.push(Object.assign({}, np));
  defaultPicks();
  drawBrowser();
  drawRail();
  if (state.browserConsent === true) requestPlan();
  leaveBrowserIfGone();
};

handlers.plan = (m) => {
  state.plan = m;
  if (keepSizesInRange()) requestPlan();
  drawSpace();
  drawStuffHint();
  drawRail();
  if (state.page === 'install') drawInstall();
};

function drawDownloads() {
  drawRailDownload();
  if (state.page === 'install') drawInstall();
  renderAgain();
}

handlers.download = (m) => {
  const d = m.status && typeof m.status === 'object' ? m.status : null;
  if (!d) return;
  if (d.phase === 'downloading' && typeof d.done === 'number') {
    const now = performance.now();
    const last = state.lastSample;
    if (last && d.done > last.done && now > last.t) {
      const rate = (d.done - last.done) / ((now - last.t) / 1000);
      state.speed = state.speed === null ? rate : 0.85 * state.speed + 0.15 * rate;
    }
    state.lastSample = { done: d.done, t: now };
  }
  state.download = d;
  if (d.phase !== 'idle') state.started = true;
  state.imageReady = d.phase === 'ready';
  drawDownloads();
  drawRail();
};

handlers.picture = () => {
  state.hasPicture = true;
  drawAvatar();
};

handlers.refreshed = (m) => {
  const manual = state.refreshing || m.manual === true;
  state.refreshing = false;
  if (manual) {
    state.refreshedAt = Date.now();
    clearTimeout(freshTimer);
    freshTimer = later(6100, drawFresh);
  }
  drawFresh();
};

handlers.worker = (m) => workerEvent(m.event);
handlers.worker_exit = (m) => workerExit(typeof m.code === 'number' ? m.code : 0);
handlers.notice = (m) => { if (typeof m.message === 'string') toast(m.message); };

// ---------------------------------------------------------------- controls

function on(id, event, fn) {
  $(id).addEventListener(event, fn);
}

function wire() {
  const titlebar = $('titlebar');
  titlebar.addEventListener('mousedown', (e) => {
    if (e.button === 0 && !e.target.closest('button')) send('window.drag');
  });
  on('win-min', 'click', () => send('window.minimize'));
  on('win-close', 'click', () => send('window.close'));

  on('welcome-go', 'click', () => go('pc'));
  on('open-startup', 'click', () => showAfter({ kind: 'startup' }));

  // Every Back goes one step back in the flow; links and buttons that name an address open it.
  document.addEventListener('click', (e) => {
    const el = e.target.closest('button');
    if (!el || el.disabled) return;
    if (el.classList.contains('back')) {
      go(previousStep(state.page), true);
    } else if (el.dataset.open !== undefined && el.closest('#rail')) {
      go(el.dataset.open, STEPS_IN_ORDER.indexOf(el.dataset.open) < STEPS_IN_ORDER.indexOf(state.page));
    } else if (el.dataset.open !== undefined) {
      send('open', { target: el.dataset.open });
    } else if (el.dataset.refresh !== undefined) {
      refresh(true);
    }
  });

  on('pc-again', 'click', () => refresh(true));
  on('pc-next', 'click', () => {
    startDownload();
    go(nextStep('pc'));
  });

  on('stuff-folders', 'click', (e) => {
    const b = e.target.closest('button[data-folder]');
    if (b) setMode(b.dataset.folder, b.dataset.mode);
  });
  on('stuff-also', 'click', (e) => {
    const b = e.target.closest('button.switch');
    if (!b) return;
    if (b.id === 'look-switch') state.look = !state.look;
    if (b.id === 'wifi-switch') state.wifi = !state.wifi;
    drawAlso();
  });
  on('stuff-next', 'click', () => go(nextStep('stuff')));

  on('browser-list', 'click', (e) => {
    const b = e.target.closest('button[data-index]');
    if (!b) return;
    const p = shownProfiles()[Number(b.dataset.index)];
    if (!p) return;
    state.browserTouched = true;
    if (state.browserPick.has(p.id)) state.browserPick.delete(p.id);
    else state.browserPick.add(p.id);
    drawBrowser();
    drawRail();
    if (state.browserConsent === true) requestPlan();
  });
  on('browser-kinds', 'click', (e) => {
    const b = e.target.closest('button[data-kind]');
    if (!b) return;
    const kind = b.dataset.kind;
    if (state.browserKinds.has(kind)) state.browserKinds.delete(kind);
    else state.browserKinds.add(kind);
    drawBrowser();
  });
  on('browser-next', 'click', () => {
    state.browserConsent = true;
    requestPlan();
    go(nextStep('browser'));
  });
  on('browser-skip', 'click', () => {
    state.browserConsent = false;
    requestPlan();
    go(nextStep('browser'));
  });

  // The slider and the preset buttons pick Uxa's size the same way.
  const pickSize = (gib) => {
    state.uxaGiB = gib;
    requestPlan();
    drawSpace();
    drawRail();
  };
  on('space-range', 'input', (e) => pickSize(Number(e.target.value)));
  on('space-presets', 'click', (e) => {
    const b = e.target.closest('button[data-gb]');
    if (b) pickSize(Number(b.dataset.gb));
  });
  on('space-grow', 'click', (e) => {
    const b = e.target.closest('button[data-grow]');
    if (!b) return;
    state.growGiB = Number(b.dataset.grow);
    requestPlan();
    drawSpace();
  });
  on('space-noroom', 'click', (e) => {
    if (e.target.closest('#space-fewer')) go('stuff', true);
  });
  on('space-next', 'click', () => go(nextStep('space')));

  on('realname', 'input', () => {
    if (!state.usernameTyped) {
      const firstWord = $('realname').value.trim().split(/\s+/)[0] || '';
      $('username').value = toUsername(firstWord);
    }
    validateAccount();
  });
  on('username', 'input', () => {
    state.usernameTyped = true;
    validateAccount();
  });
  for (const id of ['hostname', 'password', 'confirm']) on(id, 'input', validateAccount);
  on('page-account', 'keydown', (e) => {
    if (e.key === 'Enter' && e.target.tagName === 'INPUT' && !$('account-next').disabled) $('account-next').click();
  });
  on('account-next', 'click', () => go(nextStep('account')));

  on('dl-card', 'click', (e) => {
    const b = e.target.closest('button[data-cmd]');
    if (!b) return;
    const cmd = b.dataset.cmd;
    if (cmd === 'download.fast') send(cmd, { on: !state.download.fast });
    else {
      if (cmd === 'download.start') state.started = true;
      send(cmd);
    }
  });
  on('startup-card', 'click', (e) => {
    const b = e.target.closest('button');
    if (!b) return;
    if (b.dataset.first) state.startup = b.dataset.first;
    if (b.id === 'startup-choice') state.startupChoice = !state.startupChoice;
    drawStartupCard();
  });
  on('install-go', 'click', install);

  on('work-cancel', 'click', pressCancel);

  on('done-restart', 'click', () => send('restart'));
  on('done-later', 'click', () => closeSoon("Uxa's installer starts the next time you restart.", 1600));
  on('done-undo', 'click', undo);

  on('stopped-retry', 'click', stoppedRetry);
  on('stopped-close', 'click', () => send('window.close'));

  on('after-go', 'click', pressAfterGo);
  on('after-later', 'click', pressAfterLater);
  on('after-no', 'click', undo);
  on('after-tiles', 'click', (e) => {
    const b = e.target.closest('button[data-first]');
    if (!b || b.disabled) return;
    state.firstPick = b.dataset.first;
    state.firstNote = '';
    renderAfter();
  });
  on('after-tiles', 'keydown', (e) => {
    if (!['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'].includes(e.key)) return;
    const b = e.target.closest('button[data-first]');
    if (!b || b.disabled) return;
    e.preventDefault();
    state.firstPick = b.dataset.first === 'uxa' ? 'windows' : 'uxa';
    state.firstNote = '';
    renderAfter();
  });

  window.addEventListener('focus', () => refresh(false));
  document.addEventListener('visibilitychange', () => refresh(false));
  setInterval(() => refresh(false), 20000);
}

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

const sample = {
  on: false,
  sent: [],
  q: null,

  start() {
    this.on = true;
    this.q = new URLSearchParams(location.search);
    this.mock = this.q.get('mock') || 'roomy';
    this.freeze = this.q.has('freeze');
    window.sample = this;
  },

  post(m, ms) {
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
        ? { id: 'space', title: gb(free) + ' free on C:', detail: 'Windows keeps at least 20 GB', status: 'ok', action: null }
        : { id: 'space', title: gb(free) + ' free on C:', detail: 'Uxa needs at least 69.7 GB free: 40 GB for Uxa, 6.3 GB for the installer, and 22 GB Windows keeps. Free up 31.7 GB more.', status: 'block', action: { label: 'Free up space', open: 'ms-settings:storagesense' } },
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
      return Object.assign(common, { ok: false, message: 'Uxa needs ' + gb(40 * GiB + shared + image) + ' of free space on Windows\' drive, and ' + gb(Math.max(0, room)) + ' can be made available.' });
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
    if (page === 'stopped') {
      return workerEvent({ type: 'failed', message: "Windows couldn't shrink its partition (the volume is in use).", undone: true, shrink_limit: null });
    }
    if (page === 'undone') return workerEvent({ type: 'undone', note: null });
  },

  fillPassword() {
    $('password').value = 'sunlight';
    $('confirm').value = 'sunlight';
    validateAccount();
  },
};

// ---------------------------------------------------------------- start

wire();
go('welcome');
if (!window.ipc) sample.start();
send('ready');
