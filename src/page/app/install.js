// ---------------------------------------------------------------- Install

function releaseName() {
  const r = state.release || {};
  if (r.name) return r.name.split(' (')[0];
  return ('Uxa ' + (r.version || '')).trim();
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
      c.title = t('dl.connecting');
      c.line = releaseName();
      c.glide = true;
      c.buttons.push([t('dl.pause'), 'download.pause']);
      break;
    case 'downloading': {
      c.title = t('dl.of', { done: gb(done), total: gb(total) });
      const left = state.speed ? minutes((total - done) / state.speed) : '';
      if (left) c.title += ' · ' + left;
      c.line = t(d.fast ? 'dl.fast' : 'dl.spare', { name: releaseName() });
      c.short = left || releaseName();
      c.railTitle = t('dl.of', { done: gb(done), total: gb(total) });
      c.fill = share(done, total);
      c.buttons.push([t('dl.pause'), 'download.pause']);
      break;
    }
    case 'paused':
      c.title = t('dl.paused');
      c.line = t('dl.of', { done: gb(done), total: gb(total) });
      c.fill = share(done, total);
      c.buttons.push([t('dl.resume'), 'download.resume']);
      break;
    case 'waiting':
      c.title = t('dl.waiting');
      c.line = t('dl.waiting.line', { done: gb(done), total: gb(total) });
      c.short = t('dl.of', { done: gb(done), total: gb(total) });
      c.fill = share(done, total);
      c.buttons.push([t('dl.pause'), 'download.pause']);
      break;
    case 'verifying': {
      c.title = d.local ? t('dl.checking.image') : t('dl.checking');
      const verified = d.verified || 0;
      if (verified > 0 && total > 0) {
        c.line = percent(share(verified, total));
        c.fill = share(verified, total);
      } else {
        c.glide = true;
      }
      break;
    }
    case 'ready':
      if (d.local) {
        c.title = t('dl.image.ready');
        c.line = baseName(d.path);
      } else {
        c.title = t('dl.ready', { name: releaseName() });
        c.line = t('dl.ready.line');
      }
      c.fill = 1;
      break;
    case 'failed':
      c.title = d.local ? t('dl.bad.image') : t('dl.stopped');
      c.line = d.message ? told(d.message, d.message_id, d.values) : t('dl.wrong');
      c.error = true;
      if (url) c.buttons.push([d.local ? t('dl.instead') : t('button.again'), 'download.start']);
      break;
    default:
      if (url) {
        c.title = t('dl.getting');
        c.line = t('dl.getting.line');
      } else {
        c.title = t('dl.choose');
        c.line = state.live ? t('dl.choose.live') : t('dl.choose.file');
      }
  }
  if (!c.short) c.short = c.line;
  c.fast = ['downloading', 'waiting', 'paused'].includes(d.phase);
  if (d.phase !== 'verifying') {
    c.choose = d.phase === 'idle' && !url ? t('dl.choose.button')
      : (d.phase === 'failed' && d.local) || d.phase === 'ready' ? t('dl.another') : t('after.choose');
  }
  return c;
}

function percent(fraction) {
  return new Intl.NumberFormat(locale(), { style: 'percent', maximumFractionDigits: 0 }).format(fraction);
}

function progressHtml(c) {
  return '<div class="progress' + (c.glide ? ' glide' : '') + (c.error ? ' error' : '') + '"><span class="bar" style="width:' +
    (c.glide ? 100 : (c.fill * 100).toFixed(2)) + '%"></span></div>';
}

function drawDownloadCard() {
  const c = downloadCard();
  const d = state.download;
  let html = '<p class="card-kicker">' + esc(t('dl.kicker')) + '</p><p class="card-title">' + esc(c.title) + '</p>' +
    '<p class="card-line' + (c.error ? ' error' : '') + '">' + esc(c.line) + '</p>' + progressHtml(c) +
    '<div class="card-buttons">';
  for (const [label, cmd] of c.buttons) {
    html += '<button type="button" class="btn small quiet" data-cmd="' + cmd + '">' + esc(label) + '</button>';
  }
  if (c.fast) {
    html += '<button type="button" class="btn small ghost toggle" data-cmd="download.fast" aria-pressed="' + !!d.fast +
      '">' + esc(t('dl.faster')) + '</button>';
  }
  if (c.choose) {
    html += '<button type="button" class="link small" data-cmd="image.choose">' + esc(c.choose) + '</button>';
  }
  html += '</div>';
  paint($('dl-card'), html);
}

