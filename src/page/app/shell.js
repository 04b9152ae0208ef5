// Uxa Setup's page: every screen the person sees. It learns everything from the
// program's messages and answers with commands; it reads no files of its own.
'use strict';

// ---------------------------------------------------------------- constants

const GiB = 1024 * 1024 * 1024;
const MiB = 1024 * 1024;

const STEPS_IN_ORDER = ['pc', 'stuff', 'browser', 'space', 'account', 'install'];
const LIVE_PAGES = ['pc', 'stuff', 'browser', 'space', 'install'];
// Pages that come after the steps: the rail shows every step done there.
const PAST_STEPS = ['work', 'ask', 'done', 'stopped', 'after'];


// The keys that open a PC's start-up menu, put into sentences as {keys}.
const menuKeys = () => t('menu.keys');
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
  // the page's language, and whether the person chose it
  lang: 'en', langChosen: false,
};

const $ = (id) => document.getElementById(id);

// ---------------------------------------------------------------- text functions

// A number in the page's language, with `digits` decimals when given (never grouped: sizes
// are written whole, as "1863 GB").
function num(value, digits, grouping) {
  const d = digits || 0;
  return new Intl.NumberFormat(locale(), { minimumFractionDigits: d, maximumFractionDigits: d, useGrouping: !!grouping })
    .format(value);
}

function gb(bytes) {
  const v = Number(bytes) / GiB;
  if (v >= 100) return t('unit.gb', { v: num(Math.round(v)) });
  if (v >= 10) {
    const one = Number(v.toFixed(1));
    return t('unit.gb', { v: num(one, Number.isInteger(one) ? 0 : 1) });
  }
  if (v >= 1) return t('unit.gb', { v: num(Number(v.toFixed(1)), 1) });
  return t('unit.mb', { v: num(Math.max(1, Math.round(Number(bytes) / MiB))) });
}

function count(n) {
  return new Intl.NumberFormat(locale()).format(Number(n));
}

function minutes(seconds) {
  if (typeof seconds !== 'number' || !isFinite(seconds) || seconds <= 0) return '';
  if (seconds < 90) return t('time.minute');
  const m = Math.round(seconds / 60);
  if (m < 60) return t('time.minutes', { n: m });
  const h = Math.floor(m / 60);
  const r = m % 60;
  return r > 0 ? t('time.hoursMinutes', { n: h, m: count(r) }) : t('time.hours', { n: h });
}

function list(items) {
  if (items.length <= 1) return items.join('');
  if (lang !== 'en' && lang !== 'qps' && typeof Intl.ListFormat === 'function') {
    return new Intl.ListFormat(locale(), { type: 'conjunction' }).format(items);
  }
  const and = t('list.and');
  if (items.length === 2) return items[0] + and + items[1];
  return items.slice(0, -1).join(t('list.comma')) + and + items[items.length - 1];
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

// A screen reader hears what changes without the focus moving: step changes and the end
// politely, errors and questions at once. The same text twice is said again.
function say(text, urgent) {
  const box = $(urgent ? 'say-now' : 'say-polite');
  if (!box || !text) return;
  box.textContent = box.textContent === text ? text + '\u00a0' : text;
}

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), select:not([disabled]), a[href], [tabindex]:not([tabindex="-1"])';

