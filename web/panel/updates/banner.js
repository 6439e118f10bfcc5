// The update banner: shows a newer release, the download's progress, and Install, Retry or
// Restart. Wired once at the end of the panel document; inert without the host.
import { errorText } from '../../shared/error-text.js';
import { UPDATER_CHANNEL, hostOf, updaterPayload } from './host.js';

const STATES = ['available', 'downloading', 'ready', 'failed'];

const text = (value) => (value === undefined || value === null ? '' : String(value));
const count = (value) => (Number.isFinite(Number(value)) ? Number(value) : 0);

export function setupUpdateBanner(doc = document) {
  const host = hostOf(doc);
  const banner = doc.getElementById('updaterBanner');
  if (!host || !banner || banner.dataset.wired) return;
  banner.dataset.wired = '1';

  const title = doc.getElementById('updTitle');
  const sub = doc.getElementById('updSub');
  const progress = doc.getElementById('updProgress');
  const bar = doc.getElementById('updBar');
  const action = doc.getElementById('updAction');
  const close = doc.getElementById('updClose');

  const model = { pendingVersion: null, downloadedBytes: 0, totalBytes: 0, dismissed: false, state: null };

  const percent = () => Math.floor((model.downloadedBytes / model.totalBytes) * 100);

  function hide() {
    banner.hidden = true;
  }

  function show(state, { heading, subtitle, actionText, actionDisabled, dismissable }) {
    if (model.dismissed && state === 'available') return;
    model.state = state;
    banner.hidden = false;
    for (const s of STATES) banner.classList.toggle(`state-${s}`, s === state);
    if (title) title.textContent = text(heading);
    if (sub) sub.textContent = text(subtitle);
    if (progress) progress.hidden = state !== 'downloading';
    if (bar) bar.style.width = `${model.totalBytes > 0 ? Math.min(100, percent()) : 0}%`;
    if (action) {
      action.textContent = actionText;
      action.disabled = actionDisabled;
    }
    if (close) close.hidden = !dismissable;
  }

  function showAvailable(version, current, notes) {
    const n = text(notes);
    show('available', {
      heading: `Kestro ${text(version)} is available`,
      subtitle: n !== '' ? n : `You're on ${text(current) || 'an older version'}.`,
      actionText: 'Install',
      actionDisabled: false,
      dismissable: true,
    });
  }

  function showDownloading(version) {
    show('downloading', {
      heading: `Downloading Kestro ${text(version)}…`,
      subtitle:
        model.totalBytes > 0
          ? `${percent()}% of ${(model.totalBytes / 1024 / 1024).toFixed(1)} MB`
          : 'Fetching update',
      actionText: 'Install',
      actionDisabled: true,
      dismissable: false,
    });
  }

  function showPreparing() {
    show('downloading', {
      heading: `Preparing Kestro ${model.pendingVersion ?? 'update'}…`,
      subtitle: 'Fetching update',
      actionText: 'Install',
      actionDisabled: true,
      dismissable: false,
    });
  }

  function showReady(version) {
    show('ready', {
      heading: `Kestro ${text(version)} is ready`,
      subtitle: 'Restart to finish the update.',
      actionText: 'Restart',
      actionDisabled: false,
      dismissable: false,
    });
  }

  function showFailed(message) {
    const m = text(message);
    show('failed', {
      heading: 'Update failed',
      subtitle: m !== '' ? m : 'Something went wrong. Try again.',
      actionText: 'Retry',
      actionDisabled: false,
      dismissable: true,
    });
  }

  function startInstall() {
    model.downloadedBytes = 0;
    model.totalBytes = 0;
    showPreparing();
    // A refusal that comes without an event (such as "no update available") still shows.
    host.invoke('install_update').catch((reason) => showFailed(errorText(reason)));
  }

  function onEvent(event) {
    const payload = updaterPayload(event);
    if (!payload) return;
    switch (payload.state) {
      case 'available':
        model.pendingVersion = text(payload.version);
        model.downloadedBytes = 0;
        model.totalBytes = 0;
        showAvailable(payload.version, payload.current, payload.notes);
        break;
      case 'downloading':
        if (count(payload.total) > 0) model.totalBytes = count(payload.total);
        model.downloadedBytes += count(payload.done);
        showDownloading(payload.version);
        break;
      case 'ready':
        showReady(payload.version);
        break;
      case 'failed':
        // A check nobody started (the one at launch) failing is no news on an offline start;
        // the About pane's status line reports it. The banner keeps the failures of what the
        // user started: Install, Retry.
        if (model.state !== 'downloading' && text(payload.message).startsWith('check:')) break;
        showFailed(payload.message);
        break;
      default:
        hide();
    }
  }

  action?.addEventListener('click', () => {
    if (action.disabled) return;
    if (model.state === 'available' || model.state === 'failed') startInstall();
    else if (model.state === 'ready') host.invoke('restart_now').catch(() => {});
  });
  close?.addEventListener('click', () => {
    model.dismissed = true;
    hide();
  });

  makeRoom(doc, banner);
  host.listen(UPDATER_CHANNEL, onEvent).catch(() => {});
}

// While the banner shows, the screens below it start under it instead of behind it: the panel
// root carries the room it takes as --banner-h.
function makeRoom(doc, banner) {
  const root = banner.parentElement;
  const View = doc.defaultView;
  if (!root || !View?.ResizeObserver) return;
  const measure = () => {
    const room = banner.hidden ? 0 : Math.ceil(banner.getBoundingClientRect().bottom - root.getBoundingClientRect().top);
    root.style.setProperty('--banner-h', `${Math.max(0, room)}px`);
  };
  new View.ResizeObserver(measure).observe(banner);
  new View.MutationObserver(measure).observe(banner, { attributes: true, attributeFilter: ['hidden'] });
}
