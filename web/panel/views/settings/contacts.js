// Settings → Contacts: the device contact picker (where the engine has one) and the vCard import.
import { $, err } from '../../core/dom.js';
import { errorText } from '../../../shared/error-text.js';
import { importEntries, pickedEntries, vcardFileEntries } from '../../actions/address-book.js';

// Decided once, when the panel starts.
const PICKER = typeof navigator !== 'undefined' && 'contacts' in navigator && 'ContactsManager' in window;

const say = (text) => ($('vcardResult').textContent = text);

async function importVcard(file) {
  err($('vcardErr'));
  say(`Reading ${file.name}…`);
  try {
    const entries = await vcardFileEntries(file);
    if (!entries.length) return say('No phone numbers in that file.');
    await importEntries(entries, {
      say,
      lookingUp: (n) => `Looking up ${n} number(s) on Kestro…`,
      closing: ' matches. Refresh the chat list.',
    });
  } catch (e) {
    err($('vcardErr'), errorText(e) || String(e));
    say('');
  } finally {
    $('vcardFileInput').value = '';
  }
}

async function pickContacts() {
  const btn = $('pickContactsBtn');
  const label = btn.textContent;
  err($('vcardErr'));
  say('Opening picker…');
  btn.disabled = true;
  btn.textContent = 'Waiting for picker…';
  try {
    const picked = await navigator.contacts.select(['name', 'tel'], { multiple: true });
    const entries = pickedEntries(picked);
    if (!entries.length) return say('No phone numbers in your selection.');
    await importEntries(entries, { say, lookingUp: (n) => `Looking up ${n} number(s)…`, closing: ' matches.' });
  } catch (e) {
    say('');
    const text = errorText(e) || String(e);
    if (/cancel|dismiss|abort/i.test(text)) return;
    if (/unable to open|not implemented|unsupported/i.test(text)) {
      err(
        $('vcardErr'),
        "Your browser said it supports the picker but the OS can't open one here (common in WebViews, embedded browsers, or when no default Contacts app is set). Use the .vcf route below — export from your Contacts app and open the file.",
      );
    } else err($('vcardErr'), text);
  } finally {
    btn.disabled = false;
    btn.textContent = label;
  }
}

export function setupContactsPane() {
  const btn = $('pickContactsBtn');
  const status = $('pickContactsStatus');
  if (PICKER) {
    status.textContent = 'Opens your device\'s contact picker; it asks before sharing anything.';
    btn.addEventListener('click', pickContacts);
  } else {
    // Nothing to offer on a computer without a contact picker: only the file import shows.
    btn.disabled = true;
    for (const el of [$('pickContactsHead'), btn, status]) el.hidden = true;
  }
  $('importVcardBtn').addEventListener('click', () => $('vcardFileInput').click());
  $('vcardFileInput').addEventListener('change', () => {
    const file = $('vcardFileInput').files?.[0];
    if (file) importVcard(file);
  });
}
