// Settings → Privacy and Security: the phone-discovery switch.
import { $ } from '../../core/dom.js';
import { getPhone, setPhoneDiscoverable } from '../../actions/account.js';

// On while the linked number's claim is published.
export function paintPhonePrivacy(phone) {
  const linked = Boolean(phone?.ok && phone.phone);
  $('privacyPhoneToggle').checked = linked && phone.discoverable === true;
  $('privacyPhoneLabel').textContent = linked
    ? 'Let others find me by my phone number'
    : 'Let others find me by my phone number (add one in Account)';
}

async function toggle() {
  const sw = $('privacyPhoneToggle');
  const discoverable = sw.checked;
  sw.disabled = true;
  const res = await setPhoneDiscoverable(discoverable);
  if (discoverable) {
    if (!res.ok) {
      window.alert(res.err || 'could not publish');
      sw.checked = false;
    }
  } else {
    paintPhonePrivacy(await getPhone());
  }
  sw.disabled = false;
}

export function setupPrivacyPane() {
  $('privacyPhoneToggle').addEventListener('change', toggle);
}
