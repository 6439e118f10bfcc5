// The Account pane's picture menu (a file or a link), and its two notices.
import { $ } from '../../core/dom.js';
import { saveProfile } from './account.js';

const MAX_IMAGE = 256 * 1024;

function place(menu) {
  const box = menu.offsetParent || menu.parentElement;
  const c = box.getBoundingClientRect();
  const a = $('profileAvatarBtn').getBoundingClientRect();
  const clamp = (v, size, room) => Math.max(8, Math.min(room - size - 8, v));
  menu.style.left = clamp(a.right - c.left + 8 + box.scrollLeft, menu.offsetWidth, box.scrollWidth) + 'px';
  menu.style.top = clamp(a.top - c.top + box.scrollTop, menu.offsetHeight, box.scrollHeight) + 'px';
}

const hideMenu = () => ($('avatarMenu').hidden = true);

function toggleMenu() {
  const menu = $('avatarMenu');
  menu.hidden = !menu.hidden;
  if (!menu.hidden) place(menu);
}

function readDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

async function pictureFromFile() {
  const input = $('avatarFileInput');
  const file = input.files?.[0];
  if (!file) return;
  if (file.size > MAX_IMAGE) {
    window.alert(
      `That image is ${Math.round(file.size / 1024)} KB — pick one under 256 KB, or use Set by URL to point at a hosted image.`,
    );
    return;
  }
  $('profilePicture').value = await readDataUrl(file);
  await saveProfile();
}

export function setupAvatarMenu() {
  // The settings content area is the menu's positioned container.
  $('settingsModal').querySelector('.settings-content').append($('avatarMenu'));
  $('profileAvatarBtn').addEventListener('click', toggleMenu);
  document.addEventListener('pointerdown', (ev) => {
    const menu = $('avatarMenu');
    if (!menu.hidden && !menu.contains(ev.target) && !$('profileAvatarBtn').contains(ev.target)) hideMenu();
  });
  document.addEventListener('keydown', (ev) => {
    if (ev.key === 'Escape') hideMenu();
  });
  $('avatarUploadBtn').addEventListener('click', () => {
    hideMenu();
    $('avatarFileInput').value = '';
    $('avatarFileInput').click();
  });
  $('avatarFileInput').addEventListener('change', pictureFromFile);
  $('avatarUrlBtn').addEventListener('click', () => {
    hideMenu();
    $('pictureUrlRow').hidden = false;
    $('profilePicture').focus();
  });
  $('pictureUrlSave').addEventListener('click', () => {
    $('pictureUrlRow').hidden = true;
    saveProfile();
  });
  $('pictureUrlCancel').addEventListener('click', () => {
    $('pictureUrlRow').hidden = true;
    $('profilePicture').value = '';
  });
  $('linkDeviceCard').addEventListener('click', () =>
    window.alert(
      'Link another device — coming next ship.\n\n' +
        'When ready: open Kestro on the other device, pick "Sign in with QR". That device shows a QR; this one scans it (or you paste the kestro-signin:v1… link), and the other device gets this account.\n\n' +
        'Your current session stays signed in on this device — Link Device adds the account to another device without replacing anything here.',
    ),
  );
  $('addAccountCard').addEventListener('click', () =>
    window.alert(
      'Adding a second account from the desktop app is coming. On mobile this already works — add the account there first, then link this desktop to it.',
    ),
  );
}
