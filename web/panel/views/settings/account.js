// Settings → Account: the profile form and its save, the phone row, the user id.
import { $, err } from '../../core/dom.js';
import { state } from '../../core/state.js';
import * as account from '../../actions/account.js';
import { paintPhonePrivacy } from './privacy.js';
import { PICTURE_URL, USERNAME } from '../../../shared/profile-rules.js';

const FIELDS = ['profileFirstName', 'profileLastName', 'profileUsername', 'profilePicture', 'profileAbout'];

export function userIdText() {
  const text = $('settingsNpub')?.textContent.trim() || '';
  return text === '—' ? '' : text;
}

export function paintProfileAvatar() {
  const handle = account.handleText();
  $('profileAvatarGlyph').textContent = handle ? handle[0].toUpperCase() : '·';
}

function showPhone(phone) {
  $('phoneHave').hidden = !phone;
  $('phoneNone').hidden = Boolean(phone);
  $('phoneShow').textContent = phone || '—';
  $('phoneInput').value = '';
}

// The published profile comes from the relays, so the window opens without waiting for it. Until
// it is in, the fields are emptied and closed to edits: a save from half-loaded fields would
// publish them over the published profile.
let loading = 0;

async function loadProfile() {
  const mine = ++loading;
  for (const id of FIELDS) {
    $(id).value = '';
    $(id).disabled = true;
  }
  const profile = await account.getProfile();
  if (mine !== loading) return;
  if (profile.ok) {
    const p = profile.profile || {};
    $('profileFirstName').value = p.firstName || '';
    $('profileLastName').value = p.lastName || '';
    $('profileUsername').value = p.username || '';
    $('profilePicture').value = p.picture || '';
    $('profileAbout').value = p.about || '';
  }
  for (const id of FIELDS) $(id).disabled = false;
}

// Fills the pane for an opening; returns what the menu's subtitle needs.
export async function loadAccount() {
  const me = state.session || {};
  $('settingsNpub').textContent = me.npub || me.pkHex || '—';
  paintProfileAvatar();
  err($('profileErr'));
  loadProfile();
  err($('phoneErr'));
  const phone = await account.getPhone();
  if (phone.ok) showPhone(phone.phone);
  return phone;
}

export function accountSubtitle(phone) {
  const handle = account.handleText();
  const npub = state.session?.npub || '';
  let sub = handle || (npub ? npub.slice(0, 14) + '…' : '—');
  if (phone?.ok && phone.phone) sub += ' · ' + phone.phone;
  return sub;
}

// Edits made while a save is out (its button is disabled, so automatic saves in that time do not
// reach it) are saved right after it, so the last edit is always the one published.
export async function saveProfile() {
  for (;;) {
    const values = FIELDS.map((id) => $(id).value.trim());
    if (!(await saveValues(values))) return;
    if (FIELDS.every((id, i) => $(id).value.trim() === values[i])) return;
  }
}

async function saveValues([firstName, lastName, username, picture, about]) {
  const errLine = $('profileErr');
  let refusal = '';
  if (picture && !PICTURE_URL.test(picture)) refusal = 'picture must be a http(s) URL';
  else if (username && !USERNAME.test(username)) refusal = 'username is a-z, 0-9, _ (1-30 chars)';
  err(errLine, refusal);
  if (refusal) return false;
  const btn = $('saveProfileBtn');
  btn.disabled = true;
  btn.textContent = 'Publishing…';
  const displayName = [firstName, lastName].filter(Boolean).join(' ');
  const res = await account.updateProfile({ firstName, lastName, username, displayName, picture, about });
  if (res.ok) {
    const n = res.accepted ?? 0;
    btn.textContent = res.total ? `Saved · ${n}/${res.total} relays` : 'Saved';
  } else {
    err(errLine, res.err || 'save failed');
    // The label of an earlier success would claim this save went through.
    btn.textContent = 'Save';
  }
  btn.disabled = false;
  return res.ok;
}

// Links the typed number: its hash is published, so that people who have the number find this
// account (Settings → Privacy switches that off and on).
async function link() {
  const btn = $('linkPhoneBtn');
  err($('phoneErr'));
  btn.disabled = true;
  const res = await account.setPhone($('phoneInput').value);
  if (res.ok) showPhone(res.phone);
  else err($('phoneErr'), res.err || 'could not link');
  paintPhonePrivacy(await account.getPhone());
  btn.disabled = false;
}

async function unlink() {
  const ok = window.confirm(
    "Unlink your phone? We'll ask relays to delete the claim, but copies that already propagated may linger until the relay expires them.",
  );
  if (!ok) return;
  const btn = $('unlinkPhoneBtn');
  err($('phoneErr'));
  btn.disabled = true;
  const res = await account.clearPhone();
  if (!res.ok) err($('phoneErr'), res.err || 'could not unlink');
  showPhone(null);
  paintPhonePrivacy(await account.getPhone());
  btn.disabled = false;
}

export function setupAccountPane() {
  $('saveProfileBtn').addEventListener('click', saveProfile);
  $('linkPhoneBtn').addEventListener('click', link);
  $('unlinkPhoneBtn').addEventListener('click', unlink);
  $('phoneInput').addEventListener('keydown', (ev) => {
    if (ev.key !== 'Enter' || ev.isComposing) return;
    ev.preventDefault();
    $('linkPhoneBtn').click();
  });
}
