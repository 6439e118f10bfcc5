// The sign-in screen: its four views, the three account flows, and entering or leaving the app.
import { state } from './state.js';
import { $, err } from './dom.js';
import { call } from './bridge.js';
import { loadChatFolders, loadFolders, renderFolders } from './folders.js';
import { forgetRows, refreshContacts, refreshInbox } from './list.js';
import { renderThread } from './thread.js';

const VIEWS = { splash: 'splashActions', signin: 'signinForm', signup: 'signupForm', recover: 'recoverForm' };
const FIRST_FIELD = { signin: 'signinHandle', signup: 'createHandle', recover: 'mnemonicInput' };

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

export async function showApp(me) {
  state.ready = true;
  state.me = me;
  $('signin').classList.remove('active');
  $('app').classList.add('active');
  document.body.classList.replace('signed-out', 'signed-in');
  loadFolders();
  loadChatFolders();
  renderFolders();
  renderThread();
  await refreshContacts({ draw: false });
  await refreshInbox();
}

export function showSignin() {
  state.ready = false;
  state.me = null;
  state.selected = null;
  state.messages = [];
  state.threads = new Map();
  forgetRows();
  const app = $('app');
  app.classList.remove('active', 'show-thread');
  $('signin').classList.add('active');
  document.body.classList.replace('signed-in', 'signed-out');
  showSigninView('splash');
}

// Disables a button with a busy label for the length of a flow, and puts back its label.
async function busy(btn, label, flow) {
  const saved = btn.textContent;
  btn.disabled = true;
  btn.textContent = label;
  try {
    await flow((text) => (btn.textContent = text));
  } catch (e) {
    signinErr((e && e.message) || String(e));
  } finally {
    btn.disabled = false;
    btn.textContent = saved;
  }
}

class FlowError extends Error {}

export async function initWithOpts(opts) {
  signinErr();
  const btn = opts.create ? $('useCreateBtn') : $('recoverBtn');
  await busy(btn, 'Opening…', async () => {
    const res = await call('init', opts);
    if (!res.ok) throw new FlowError(res.err || 'init failed');
    await showApp({ pkHex: res.pkHex, npub: res.npub, handle: res.handle ?? null });
  });
}

async function signIn() {
  signinErr();
  const handle = $('signinHandle').value.trim();
  const password = $('signinPassword').value;
  if (!handle) return signinErr('enter your name');
  if (!password) return signinErr('enter your password');
  await busy($('signinBtn'), 'Signing in…', async (relabel) => {
    let mnemonic;
    const local = await call('getBackup', { password });
    if (local.ok) {
      mnemonic = local.mnemonic;
    } else {
      relabel('Looking up backup…');
      const cloud = await call('fetchCloudBackup', { name: handle, password });
      if (!cloud.ok) throw new FlowError(cloud.err || local.err || 'wrong password or no account found');
      mnemonic = cloud.mnemonic;
    }
    const res = await call('init', { mnemonic, handle, remember: true });
    if (!res.ok) throw new FlowError(res.err || 'sign-in failed');
    await showApp({ pkHex: res.pkHex, npub: res.npub, handle: res.handle || handle });
  });
}

async function createAccount() {
  const handle = $('createHandle').value.trim();
  const password = $('createPassword').value;
  const cloud = $('createCloud').checked;
  if (!handle) return signinErr('pick a name');
  if (password.length < 6) return signinErr('password must be at least 6 characters');
  await initWithOpts({ create: true, handle, password });
  if (cloud && state.ready) {
    const res = await call('publishCloudBackup', { password });
    if (!res.ok) console.warn('[kestro] cloud backup failed:', res.err);
  }
}

async function recover() {
  signinErr();
  const text = $('mnemonicInput').value.trim();
  if (!text || text.split(/\s+/).length < 12) return signinErr('paste a 12- or 24-word mnemonic');
  await initWithOpts({ useVault: false, mnemonic: text });
}

// Enter submits, except while an input method is composing.
function enterClicks(fieldIds, btnId) {
  for (const id of fieldIds) {
    $(id).addEventListener('keydown', (ev) => {
      if (ev.key !== 'Enter' || ev.isComposing || ev.keyCode === 229) return;
      ev.preventDefault();
      $(btnId).click();
    });
  }
}

export function setupSignin() {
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
  $('useQuickBtn').addEventListener('click', () => {
    signinErr();
    initWithOpts({ create: true });
  });
  $('recoverBtn').addEventListener('click', recover);
}