function drawStartupCard() {
  const which = state.startup === 'windows' ? 'windows' : 'uxa';
  const line = t((state.startupChoice ? 'startup.ask.' : 'startup.straight.') + which);
  paint($('startup-card'), '<p class="card-kicker">' + esc(t('startup.kicker')) + '</p>' +
    '<div class="seg wide" role="group" aria-label="' + esc(t('startup.label')) + '">' +
    [['uxa', 'Uxa'], ['windows', 'Windows']].map(([v, label]) => '<button type="button" data-first="' + v +
      '" aria-pressed="' + (state.startup === v) + '">' + label + '</button>').join('') + '</div>' +
    '<div class="switch-row"><span>' + esc(t('startup.each')) + '</span>' + switchHtml('startup-choice', state.startupChoice, t('startup.each')) +
    '</div><p class="card-line">' + esc(line) + '</p>');
}

function fineprint() {
  const sentences = [];
  const uxa = t('unit.gb', { v: num(state.uxaGiB || 64) });
  sentences.push(state.plan && state.plan.shared ? t('fine.room.shared', { uxa: uxa, shared: gb(state.plan.shared) })
    : t('fine.room', { uxa: uxa }));
  const chosen = chosenFolders();
  const shared = chosen.filter((f) => state.modes[f.id] === 'share').map(folderName);
  const copied = chosen.filter((f) => state.modes[f.id] === 'copy').map(folderName);
  const parts = [];
  if (shared.length) parts.push(t('fine.move', { n: shared.length, names: list(shared) }));
  if (copied.length) parts.push(t('fine.copy', { n: copied.length, names: list(copied) }));
  if (parts.length) sentences.push(t('fine.folders', { text: parts.join(t('fine.joiner')) }));
  const browsers = [];
  for (const p of pickedProfiles()) {
    if (state.browserConsent === true && !browsers.includes(p.browser_name)) browsers.push(p.browser_name);
  }
  if (browsers.length) sentences.push(t('fine.browsers', { n: browsers.length, names: list(browsers) }));
  sentences.push(t('fine.restore'));
  if (state.survey && state.survey.fast_startup) sentences.push(t('fine.faststartup'));
  if (state.checks.some((c) => c.id === 'bitlocker')) sentences.push(t('fine.bitlocker'));
  return sentences.join(t('sentence.gap'));
}

function installState() {
  const plan = state.plan;
  const account = accountCheck();
  const power = state.survey && state.survey.power;
  let hint;
  let error = false;
  if (plan && !plan.ok) {
    hint = told(plan.message || '', plan.message_id, plan.values);
    error = true;
  } else if (!state.imageReady) {
    hint = state.release && state.release.url ? t('install.hint.download') : t('install.hint.image');
  } else if (!account.ok) {
    hint = t('install.hint.account');
  } else if (power && power.battery && power.ac === false) {
    hint = t('install.hint.plug');
  } else {
    hint = t('install.hint.ok');
  }
  return { enabled: state.imageReady && !!(plan && plan.ok) && account.ok, hint: hint, error: error };
}

function drawInstall() {
  drawDownloadCard();
  drawStartupCard();
  const ready = state.imageReady;
  setText('install-title', ready ? t('install.ready') : t('install.almost'));
  setText('install-line', ready ? t('install.line.ready') : t('install.line'));
  setText('install-fine', fineprint());
  const s = installState();
  const go = $('install-go');
  if (state.installing) {
    go.disabled = true;
    go.textContent = t('permission');
  } else {
    go.disabled = !s.enabled;
    go.textContent = t('step.install');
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
    browser_kinds: KINDS.filter((k) => state.browserKinds.has(k)),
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

wirings.push(() => {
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
});
