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
