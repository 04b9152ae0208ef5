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
  $('after-choose').hidden = true;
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
  // While a retry waits for approval, neither may start a run of its own.
  const waiting = state.again && state.againBusy;
  secondary.disabled = waiting;
  link.disabled = waiting;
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

// What Try again offers while the image isn't ready: a download that failed or was paused,
// or a chosen image that failed, is offered again, so the page never waits on nothing.
function againAction() {
  const d = state.download || { phase: 'idle' };
  const total = d.total || 0;
  const part = d.phase === 'verifying' ? d.verified || 0 : d.done || 0;
  const pct = total > 0 ? Math.round(part / total * 100) : 0;
  const shareText = pct > 0 && pct < 100 ? ' ' + pct + '%' : '';
  const noSource = !(state.release && state.release.url);
  if (state.imageReady) return { text: 'Try again', cmd: 'retry' };
  if (d.phase === 'verifying') return { text: 'Checking the Uxa image…' + shareText, cmd: null };
  if (d.phase === 'paused') return { text: 'Resume the download' + shareText, cmd: 'download.resume' };
  if (d.phase === 'failed' && !d.local && !noSource) return { text: 'Try the download again', cmd: 'download.start' };
  if (noSource || d.phase === 'failed') return { text: 'Choose the Uxa image…', cmd: 'image.choose' };
  return { text: 'Getting Uxa…' + shareText, cmd: null };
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
