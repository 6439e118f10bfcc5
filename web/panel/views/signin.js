// The sign-in screen: its four views and the forms of the three account flows; and which of the
// two screens (sign-in or app) shows.
import { state } from '../core/state.js';
import { $, err } from '../core/dom.js';
import { subscribe } from '../core/redraw.js';
import { errorText } from '../../shared/error-text.js';
import { NCRYPTSEC, NSEC, hex64 } from '../../shared/key-text.js';
import { backUpToCloud, newMnemonic, openSkipped, openWith, signInWithPassword } from '../actions/session.js';
import { seedCells } from './seed-words.js';
import { publishChosenName } from '../actions/account.js';

const VIEWS = {
  splash: 'splashActions',
  signin: 'signinForm',
  signup: 'signupForm',
  skip: 'skipWordsView',
  recover: 'recoverForm',
};
const FIRST_FIELD = { signin: 'signinHandle', signup: 'createHandle', recover: 'mnemonicInput' };

const CLOUD_MIN_PASSWORD = 10;

const signinErr = (text) => err($('signinErr'), text);

export function showSigninView(name) {
  for (const [view, id] of Object.entries(VIEWS)) $(id).hidden = view !== name;
  signinErr();
  const first = FIRST_FIELD[name];
  if (!first) return;
  setTimeout(() => {
    // Someone already typing in this view keeps their field.
    const view = $(VIEWS[name]);
    if (view.hidden || view.contains(document.activeElement)) return;
    $(first)?.focus();
  }, 50);
}

// Fields that hold a key, a phrase or a password, on the sign-in screen and in Settings (Backup,
// key export), and the grids that show a phrase's words: emptied whenever an account opens or
// closes, so the next person at the screen finds nothing in them.
const SECRET_FIELDS = [
  'mnemonicInput',
  'recoverKeyPassword',
  'signinPassword',
  'createPassword',
  'exportKeyPassword',
  'exportKeyConfirm',
  'exportKeyText',
  'keepPassword',
  'backupPassword',
];
const REVEALED_WORDS = ['skipWordsGrid', 'backupReveal'];

function forgetSecrets() {
  for (const id of SECRET_FIELDS) $(id).value = '';
  for (const id of REVEALED_WORDS) $(id).replaceChildren();
  $('backupReveal').hidden = true;
  skipWords = null;
  showKeyPassword();
}

// An ncryptsec key comes with its own password, asked for beside it.
function showKeyPassword() {
  const wanted = NCRYPTSEC.test($('mnemonicInput').value.trim());
  if (wanted === !$('recoverKeyPassword').hidden) return;
  $('recoverKeyPassword').hidden = !wanted;
  if (wanted) $('recoverKeyPassword').focus();
}

// Which screen shows follows `state.ready`; leaving the app starts again at the splash.
let shownReady = false;

function drawScreen() {
  const ready = Boolean(state.ready);
  if (ready !== shownReady) forgetSecrets();
  $('signin').classList.toggle('active', !ready);
  $('app').classList.toggle('active', ready);
  document.body.classList.toggle('signed-in', ready);
  document.body.classList.toggle('signed-out', !ready);
  if (shownReady && !ready) showSigninView('splash');
  shownReady = ready;
}

// Disables a button with a busy label for the length of a flow, and puts back its label.
async function busy(btn, label, flow) {
  const saved = btn.textContent;
  btn.disabled = true;
  btn.textContent = label;
  try {
    await flow((text) => (btn.textContent = text));
  } catch (e) {
    signinErr(errorText(e) || String(e));
  } finally {
    btn.disabled = false;
    btn.textContent = saved;
  }
}

function open(opts) {
  signinErr();
  const btn = opts.create ? $('useCreateBtn') : $('recoverBtn');
  return busy(btn, 'Opening…', () => openWith(opts));
}

