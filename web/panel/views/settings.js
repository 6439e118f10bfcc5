// The settings window: opening (every value reloaded from the bridge), the menu and its computed
// subtitles, pane switching, closing and signing out.
import { $ } from '../core/dom.js';
import { signOut } from '../actions/session.js';
import { accountSubtitle, loadAccount, setupAccountPane } from './settings/account.js';
import { backupSubtitle, loadBackup, setupBackupPane } from './settings/backup.js';
import { paintPhonePrivacy, setupPrivacyPane } from './settings/privacy.js';
import { setupCallPrivacy } from './settings/call-privacy.js';
import { paintSessionAgent } from './settings/sessions.js';
import { setupContactsPane } from './settings/contacts.js';
import { loadBlocked } from './settings/blocked.js';
import { drawManager } from './folders-manager.js';

const narrow = () => window.matchMedia('(max-width: 540px)').matches;

function rows() {
  return [...document.querySelectorAll('#settingsModal .settings-menu .settings-row[data-pane]')];
}

export function showSettingsPane(id) {
  const modal = $('settingsModal');
  if (!id && !narrow()) id = rows()[0]?.dataset.pane;
  for (const pane of modal.querySelectorAll('.settings-content .settings-pane')) pane.hidden = pane.dataset.pane !== id;
  let title = 'Settings';
  for (const row of rows()) {
    const active = row.dataset.pane === id;
    row.classList.toggle('active', active);
    if (active) title = row.querySelector('.settings-row-name')?.textContent || title;
  }
  $('settingsTitle').textContent = title;
  modal.querySelector('.settings-content').scrollTop = 0;
  modal.classList.toggle('pane-open', Boolean(id));
  $('settingsBack').hidden = !(narrow() && id);
}

export async function openSettings() {
  const phone = await loadAccount();
  const backup = await loadBackup();
  $('settingsModal').classList.add('show');
  // Every opening starts at the top of the menu, at any width.
  $('settingsModal').querySelector('.settings-menu').scrollTop = 0;
  $('rowAccountSub').textContent = accountSubtitle(phone);
  $('rowBackupSub').textContent = backupSubtitle(backup);
  drawManager();
  paintSessionAgent();
  paintPhonePrivacy(phone);
  loadBlocked();
  showSettingsPane(null);
}

function closeSettings() {
  $('settingsModal').classList.remove('show');
}

async function confirmSignOut() {
  if (!window.confirm('Sign out of Kestro? Your messages stay on disk; sign in again to see them.')) return;
  closeSettings();
  await signOut();
}

export function setupSettings() {
  const modal = $('settingsModal');
  $('headMenuBtn').addEventListener('click', openSettings);
  $('settingsClose').addEventListener('click', closeSettings);
  $('settingsBack').addEventListener('click', () => showSettingsPane(null));
  modal.addEventListener('click', (ev) => {
    if (ev.target === modal) closeSettings();
  });
  modal.querySelector('.settings-menu').addEventListener('click', (ev) => {
    const row = ev.target.closest('.settings-row[data-pane]');
    if (!row) return;
    if (row.dataset.pane === 'privacy') loadBlocked();
    showSettingsPane(row.dataset.pane);
  });
  $('rowSignOut').addEventListener('click', confirmSignOut);
  setupAccountPane();
  setupContactsPane();
  setupPrivacyPane();
  setupCallPrivacy();
  setupBackupPane();
}
