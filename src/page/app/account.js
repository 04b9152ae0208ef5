// ---------------------------------------------------------------- Your account

// The lists come from the program's own data (RESERVED_USER_NAMES, REFUSED_NAME_CHARACTERS,
// NONCHARACTERS, DIRECTION_OVERRIDES).
const NAME_REFUSED = new RegExp('[' + REFUSED_NAME_CHARACTERS + ']', 'u');
const NAME_REFUSED_ALL = new RegExp('[' + REFUSED_NAME_CHARACTERS + ']', 'gu');
const NAME_NONCHARACTER = new RegExp('[' + NONCHARACTERS + ']', 'u');
const NAME_DIRECTION = new RegExp('[' + DIRECTION_OVERRIDES + ']', 'u');
// What the prefill leaves out of Windows' name: marks of direction (a right-to-left
// name often holds U+200E or U+200F, which the name shown needs no more) and noncharacters.
const NAME_DROPPED_ALL = new RegExp('[\\u200E\\u200F' + NONCHARACTERS + DIRECTION_OVERRIDES + ']', 'gu');

// Never a name the system keeps: the person would only be told to choose another.
function toUsername(text) {
  let s = String(text).toLowerCase().normalize('NFD').replace(/[\u0300-\u036f]/g, '');
  s = s.replace(/[ .]/g, '-').replace(/[^a-z0-9_-]/g, '').replace(/^[^a-z]+/, '');
  s = s.slice(0, 32).replace(/-+$/, '');
  return s === '' || RESERVED_USER_NAMES.has(s) ? 'uxa' : s;
}

// Windows' full name as the new account can hold it: a comma, colon or line break becomes a space.
function toRealname(text) {
  return String(text).replace(NAME_DROPPED_ALL, '').replace(NAME_REFUSED_ALL, ' ').trim();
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
  const fail = (id, error) => ({ ok: false, message: t(id), error: error !== false, username: username });
  if (!name) return fail('account.no.name');
  if (NAME_REFUSED.test(name)) return fail('account.bad.name');
  if (NAME_NONCHARACTER.test(name)) return fail('account.noncharacter.name');
  if (NAME_DIRECTION.test(name)) return fail('account.direction.name');
  if (!/^[a-z][a-z0-9_-]{0,31}$/.test(username)) return fail('account.bad.username');
  if (RESERVED_USER_NAMES.has(username)) return fail('account.reserved');
  if (!/^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?$/.test(hostname)) return fail('account.bad.hostname');
  if (password === '') return fail('account.no.password', false);
  // Characters as the order builder counts them (an emoji is one, not two UTF-16 units).
  if ([...password].length < 4) return fail('account.short.password');
  if (confirm === '') return fail('account.no.confirm', false);
  if (confirm !== password) return fail('account.mismatch');
  return { ok: true, message: '', error: false, username: username };
}

function validateAccount() {
  const a = accountCheck();
  const hint = $('account-hint');
  hint.textContent = a.message;
  hint.classList.toggle('error', !a.ok && a.error);
  $('account-next').disabled = !a.ok;
  const user = $('username').value;
  setText('username-note', user ? t('account.home', { path: '/home/' + user }) : '');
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
  const name = toRealname(s.full_name || '') || toRealname(user.charAt(0).toUpperCase() + user.slice(1));
  $('realname').value = name;
  $('username').value = toUsername(user || name);
  $('hostname').value = toHostname(s.computer || '');
  validateAccount();
}

handlers.picture = () => {
  state.hasPicture = true;
  drawAvatar();
};

wirings.push(() => {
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
});
