// The Account pane's picture menu (a file or a link), and its two notices.
import { $, err } from '../../core/dom.js';
import { uploadPicture } from '../../actions/account.js';
import { saveProfile } from './account.js';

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

// The picked image goes to the user's file servers as it is (a profile picture is public);
// its address there is what the profile keeps.
async function pictureFromFile() {
  const input = $('avatarFileInput');
  const file = input.files?.[0];
  if (!file) return;
  const btn = $('saveProfileBtn');
  err($('profileErr'));
  btn.disabled = true;
  btn.textContent = 'Uploading picture…';
  const res = await uploadPicture(file);
  btn.disabled = false;
  btn.textContent = 'Save';
  if (!res.ok) {
    err($('profileErr'), `The picture was not uploaded: ${res.err || 'the upload failed'}`);
    return;
  }
  $('profilePicture').value = res.url;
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
