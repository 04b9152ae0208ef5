// ---------------------------------------------------------------- the work page

// The worker's steps in their order; each is named by the catalog's "work.step.<id>".
const STEPS = ['room', 'restore', 'verify', 'partitions', 'image', 'move', 'files', 'browser', 'settings', 'startup', 'bitlocker']
  .map((id) => [id]);
const AGAIN_STEPS = ['verify', 'image', 'startup', 'bitlocker'].map((id) => [id]);
const UNDO_STEPS = [['undo']];

const stepLabel = (id) => t('work.step.' + id);

function startWork(kind) {
  const table = kind === 'retry' ? AGAIN_STEPS : kind === 'undo' ? UNDO_STEPS : STEPS;
  state.worker = {
    kind: kind,
    steps: table.map(([id]) => ({ id: id, state: kind === 'undo' ? 'running' : 'waiting' })),
    current: kind === 'undo' ? 'undo' : null,
    title: kind === 'retry' ? 'work.title.retry' : kind === 'undo' ? 'work.title.undo' : 'work.title',
    line: kind === 'undo' ? 'work.line.undo' : 'work.line',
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
  setText('work-title', t(w.title));
  setText('work-line', t(w.line));
  const list = $('work-steps');
  list.classList.toggle('two', w.steps.length > 6);
  list.style.setProperty('--rows', Math.ceil(w.steps.length / 2));
  paint(list, w.steps.map((s) => '<li class="wstep ' + esc(s.state) + '"><span class="wglyph" aria-hidden="true">' +
    stepGlyph(s.state) + '</span><span>' + esc(stepLabel(s.id)) + '</span></li>').join(''));
  const bar = $('work-bar');
  bar.parentElement.classList.toggle('glide', w.glide);
  bar.style.width = w.glide ? '100%' : (w.fill * 100).toFixed(2) + '%';
  drawWorkValue(w);
  setText('work-detail', w.detail);
  const cancel = $('work-cancel');
  cancel.hidden = !w.cancel;
  cancel.textContent = state.cancelArmed ? t('work.cancel.sure') : t('button.cancel');
  cancel.classList.toggle('danger', state.cancelArmed);
  setText('work-hint', state.cancelArmed ? t('work.cancel.hint') : '');
}

// The progress bar's value, for a screen reader: the share of the steps behind, and a text naming
// the step under way (with its own share when it reports one).
function workValue(w) {
  const total = w.steps.length;
  const behind = w.steps.filter((s) => s.state === 'done' || s.state === 'skipped').length;
  const at = w.steps.findIndex((s) => s.id === w.current);
  const running = at >= 0 && w.steps[at].state === 'running';
  const part = running && !w.glide ? w.fill : 0;
  const value = Math.round(Math.min(total, behind + part) / Math.max(1, total) * 100);
  if (!running) return { value: value, text: t(w.title) };
  const values = { at: count(at + 1), total: count(total), step: stepLabel(w.steps[at].id), share: percent(w.fill) };
  return { value: value, text: t(w.glide ? 'work.value' : 'work.value.share', values) };
}

function drawWorkValue(w) {
  const bar = $('work-progress');
  const { value, text } = workValue(w);
  if (bar.getAttribute('aria-valuenow') !== String(value)) bar.setAttribute('aria-valuenow', value);
  if (bar.getAttribute('aria-valuetext') !== text) bar.setAttribute('aria-valuetext', text);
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
  setText('work-hint', t('work.cancel.hint'));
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

// Each ask's words are the catalog's "ask.<id>.title" and "ask.<id>.line"; its buttons name their words.
const ASKS = {
  restart: [
    ['ask.restart.go', 'primary', () => { state.answer = 'restart'; send('answer', { value: 'restart' }); }],
    ['done.later', 'quiet', () => send('answer', { value: 'later' })],
    ['button.cancel', 'ghost', () => send('cancel')],
  ],
  pending: [
    ['done.restart', 'primary', () => { state.restarting = true; setText('ask-title', t('restarting')); send('restart'); }],
    ['ask.later', 'quiet', () => closeSoon(t('toast.carry'), 1600)],
    ['ask.undo', 'link', () => undo()],
  ],
  resume: [
    ['button.continue', 'primary', (b) => { b.dataset.t = 'permission'; b.textContent = t('permission'); send('continue'); }],
    ['ask.undo', 'link', () => undo()],
  ],
  restore_points: [
    ['ask.restore_points.go', 'primary', () => { send('answer', { value: 'yes' }); if (state.worker) go('work'); }],
    ['button.cancel', 'quiet', () => send('cancel')],
  ],
};

function showAsk(id) {
  const buttonsOf = ASKS[id];
  if (!buttonsOf) return;
  state.ask = id;
  state.restarting = false;
  setText('ask-title', t('ask.' + id + '.title'));
  setText('ask-line', t('ask.' + id + '.line'));
  say(titled(t('ask.' + id + '.title'), t('ask.' + id + '.line')), true);
  const box = $('ask-buttons');
  box.innerHTML = '';
  box._painted = null;
  const buttons = [];
  for (const [label, kind, act] of buttonsOf) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = kind === 'link' ? 'link' : 'btn ' + kind;
    b.dataset.t = label;
    b.textContent = t(label);
    b.addEventListener('click', () => {
      for (const other of buttons) other.disabled = true;
      act(b);
    });
    buttons.push(b);
    box.appendChild(b);
  }
  go('ask');
}

// The ask on show, in the words of a newly chosen language.
function redrawAsk() {
  if (!state.restarting) {
    setText('ask-title', t('ask.' + state.ask + '.title'));
    setText('ask-line', t('ask.' + state.ask + '.line'));
  }
  translateStatic();
}

// A title and its text as one announcement, with a stop between them unless the title has one.
function titled(title, text) {
  return /[.?!。？！]$/.test(title) ? title + t('sentence.gap') + text : t('say.title', { title: title, text: text });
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
  drawDone(info);
  for (const id of ['done-restart', 'done-later', 'done-undo']) $(id).disabled = false;
  go('done');
  say(titled($('done-title').textContent, $('done-line').textContent));
}

function drawDone(info) {
  const way = info.way;
  setText('done-title', info.retry ? t('done.title.retry') : t('done.title'));
  setText('done-line', info.prepared ? t('done.line.prepared') : way === 'menu' ? t('done.line.menu') : t('done.line'));
  const user = state.accountFilled || $('username').value ? $('username').value : '';
  const steps = [
    way === 'menu' ? [t('done.pick'), t('done.pick.text', { keys: menuKeys() })] : [t('done.restarts'), t('done.restarts.text')],
    [t('done.minutes'), t('done.minutes.text')],
    [t('done.starts'), user ? t('done.starts.user', { user: user }) : t('done.starts.text')],
  ];
  paint($('done-steps'), steps.map(([title, text], i) => '<li><span class="num">' + esc(count(i + 1)) + '</span><div><b>' +
    esc(title) + '</b><p>' + esc(text) + '</p></div></li>').join(''));
  let note;
  if (info.dryRun) note = t('done.note.practice');
  else if (info.test) note = t('done.note.test');
  else if (info.retry && info.lastStart === 'started') note = t('done.note.fresh');
  else if (way === 'handover') note = t(info.retry ? 'done.note.handover.retry' : 'done.note.handover');
  else if (way === 'menu') note = t('done.note.menu');
  else note = t('done.note');
  setText('done-note', note);
}

function showStopped(info) {
  state.stopped = info;
  state.worker = null;
  state.installing = false;
  state.undoing = false;
  drawStopped(info);
  const retry = $('stopped-retry');
  retry.hidden = info.kind === 'undone';
  retry.disabled = false;
  go('stopped');
  const text = [$('stopped-message').textContent, $('stopped-note').textContent].filter(Boolean).join(t('sentence.gap'));
  say(text ? titled($('stopped-title').textContent, text) : $('stopped-title').textContent,
    info.kind !== 'undone');
}

// The stopped page's words: titles and notes are the catalog's ids, a message is the program's sentence.
function drawStopped(info) {
  const glyph = $('stopped-glyph');
  glyph.className = 'big-glyph ' + (info.kind === 'undone' ? 'back' : 'stop');
  glyph.innerHTML = info.kind === 'undone'
    ? '<svg viewBox="0 0 24 24"><path d="M6 10h9a4.5 4.5 0 0 1 0 9h-4"/><path d="M9.5 6.5L6 10l3.5 3.5"/></svg>'
    : '!';
  setText('stopped-title', t(info.title));
  const message = info.message ? told(info.message.text, info.message.id, info.message.values) : '';
  setText('stopped-message', info.tail ? (message ? message + t('sentence.gap') : '') + t(info.tail) : message);
  setText('stopped-note', info.note ? t(info.note) : '');
  $('stopped-retry').textContent = info.undo ? t('stopped.undo')
    : state.retrySmaller ? t('stopped.smaller') : state.again ? t('button.back') : t('button.again');
}

function stoppedRetry() {
  // A PC whose undo stopped part way is still prepared: the only way on is to finish the undo.
  if (state.stopped && state.stopped.undo) {
    undo();
  } else if (state.again && !state.retrySmaller && state.after) {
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

// A worker event's sentence: its English text, its id and values, for the catalog to word.
function eventMessage(ev) {
  return ev.message ? { text: ev.message, id: ev.message_id, values: ev.values } : null;
}

function workerFailed(ev) {
  const cancelled = ev.type === 'cancelled';
  const undoing = state.undoing;
  if (typeof ev.shrink_limit === 'number') {
    state.shrinkLimit = ev.shrink_limit;
    state.retrySmaller = true;
    requestPlan();
  }
  state.againBusy = false;
  showStopped({
    kind: ev.type,
    title: cancelled ? 'stopped.cancelled' : 'stopped.title',
    message: eventMessage(ev),
    note: ev.undone ? 'stopped.undone' : '',
    undo: undoing,
  });
}

function workerEvent(ev) {
  if (!ev || typeof ev !== 'object') return;
  const w = state.worker;
  switch (ev.type) {
    case 'declined':
      if (state.firstBusy) {
        toast(t('toast.permission.startup'));
        state.firstBusy = false;
        renderAfter();
        return;
      }
      // A run the window wouldn't start says why; otherwise the approval was refused.
      toast(typeof ev.message === 'string' ? told(ev.message, ev.message_id, ev.values) : t('toast.permission'));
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
        state.restarting = true;
        setText('ask-title', t('restarting'));
        setText('ask-line', '');
        paint($('ask-buttons'), '');
        if (state.page !== 'ask') go('ask');
        send('restart');
      } else {
        closeSoon(t('toast.carry'), 1800);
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
        if (step) say(stepLabel(step.id));
      }
      if (state.page === 'ask') go('work');
      drawWork();
      return;
    }
    case 'progress':
      if (!w) return;
      if (ev.total > 0) {
        // A step's line only fills: a later phase reporting from its own start doesn't empty it.
        w.fill = w.glide ? share(ev.done, ev.total) : Math.max(w.fill, share(ev.done, ev.total));
        w.glide = false;
      }
      w.detail = ev.detail ? told(ev.detail, ev.detail_id, ev.values) : ev.total > 0 ? t('dl.of', { done: gb(ev.done), total: gb(ev.total) }) : '';
      drawWork();
      return;
    case 'detail':
      if (!w) return;
      w.detail = ev.detail ? told(ev.detail, ev.detail_id, ev.values) : '';
      drawWork();
      return;
    case 'undoing':
      if (!w) startWork('install');
      state.worker.title = 'work.title.undo';
      state.worker.line = 'work.line.undo';
      state.worker.cancel = false;
      state.worker.detail = ev.message ? told(ev.message, ev.message_id, ev.values) : '';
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
        state.firstNote = '!' + (ev.message ? told(ev.message, ev.message_id, ev.values) : t('after.failed'));
        say(state.firstNote.slice(1), true);
        renderAfter();
        return;
      }
      workerFailed(ev);
      return;
    case 'undone':
      state.again = false;
      state.againBusy = false;
      showStopped(ev.note ? {
        kind: 'undone', title: 'undone.almost', message: { text: ev.note, id: ev.note_id, values: ev.values }, tail: 'undone.kept',
      } : {
        kind: 'undone', title: 'undone.title', tail: 'undone.all',
      });
      return;
    case 'startup':
      state.first = ev.first;
      state.firstPick = null;
      state.firstBusy = false;
      state.firstNote = ev.first === 'windows' ? t('after.done.windows') : t('after.done.uxa');
      renderAfter();
      return;
    default:
      // a request, or anything new: nothing to show
  }
}

function workerExit(code) {
  if (state.firstBusy) {
    state.firstBusy = false;
    if (code !== 0) state.firstNote = '!' + t('after.failed');
    renderAfter();
    return;
  }
  if (code === 0) return;
  const running = (state.worker && ['work', 'ask'].includes(state.page)) || state.againBusy || state.installing;
  if (!running) return;
  workerFailed({ type: 'failed', message: t('work.ended'), undone: false });
}

handlers.worker = (m) => workerEvent(m.event);

handlers.worker_exit = (m) => workerExit(typeof m.code === 'number' ? m.code : 0);

wirings.push(() => {
  on('work-cancel', 'click', pressCancel);

  on('done-restart', 'click', () => send('restart'));
  on('done-later', 'click', () => closeSoon(t('toast.later'), 1600));
  on('done-undo', 'click', undo);

  on('stopped-retry', 'click', stoppedRetry);
  on('stopped-close', 'click', () => send('window.close'));
});
