// Settings → Backup: reveal the seed phrase with the password, and the cloud copy.
import { $, err } from '../../core/dom.js';
import { state } from '../../core/state.js';
import { keepOnDevice } from '../../actions/session.js';
import { seedCells } from '../seed-words.js';
import * as account from '../../actions/account.js';

function paintCloud(recorded, at) {
  const status = $('cloudBackupStatus');
  if (recorded) {
    const when = at && !Number.isNaN(Date.parse(at)) ? ' · ' + new Date(at).toLocaleDateString() : '';
    status.textContent = 'Backed up to the cloud' + when;
  } else {
    status.textContent = 'Not backed up to the cloud';
  }
  status.className = recorded ? 'ok-text' : 'muted';
  $('cloudBackupBtn').textContent = recorded ? 'Re-upload backup' : 'Back up to cloud';
  $('cloudRemoveBtn').hidden = !recorded;
  if (!recorded) $('cloudRemoveBtn').textContent = 'Remove cloud backup';
}

// Fills the pane for an opening; returns {seed, cloud} for the menu's subtitle.
export async function loadBackup() {
  const out = { seed: false, cloud: false };
  const has = await account.hasBackup();
  if (has.ok) {
    out.seed = Boolean(has.hasBackup);
    $('backupHave').hidden = !out.seed;
    $('backupNone').hidden = out.seed;
    $('backupPassword').value = '';
    $('backupReveal').hidden = true;
    $('backupReveal').replaceChildren();
    err($('backupErr'));
    // An account made with Skip lives only in this window until it is kept under a password.
    $('keepBox').hidden = out.seed || !state.unkeptMnemonic;
    err($('keepErr'));
  }
  clearExport();
  err($('cloudBackupErr'));
  const cloud = await account.hasCloudBackup();
  if (cloud.ok) {
    out.cloud = Boolean(cloud.hasCloudBackup);
    paintCloud(out.cloud, cloud.at);
  }
  return out;
}

export function backupSubtitle({ seed, cloud }) {
  const parts = [seed && 'Seed phrase', cloud && 'Cloud copy'].filter(Boolean);
  return parts.length ? parts.join(' · ') : 'Not set up';
}


async function reveal() {
  const password = $('backupPassword').value;
  if (!password) return err($('backupErr'), 'enter your password');
  const btn = $('revealSeedBtn');
  btn.disabled = true;
  const res = await account.getBackup(password);
  if (res.ok) {
    $('backupReveal').replaceChildren(...seedCells(res.mnemonic));
    $('backupReveal').hidden = false;
    err($('backupErr'));
  } else {
    err($('backupErr'), res.err || 'wrong password');
  }
  btn.disabled = false;
}

async function upload() {
  err($('cloudBackupErr'));
  const password = $('backupPassword').value;
  if (!password) return err($('cloudBackupErr'), 'enter your password above');
  const btn = $('cloudBackupBtn');
  const previous = btn.textContent;
  btn.disabled = true;
  btn.textContent = 'Uploading…';
  const res = await account.publishCloudBackup(password);
  if (res.ok) {
    const status = $('cloudBackupStatus');
    status.textContent = `Backed up to the cloud (${res.accepted}/${res.total} relays)`;
    status.className = 'ok-text';
    $('cloudRemoveBtn').hidden = false;
    $('cloudRemoveBtn').textContent = 'Remove cloud backup';
    btn.textContent = 'Re-upload backup';
  } else {
    err($('cloudBackupErr'), res.err || 'upload failed');
    btn.textContent = previous;
  }
  btn.disabled = false;
}

async function remove() {
  err($('cloudBackupErr'));
  const ok = window.confirm(
    "Remove the cloud backup for this account? You'll no longer be able to sign in with name + password on a new device.",
  );
  if (!ok) return;
  const btn = $('cloudRemoveBtn');
  const previous = btn.textContent;
  btn.disabled = true;
  btn.textContent = 'Removing…';
  const res = await account.removeCloudBackup();
  if (res.ok) paintCloud(false);
  else {
    err($('cloudBackupErr'), res.err || 'remove failed');
    btn.textContent = previous;
  }
  btn.disabled = false;
}

async function keep() {
  const handle = $('keepHandle').value.trim();
  const password = $('keepPassword').value;
  if (!handle) return err($('keepErr'), 'pick a name');
  if (password.length < 6) return err($('keepErr'), 'password must be at least 6 characters');
  err($('keepErr'));
  const btn = $('keepBtn');
  btn.disabled = true;
  try {
    await keepOnDevice(handle, password);
    $('keepPassword').value = '';
    const now = await loadBackup();
    $('rowBackupSub').textContent = backupSubtitle(now);
  } catch (e) {
    err($('keepErr'), e?.message || 'could not keep the account');
  } finally {
    btn.disabled = false;
  }
}

function clearExport() {
  for (const id of ['exportKeyPassword', 'exportKeyConfirm', 'exportKeyText']) $(id).value = '';
  $('exportKeyOut').hidden = true;
  err($('exportKeyErr'));
}

// The key under a password of its own, for another app. Where the device keeps the phrase under
// the account password, that password (typed above) is asked for first.
async function exportKey() {
  err($('exportKeyErr'));
  const password = $('exportKeyPassword').value;
  if ([...password].length < 10) return err($('exportKeyErr'), 'choose a password of at least 10 characters');
  if (password !== $('exportKeyConfirm').value) return err($('exportKeyErr'), 'the two passwords differ');
  const needsAccount = !$('backupHave').hidden;
  const accountPassword = needsAccount ? $('backupPassword').value : undefined;
  if (needsAccount && !accountPassword) return err($('exportKeyErr'), 'enter your account password above');
  const btn = $('exportKeyBtn');
  btn.disabled = true;
  btn.textContent = 'Encrypting…';
  try {
    const res = await account.exportKey(password, accountPassword);
    if (!res.ok) return err($('exportKeyErr'), res.err || 'could not export the key');
    $('exportKeyPassword').value = '';
    $('exportKeyConfirm').value = '';
    $('exportKeyText').value = res.ncryptsec;
    $('exportKeyOut').hidden = false;
  } finally {
    btn.disabled = false;
    btn.textContent = 'Export key';
  }
}

async function copyExport() {
  try {
    await navigator.clipboard.writeText($('exportKeyText').value);
    $('exportKeyCopy').textContent = 'Copied';
  } catch {
    $('exportKeyText').select();
    $('exportKeyCopy').textContent = 'Press Ctrl+C';
  }
  setTimeout(() => ($('exportKeyCopy').textContent = 'Copy'), 2000);
}

export function setupBackupPane() {
  $('exportKeyBtn').addEventListener('click', exportKey);
  $('exportKeyCopy').addEventListener('click', copyExport);
  $('keepBtn').addEventListener('click', keep);
  $('revealSeedBtn').addEventListener('click', reveal);
  $('cloudBackupBtn').addEventListener('click', upload);
  $('cloudRemoveBtn').addEventListener('click', remove);
}