async function signIn() {
  signinErr();
  const handle = $('signinHandle').value.trim();
  const password = $('signinPassword').value;
  if (!handle) return signinErr('enter your name');
  if (!password) return signinErr('enter your password');
  await busy($('signinBtn'), 'Signing in…', (relabel) => signInWithPassword(handle, password, relabel));
}

async function createAccount() {
  const handle = $('createHandle').value.trim();
  const password = $('createPassword').value;
  const cloud = $('createCloud').checked;
  if (!handle) return signinErr('pick a name');
  if (password.length < 6) return signinErr('password must be at least 6 characters');
  // Anyone can fetch a cloud backup by the name alone; only the password guards it.
  if (cloud && password.length < CLOUD_MIN_PASSWORD) {
    return signinErr('a cloud backup needs a password of at least 10 characters: anyone can fetch it by your name');
  }
  await open({ create: true, handle, password });
  if (!state.ready) return;
  // Not waited for: the list opens while the profile goes out.
  publishChosenName(handle).then((res) => {
    if (!res.ok) console.warn('[kestro] profile name not published:', res.err);
  });
  if (cloud) await backUpToCloud(password);
}

// Skip shows the new words before the account opens: nothing else can bring it back.
let skipWords = null;

async function showSkipWords() {
  signinErr();
  try {
    skipWords = await newMnemonic();
  } catch (e) {
    return signinErr(errorText(e) || 'init failed');
  }
  $('skipWordsGrid').replaceChildren(...seedCells(skipWords));
  showSigninView('skip');
}

async function recover() {
  signinErr();
  const text = $('mnemonicInput').value.trim();
  // A key from another client (an nsec or 64 hex digits) goes to the bridge as it is; the bridge
  // says when it does not decode. Anything else must look like a phrase.
  if (NCRYPTSEC.test(text)) {
    const keyPassword = $('recoverKeyPassword').value;
    if (!keyPassword) return signinErr('enter the password of that ncryptsec key');
    return open({ useVault: false, mnemonic: text, keyPassword });
  }
  const isKey = NSEC.test(text) || hex64(text) !== null;
  if (!isKey && (!text || text.split(/\s+/).length < 12)) return signinErr('paste a 12- or 24-word mnemonic');
  await open({ useVault: false, mnemonic: text });
}

// Enter submits, except while an input method is composing.
export function enterClicks(fieldIds, btnId) {
  for (const id of fieldIds) {
    $(id).addEventListener('keydown', (ev) => {
      if (ev.key !== 'Enter' || ev.isComposing || ev.keyCode === 229) return;
      ev.preventDefault();
      $(btnId).click();
    });
  }
}

export function setupSignin() {
  subscribe('ready', drawScreen);
  $('splashSignInBtn').addEventListener('click', () => showSigninView('signin'));
  $('splashSignUpBtn').addEventListener('click', () => showSigninView('signup'));
  $('signinRecoverLink').addEventListener('click', (ev) => {
    ev.preventDefault();
    showSigninView('recover');
  });
  for (const back of document.querySelectorAll('.signinBack')) {
    back.addEventListener('click', () => showSigninView('splash'));
  }
  enterClicks(['signinHandle', 'signinPassword'], 'signinBtn');
  enterClicks(['createHandle', 'createPassword'], 'useCreateBtn');
  $('signinBtn').addEventListener('click', signIn);
  $('useCreateBtn').addEventListener('click', createAccount);
  $('useQuickBtn').addEventListener('click', showSkipWords);
  $('skipWordsDone').addEventListener('click', () => {
    signinErr();
    const words = skipWords;
    if (!words) return showSigninView('signup');
    return busy($('skipWordsDone'), 'Opening…', async () => {
      await openSkipped(words);
      skipWords = null;
      $('skipWordsGrid').replaceChildren();
    });
  });
  $('recoverBtn').addEventListener('click', recover);
  $('mnemonicInput').addEventListener('input', showKeyPassword);
  enterClicks(['recoverKeyPassword'], 'recoverBtn');
}
