// Settings → Privacy and Security: the phone-discovery switch.
import { $ } from '../../core/dom.js';
import { getPhone, setPhoneDiscoverable } from '../../actions/account.js';

export function paintPhonePrivacy(phone) {
  const linked = Boolean(phone?.ok && phone.phone);
  $('privacyPhoneToggle').checked = linked;
  $('privacyPhoneLabel').textContent = linked
    ? 'Let others find me by my phone number'
    : 'Let others find me by my phone number (add one in Account)';
}

async function toggle() {
  const sw = $('privacyPhoneToggle');
  const visible = sw.checked;
  sw.disabled = true;
  const res = await setPhoneDiscoverable(visible);
  if (visible) {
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
