// Entering and leaving the app, and the three ways in: a password (this device or the cloud),
// a new account, a recovery phrase or key.
import { sessionParts, state } from '../core/state.js';
import { call } from '../core/bridge-call.js';
import { changed } from '../core/redraw.js';
import { libs } from '../core/libs.js';
import { hex64 } from '../../shared/key-text.js';
import { nowSeconds } from '../../shared/time.js';
import { loadFolderState } from './folders.js';
import { refreshContacts, refreshInbox } from './inbox.js';
import { forgetFiles } from './files.js';
import { loadProfiles } from './profiles.js';
import { withdrawAll } from './notify.js';
import { clearSummary } from './requests.js';

// A failed step of a sign-in flow; its message is the text the form shows.
export class FlowError extends Error {}

// What belonged to the session that ended goes, in this one place: its notifications are taken
// away, its opened files let go of and its uploads cancelled, and its parts of the state start
// afresh. The next identity sees none of it.
function endSession() {
  withdrawAll();
  clearSummary();
  forgetFiles();
  Object.assign(state, sessionParts());
}

/**
 * The one place the session changes: `identity` ({pkHex, npub, handle}) signed in, or nobody
 * (null). The same key again keeps its session (and takes the name it now has); another key ends
 * the last session and starts one whose news begins now.
 */
export function setSession(identity) {
  // The signed-in key's one form: lower-case hex; anything else is nobody.
  const pkHex = hex64(identity?.pkHex);
  const current = state.session;
  if (pkHex && current?.pkHex === pkHex) {
    if (identity.handle) current.handle = identity.handle;
    if (identity.npub) current.npub = identity.npub;
    return;
  }
  if (!pkHex && !current) return;
  endSession();
  if (!pkHex) return;
  state.session = { pkHex, npub: identity.npub || null, handle: identity.handle || null, liveSince: nowSeconds() };
  loadProfiles(pkHex);
}

/** A bridge status names who is signed in: a sign-in under way starts its session here. */
export function statusChanged(status) {
  setSession(status?.ready ? status : null);
}

export async function enterApp(identity) {
  setSession(identity);
  state.ready = true;
  loadFolderState();
  changed('ready');
  await refreshContacts({ draw: false });
  await refreshInbox();
}

export function leaveApp() {
  state.ready = false;
  setSession(null);
  changed();
}

export async function signOut() {
  // A call still on ends first, its peers told, while the identity can still send.
  await globalThis.KestroCall?.signOut?.();
  await call('signOut');
  leaveApp();
}

// Signs in through the bridge's `init` and enters the app; raises a FlowError on refusal.
export async function openWith(opts, fallbackErr = 'init failed', handle) {
  const res = await call('init', opts);
  if (!res.ok) throw new FlowError(res.err || fallbackErr);
  await enterApp({ pkHex: res.pkHex, npub: res.npub, handle: res.handle || handle || null });
}

// The password opens this device's wrap when it was kept under the typed name, or else the
// cloud backup stored under the name.
export async function signInWithPassword(handle, password, relabel) {
  let mnemonic;
  const local = await call('getBackup', { name: handle, password });
  if (local.ok) {
    mnemonic = local.mnemonic;
  } else {
    relabel('Looking up backup…');
    const cloud = await call('fetchCloudBackup', { name: handle, password });
    if (!cloud.ok) throw new FlowError(cloud.err || local.err || 'wrong password or no account found');
    mnemonic = cloud.mnemonic;
  }
  await openWith({ mnemonic, handle, remember: true }, 'sign-in failed', handle);
}

// A cloud backup failure does not undo the new account; it is only reported in the console.
export async function backUpToCloud(password) {
  const res = await call('publishCloudBackup', { password });
  if (!res.ok) console.warn('[kestro] cloud backup failed:', res.err);
}

// Skip: the words are made here first, so they can be shown before the account exists.
export async function newMnemonic() {
  const { generateMnemonic, wordlist } = await libs.bip39();
  return generateMnemonic(wordlist, 128);
}

// Signs in with Skip's words; they stay in memory (never stored) until kept under a password.
export async function openSkipped(mnemonic) {
  await openWith({ useVault: false, mnemonic });
  state.unkeptMnemonic = mnemonic;
}

// Keeps the Skip account on this device under a name and password: the same wrap the sign-up
// form stores. The bridge stores a wrap only while signing in, so this signs in again with the
// same words.
export async function keepOnDevice(handle, password) {
  const mnemonic = state.unkeptMnemonic;
  if (!mnemonic) throw new FlowError('nothing to keep');
  await openWith({ useVault: false, mnemonic, handle, password }, 'could not keep the account', handle);
  state.unkeptMnemonic = null;
}
