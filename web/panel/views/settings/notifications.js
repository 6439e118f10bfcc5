// Settings → Notifications: the switches for desktop notifications, message previews and sound,
// kept on this device.
import { $ } from '../../core/dom.js';
import { getNotificationPrefs, setNotificationPref } from '../../actions/notify.js';

const SWITCHES = [
  ['notifyToggle', 'notify'],
  ['notifyPreviewToggle', 'previews'],
  ['notifySoundToggle', 'sound'],
];

function paint(prefs) {
  for (const [id, name] of SWITCHES) $(id).checked = prefs[name];
}

export function setupNotificationsPane() {
  for (const [id, name] of SWITCHES) {
    $(id).addEventListener('change', (ev) => paint(setNotificationPref(name, ev.target.checked)));
  }
  paint(getNotificationPrefs());
}
