// The messenger panel's start-up: views register with the redraw hub once, bridge events go to
// the actions.
import { $, err } from './core/dom.js';
import { bridge, onBridgeEvent } from './core/bridge-call.js';
import { redraw } from './core/redraw.js';
import { messageArrived } from './actions/inbox.js';
import { storageChanged } from './actions/storage.js';
import { setupCalls } from './actions/calls.js';
import { peerSeen, profileArrived, statusChanged } from './actions/profiles.js';
import { setupNotifications } from './actions/notify.js';
import { setupPasswordEyes } from './views/password-eye.js';
import { setupSplitter } from './views/splitter.js';
import { setupSignin, showSigninView } from './views/signin.js';
import { setupFolderTabs } from './views/folder-tabs.js';
import { setupList } from './views/list.js';
import { setupSearch } from './views/search.js';
import { setupThreadPane } from './views/thread.js';
import { setupComposer } from './views/composer.js';
import { setupAddModal } from './views/add-contact.js';
import { setupPeerDialog } from './views/peer-dialog.js';
import { setupFoldersManager } from './views/folders-manager.js';
import { setupSettings, showSettingsPane } from './views/settings.js';
import { setupAvatarMenu } from './views/settings/avatar-menu.js';
import { setupQrCard } from './views/settings/qr-card.js';
import { setupFloatingSettings } from './views/settings/floating.js';
import { setupAutoSave } from './views/settings/autosave.js';
import { setupRelaysPane } from './views/settings/relays.js';
import { setupNotificationsPane } from './views/settings/notifications.js';
import { setupStorageNotice } from './views/storage-notice.js';
import { setupUpdateBanner } from './updates/banner.js';
import { setupAboutPane } from './updates/about.js';

function registerServiceWorker() {
  if (!('serviceWorker' in navigator)) return;
  window.addEventListener('load', () => {
    navigator.serviceWorker.register('/messenger/sw.js').catch((e) => console.warn('[kestro] sw register failed:', e));
  });
}

function start() {
  document.body.classList.add('signed-out');
  document.body.classList.remove('signed-in');
  setupPasswordEyes();
  setupSplitter();
  // Views draw in this order within a pass.
  setupSignin();
  setupFolderTabs();
  setupList();
  setupSearch();
  setupThreadPane();
  setupComposer();
  setupAddModal();
  setupPeerDialog();
  setupFoldersManager();
  setupSettings();
  setupStorageNotice();
  setupAvatarMenu();
  setupQrCard();
  setupFloatingSettings();
  setupAutoSave();
  setupRelaysPane();
  setupNotificationsPane();
  showSigninView('splash');
  redraw('thread');
  registerServiceWorker();

  if (!bridge()) {
    err($('signinErr'), 'sidebar bridge unavailable');
  } else {
    onBridgeEvent('kestro-message', messageArrived);
    onBridgeEvent('kestro-storage', storageChanged);
    onBridgeEvent('kestro-status-update', statusChanged);
    onBridgeEvent('kestro-profile', profileArrived);
    onBridgeEvent('kestro-message', peerSeen);
  }
  setupNotifications();
  setupAboutPane(document, { showSettingsPane });
  setupUpdateBanner();
  setupCalls();
}

start();
