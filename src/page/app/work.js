// ---------------------------------------------------------------- the work page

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
  paint(list, w.steps.map((s) => '<li class="wstep ' + esc(s.state) + '"><span class="wglyph" aria-hidden="true">' +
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
  retry.textContent = info.undo ? 'Try the undo again'
    : state.retrySmaller ? 'Choose a smaller size' : state.again ? 'Back' : 'Try again';
  go('stopped');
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
    title: cancelled ? 'Setup was cancelled' : 'Setup stopped',
    message: ev.message || '',
    note: ev.undone ? 'Everything it changed has been put back.' : '',
    undo: undoing,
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
      // A run the window wouldn't start says why; otherwise the approval was refused.
      toast(typeof ev.message === 'string' ? ev.message : 'Setup needs your permission to change the disk.');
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
        // A step's line only fills: a later phase reporting from its own start doesn't empty it.
        w.fill = w.glide ? share(ev.done, ev.total) : Math.max(w.fill, share(ev.done, ev.total));
        w.glide = false;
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

handlers.worker = (m) => workerEvent(m.event);

handlers.worker_exit = (m) => workerExit(typeof m.code === 'number' ? m.code : 0);

wirings.push(() => {
  on('work-cancel', 'click', pressCancel);

  on('done-restart', 'click', () => send('restart'));
  on('done-later', 'click', () => closeSoon("Uxa's installer starts the next time you restart.", 1600));
  on('done-undo', 'click', undo);

  on('stopped-retry', 'click', stoppedRetry);
  on('stopped-close', 'click', () => send('window.close'));
});