// A question holds the keyboard until it is answered: Tab and Shift+Tab go round its own controls.
function trapFocus(e) {
  if (e.key !== 'Tab' || state.page !== 'ask') return;
  const box = $('page-ask');
  const stops = Array.from(box.querySelectorAll(FOCUSABLE)).filter((el) => el.offsetParent !== null);
  if (stops.length === 0) {
    e.preventDefault();
    return;
  }
  const first = stops[0];
  const last = stops[stops.length - 1];
  const inside = box.contains(document.activeElement);
  if (e.shiftKey && (!inside || document.activeElement === first || document.activeElement === $('ask-title'))) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && (!inside || document.activeElement === last)) {
    e.preventDefault();
    first.focus();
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

// Where the keyboard was when a question came up, so that it goes back there after the answer.
let focusBeforeAsk = null;

function go(page, back) {
  const from = state.page;
  if (page === 'ask' && from !== 'ask') focusBeforeAsk = { page: from, el: document.activeElement };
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
  const back2 = from === 'ask' && page !== 'ask' && focusBeforeAsk && focusBeforeAsk.page === page ? focusBeforeAsk.el : null;
  if (from === 'ask' && page !== 'ask') focusBeforeAsk = null;
  if (page === 'account') {
    later(60, () => { if (state.page === 'account') $('realname').focus(); });
  } else if (back2 && back2.isConnected && back2.offsetParent !== null && !back2.disabled) {
    back2.focus({ preventScroll: true });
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
      return n === 0 ? t('rail.pc.ready') : t('rail.pc.sort', { n: n });
    }
    case 'stuff': {
      const chosen = chosenFolders();
      if (chosen.length === 0) return t('rail.stuff.none');
      const shared = chosen.filter((f) => state.modes[f.id] === 'share').length;
      const copied = chosen.length - shared;
      return [shared ? t('rail.stuff.shared', { n: shared }) : '', copied ? t('rail.stuff.copied', { n: copied }) : '']
        .filter(Boolean).join(' · ');
    }
    case 'browser': {
      if (state.browserConsent === false) return t('rail.browser.behind');
      const names = [];
      for (const p of pickedProfiles()) {
        const name = p.browser_name.replace(/^(Microsoft|Google|Mozilla) /, '');
        if (!names.includes(name)) names.push(name);
      }
      return list(names);
    }
    case 'space': {
      if (state.uxaGiB === null) return '';
      let note = t('rail.space.uxa', { v: num(state.uxaGiB) });
      if (state.plan && state.plan.shared) note += ' · ' + t('rail.space.shared', { v: num(Math.round(state.plan.shared / GiB)) });
      return note;
    }
    case 'account': {
      const a = accountCheck();
      return a.ok ? t('rail.account', { user: a.username }) : '';
    }
    case 'install':
      return state.imageReady ? t('rail.install') : '';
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
      '<span class="rail-name">' + esc(t('step.' + step)) + '</span>' +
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
  if (state.refreshing) return t('fresh.looking');
  if (state.refreshedAt && Date.now() - state.refreshedAt < 6000) return t('fresh.updated');
  return '';
}

function drawFresh() {
  const text = freshText();
  for (const el of document.querySelectorAll('[data-fresh]')) {
    paint(el, (text ? '<span>' + esc(text) + '</span>' : '') +
      (state.live ? '<button type="button" class="link small" data-refresh' +
        (state.refreshing ? ' disabled' : '') + '>' + esc(t('fresh.again')) + '</button>' : ''));
  }
  const again = $('pc-again');
  again.hidden = !state.live;
  again.disabled = state.refreshing;
  again.textContent = state.refreshing ? t('pc.checking') : t('pc.again');
  if (state.page === 'pc') drawPcHint();
}

const TICK = '<svg viewBox="0 0 16 16"><path d="M3.5 8.5l3 3 6-7"/></svg>';

// ---------------------------------------------------------------- controls

// Each screen adds the wiring of its own controls; wire() runs them all once the page is whole.
const wirings = [];

function wire() {
  for (const w of wirings) w();
}

function on(id, event, fn) {
  $(id).addEventListener(event, fn);
}

wirings.push(() => {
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

  document.addEventListener('keydown', trapFocus);
  window.addEventListener('focus', () => refresh(false));
  document.addEventListener('visibilitychange', () => refresh(false));
  setInterval(() => refresh(false), 20000);
});

// ---------------------------------------------------------------- message handlers

handlers.hello = (m) => {
  state.release = m.release && typeof m.release === 'object' ? m.release : {};
  state.dryRun = m.dry_run === true;
  state.testDisk = typeof m.test_disk === 'number' ? m.test_disk : null;
  state.live = m.live === true;
  state.bitlocker = typeof m.bitlocker === 'boolean' ? m.bitlocker : null;
  const startup = m.startup && typeof m.startup === 'object' ? m.startup : null;
  state.first = startup && (startup.first === 'uxa' || startup.first === 'windows') ? startup.first : null;
  drawBadge();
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

function drawBadge() {
  const badge = $('badge');
  badge.hidden = !(state.dryRun || state.testDisk !== null);
  badge.textContent = state.dryRun ? t('badge.practice') : state.testDisk !== null ? t('badge.disk', { n: state.testDisk }) : '';
}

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

handlers.notice = (m) => { if (typeof m.message === 'string') toast(told(m.message, m.message_id, m.values)); };
