// Settings → Privacy and Security: "Relay calls through the server", kept per account by the bridge.
import { $ } from '../../core/dom.js';
import { call } from '../../core/bridge-call.js';

async function paint() {
  const res = await call('callSettings');
  $('privacyRelayCallsToggle').checked = Boolean(res.ok && res.relayOnly);
}

async function toggle() {
  const sw = $('privacyRelayCallsToggle');
  sw.disabled = true;
  const res = await call('setCallSettings', { relayOnly: sw.checked });
  if (!res.ok) await paint();
  sw.disabled = false;
}

export function setupCallPrivacy() {
  $('privacyRelayCallsToggle').addEventListener('change', toggle);
  document.querySelector('.settings-row[data-pane="privacy"]')?.addEventListener('click', paint);
}
