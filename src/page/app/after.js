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
  const keys = { keys: menuKeys() };
  switch (a.kind) {
    case 'unsure':
      return { title: t('after.unsure'), line: t(a.drive ? 'after.unsure.line.drive' : 'after.unsure.line', { drive: a.drive }) };
    case 'startup':
      return { title: t('after.startup'), line: t('after.startup.line') };
    case 'installed':
    case 'first_start': {
      let first;
      if (state.first === 'uxa') first = t('after.first.uxa');
      else if (bl) first = t('after.first.bitlocker', keys);
      else if (state.first === 'windows') first = t('after.first.windows');
      else first = t('after.first');
      const second = a.kind === 'first_start' ? t('after.second.first') : t('after.second');
      return { title: t('after.installed'), line: first + t('sentence.gap') + second };
    }
    default: {
      const same = t('sentence.gap') + t('after.same');
      if (a.how === 'straight_back') {
        return { title: t('after.back'),
          line: t('after.back.line') + same,
          way: bl ? [t('after.back.way.bitlocker'), t('after.back.way.bitlocker.text', keys)]
            : [t('after.back.way'), t('after.back.way.text')] };
      }
      if (a.how === 'failed') {
        return { title: t('after.failed.title'),
          line: t('after.failed.line') + same,
          way: [t('after.failed.way'), a.logs ? t('after.failed.way.logs', { logs: a.logs }) : t('after.failed.way.text')] };
      }
      return { title: t('after.unknown'),
        line: t('after.unknown.line') + same,
        way: [t('after.unknown.way'), bl ? t('after.unknown.way.bitlocker', keys) : t('after.unknown.way.text')] };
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
  $('after-choose').hidden = true;
  if (installed) {
    drawTiles(bl);
    const pending = !bl && state.firstPick !== null && state.firstPick !== state.first;
    go.textContent = pending ? (state.firstBusy ? t('permission') : t('after.apply')) : t('button.close');
    go.disabled = state.firstBusy;
    secondary.hidden = !pending;
    secondary.textContent = t('button.close');
    link.hidden = true;
  } else if (state.again) {
    secondary.hidden = false;
    secondary.textContent = t('after.later');
    link.hidden = false;
    renderAgain();
  } else {
    go.textContent = t('button.close');
    go.disabled = false;
    secondary.hidden = true;
    link.hidden = true;
  }
  // While a retry waits for approval, neither may start a run of its own.
  const waiting = state.again && state.againBusy;
  secondary.disabled = waiting;
  link.disabled = waiting;
}

function drawTiles(bl) {
  const selected = state.firstPick || state.first;
  const disabled = bl || state.firstBusy;
  const tiles = [
    ['uxa', t('tile.uxa'), t('tile.uxa.text')],
    ['windows', 'Windows', t('tile.windows.text')],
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
    text = t('after.note.bitlocker');
  } else if (state.firstNote) {
    error = state.firstNote.startsWith('!');
    text = error ? state.firstNote.slice(1) : state.firstNote;
  } else if (state.first === null) {
    text = t('after.note');
  }
  note.textContent = text;
  note.classList.toggle('error', error);
}

// What Try again offers while the image isn't ready: a download that failed or was paused,
// or a chosen image that failed, is offered again, so the page never waits on nothing.
function againAction() {
  const d = state.download || { phase: 'idle' };
  const total = d.total || 0;
  const part = d.phase === 'verifying' ? d.verified || 0 : d.done || 0;
  const pct = total > 0 ? Math.round(part / total * 100) : 0;
  const shareText = pct > 0 && pct < 100 ? ' ' + percent(pct / 100) : '';
  const noSource = !(state.release && state.release.url);
  if (state.imageReady) return { text: t('button.again'), cmd: 'retry' };
  if (d.phase === 'verifying') return { text: t('again.checking') + shareText, cmd: null };
  if (d.phase === 'paused') return { text: t('again.resume') + shareText, cmd: 'download.resume' };
  if (d.phase === 'failed' && !d.local && !noSource) return { text: t('again.download'), cmd: 'download.start' };
  if (noSource || d.phase === 'failed') return { text: t('again.choose'), cmd: 'image.choose' };
  return { text: t('again.getting') + shareText, cmd: null };
}

function renderAgain() {
  if (state.page !== 'after' || !state.again || state.againBusy) return;
  const action = againAction();
  const button = $('after-go');
  button.disabled = action.cmd === null;
  button.textContent = action.text;
  // Another image can be chosen whenever the download isn't what is wanted.
  $('after-choose').hidden = action.cmd === null || action.cmd === 'image.choose' || action.cmd === 'retry';
}

function pressAfterGo() {
  if (state.again) {
    const action = againAction();
    if (action.cmd !== 'retry') {
      if (action.cmd === 'download.start') state.started = true;
      if (action.cmd) send(action.cmd);
      return;
    }
    state.againBusy = true;
    for (const id of ['after-go', 'after-later', 'after-no']) $(id).disabled = true;
    $('after-go').textContent = t('permission');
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
  if (state.again) closeSoon(t('toast.whenever'), 1600);
  else send('window.close');
}

wirings.push(() => {
  on('after-go', 'click', pressAfterGo);
  on('after-later', 'click', pressAfterLater);
  on('after-no', 'click', undo);
  on('after-choose', 'click', () => send('image.choose'));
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
});
